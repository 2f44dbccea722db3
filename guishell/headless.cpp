// The frame without a display: nothing is drawn and nothing waits.  Each
// refresh of a dialog writes the list lines that are new since its last
// refresh to standard error, so a run leaves a log of its progress; message
// boxes are written as "caption: text".
#include <cstdio>
#include <cstring>

#include "guishell/shell.h"

namespace {

// What each dialog slot showed last (kept when the dialog is removed, so a
// rebuilt panel prints only what changed).
PanelContent shown[kDialogSlots];
int shown_valid[kDialogSlots];

int headless_create_main_window(const ProgramFrame&, const char*) {
  for (int& valid : shown_valid) valid = 0;
  return 1;
}

void headless_nothing() {}
void headless_set_title(const char*) {}

void headless_show_dialog(int slot, const PanelContent& content) {
  const PanelContent* before =
      shown_valid[slot] && shown[slot].layout == content.layout ? &shown[slot] : nullptr;
  for (int i = 0; i < content.list_count; ++i) {
    const ListContent& list = content.lists[i];
    const ListContent* old_list = before ? panel_list(before, list.id) : nullptr;
    int first, end;
    changed_items(old_list, list, &first, &end);
    for (int k = first; k < end; ++k) {
      char text[kListItemSize * 4];
      expand_tabs_to_text(list, list.items[k], text, sizeof text);
      std::fprintf(stderr, "%s\n", text);
    }
  }
  std::memcpy(&shown[slot], &content, sizeof content);
  shown_valid[slot] = 1;
}

void headless_remove_dialog(int) {}

int headless_message_box(const char* text, const char* caption, MessageKind kind) {
  std::fprintf(stderr, "%s: %s: %s\n", shell_program_name(), caption, text);
  return kind == kMessageQuestion ? kAnswerNo : kAnswerOk;  // nobody to say yes
}

void headless_about_box(const AboutBox&) {}

int headless_choose_save_file(const char*, const char*, char*, size_t) { return 0; }

// No event can ever arrive: end rather than wait for ever.
void headless_wait_events() { quit_flag = 1; }

int headless_escape_down() { return 0; }

}  // namespace

const FrameOps headless_frame = {
    1,
    headless_create_main_window,
    headless_nothing,
    headless_set_title,
    headless_show_dialog,
    headless_remove_dialog,
    headless_message_box,
    headless_about_box,
    headless_choose_save_file,
    headless_wait_events,
    headless_nothing,
    headless_escape_down,
};
