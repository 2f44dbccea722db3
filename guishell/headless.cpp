// The frame without a display: nothing is drawn and nothing waits.  Each
// refresh of a dialog writes the list lines that are new since its last
// refresh to standard error, so a run leaves a log of its progress; message
// boxes are written as "caption: text".  On a terminal each change shows
// at once; into a file or pipe a changed line is written once it stops
// changing (a table row that fills cell by cell is written once, whole),
// and what is still held is written when the dialog goes or the program
// ends.  Escape typed on the terminal
// (standard input, or the suite runner's) cancels a run as it does in a
// window: it is noted for the drivers' key check.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "guishell/shell.h"
#include "platform/console.h"

namespace {

// What each dialog slot showed last (kept when the dialog is removed, so a
// rebuilt panel prints only what changed).
PanelContent shown[kDialogSlots];
int shown_valid[kDialogSlots];

// Lines changed by a slot's last refresh, not yet written (not a terminal).
struct HeldLine {
  int list_id;
  int index;
  char item[kListItemSize];      // as the list holds it
  char text[kListItemSize * 4];  // as written
};
constexpr int kMaxHeld = kListMaxItems;
HeldLine held[kDialogSlots][kMaxHeld];
int held_count[kDialogSlots];

// The items [first, end) of each list that a refresh changed.
struct Changed {
  int list_id, first, end;
};

// Writes the slot's held lines except those the refresh only fills in
// (content: the refresh; nullptr writes them all).
void write_held(int slot, const PanelContent* content, const Changed* changed, int changed_count) {
  for (int h = 0; h < held_count[slot]; ++h) {
    const HeldLine& line = held[slot][h];
    const char* now = nullptr;
    for (int c = 0; c < changed_count; ++c) {
      if (line.list_id != changed[c].list_id || line.index < changed[c].first || line.index >= changed[c].end)
        continue;
      const ListContent* list = panel_list(content, line.list_id);
      if (list && line.index < list->item_count) now = list->items[line.index];
    }
    if (!now || !line_filled_in(line.item, now)) std::fprintf(stderr, "%s\n", line.text);
  }
  held_count[slot] = 0;
}

void write_all_held() {
  for (int slot = 0; slot < kDialogSlots; ++slot) write_held(slot, nullptr, nullptr, 0);
  std::fflush(stderr);
}

int headless_create_main_window(const ProgramFrame&, const char*) {
  for (int& valid : shown_valid) valid = 0;
  for (int& count : held_count) count = 0;
  static int registered = 0;
  if (!registered) registered = std::atexit(write_all_held) == 0;
  return 1;
}

void headless_nothing() {}
void headless_set_title(const char*) {}

void headless_show_dialog(int slot, const PanelContent& content) {
  const PanelContent* before =
      shown_valid[slot] && shown[slot].layout == content.layout ? &shown[slot] : nullptr;
  const int hold = !isatty(STDERR_FILENO);
  Changed changed[kPanelMaxLists];
  int changed_count = 0;
  for (int i = 0; i < content.list_count && i < kPanelMaxLists; ++i) {
    const ListContent& list = content.lists[i];
    const ListContent* old_list = before ? panel_list(before, list.id) : nullptr;
    Changed& c = changed[changed_count++];
    c.list_id = list.id;
    changed_items(old_list, list, &c.first, &c.end);
  }
  int changes = 0;
  for (int i = 0; i < changed_count; ++i) changes += changed[i].end > changed[i].first;
  if (hold && changes) write_held(slot, &content, changed, changed_count);  // a refresh that changes nothing keeps them
  for (int i = 0; i < changed_count; ++i) {
    const ListContent& list = content.lists[i];
    for (int k = changed[i].first; k < changed[i].end; ++k) {
      char text[kListItemSize * 4];
      expand_tabs_to_text(list, list.items[k], text, sizeof text);
      if (!hold) {
        std::fprintf(stderr, "%s\n", text);
      } else if (held_count[slot] < kMaxHeld) {
        HeldLine& line = held[slot][held_count[slot]++];
        line.list_id = list.id;
        line.index = k;
        std::snprintf(line.item, sizeof line.item, "%s", list.items[k]);
        std::snprintf(line.text, sizeof line.text, "%s", text);
      }
    }
  }
  std::memcpy(&shown[slot], &content, sizeof content);
  shown_valid[slot] = 1;
}

void headless_remove_dialog(int slot) {
  write_held(slot, nullptr, nullptr, 0);
  std::fflush(stderr);
}

int headless_message_box(const char* text, const char* caption, MessageKind kind) {
  std::fprintf(stderr, "%s: %s: %s\n", shell_program_name(), caption, text);
  return kind == kMessageQuestion ? kAnswerNo : kAnswerOk;  // nobody to say yes
}

void headless_about_box(const AboutBox&) {}

int headless_choose_save_file(const char*, const char*, char*, size_t) { return 0; }

// No event can ever arrive: end rather than wait for ever.
void headless_wait_events() { quit_flag = 1; }

// The terminal is watched from the first look (the start-up reference of a
// program whose runs Escape ends).
int headless_escape_down() {
  static int watching = -1;
  if (watching < 0) watching = console_watch_begin();
  if (!watching || !console_escape_typed()) return 0;
  note_escape_pressed();
  return 1;
}

}  // namespace

int line_filled_in(const char* before, const char* after) {
  if (std::strncmp(after, before, std::strlen(before)) == 0) return 1;  // values appended
  // The same words but where before had a 0 (a table row's empty cells).
  const char* a = before;
  const char* b = after;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  for (;;) {
    while (blank(*a)) ++a;
    while (blank(*b)) ++b;
    if (!*a || !*b) return !*a && !*b;
    const char* a_end = a;
    const char* b_end = b;
    while (*a_end && !blank(*a_end)) ++a_end;
    while (*b_end && !blank(*b_end)) ++b_end;
    const bool same = a_end - a == b_end - b && std::strncmp(a, b, static_cast<size_t>(a_end - a)) == 0;
    if (!same && !(a_end - a == 1 && *a == '0')) return 0;
    a = a_end;
    b = b_end;
  }
}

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
