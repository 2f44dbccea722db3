// Dialog templates, About boxes and the pure layout rules of the frame's
// dialogs.
#include "guishell/panel.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kCommandExit = 9;
constexpr int kCommandRun = 11;
constexpr int kCommandSave = 12;

// Text of the About boxes' attribution lines.
constexpr const char* kAttribution = "Linux edition, windows drawn with FLTK";

}  // namespace

const PanelTemplate hopscan_test_panel = {
    "DIALOG_8", " Test Panel", {1, 1, 320, 210}, 6,
    {{kGroupBox, 0, " Results", {5, 5, 310, 130}, 0},
     {kListBox, 949, nullptr, {10, 15, 300, 115}, 0},
     {kGroupBox, 0, " Notes", {5, 140, 310, 40}, 0},
     {kListBox, 950, nullptr, {10, 150, 300, 25}, 0},
     {kPushButton, 937, "Run Tests", {213, 183, 41, 15}, kCommandRun},
     {kPushButton, 934, "Exit", {254, 183, 41, 15}, kCommandExit}}};

const PanelTemplate hopscan_running_log = {
    "DIALOG_9", " Tests Running Log", {1, 1, 320, 195}, 4,
    {{kGroupBox, 0, " Results", {5, 5, 310, 130}, 0},
     {kListBox, 849, nullptr, {10, 15, 300, 115}, 0},
     {kGroupBox, 0, " Notes", {5, 140, 310, 40}, 0},
     {kListBox, 850, nullptr, {10, 150, 300, 25}, 0}}};

const PanelTemplate strider_test_panel = {
    "TEST_PANEL", " Test Panel", {1, 1, 310, 210}, 4,
    {{kGroupBox, 100, " Results in MBytes/Second", {5, 5, 290, 170}, 0},
     {kListBox, 949, nullptr, {10, 15, 290, 155}, 0},
     {kPushButton, 937, "Run", {213, 181, 41, 15}, kCommandRun},
     {kPushButton, 934, "Exit", {254, 181, 41, 15}, kCommandExit}}};

const PanelTemplate addspeed_test_panel = {
    "TEST_PANEL", " Test Panel", {1, 1, 300, 210}, 5,
    {{kGroupBox, 100, " Results", {5, 5, 290, 170}, 0},
     {kListBox, 949, nullptr, {10, 15, 280, 155}, 0},
     {kPushButton, 937, "Re-Run", {172, 181, 41, 15}, kCommandRun},
     {kPushButton, 933, "Save", {213, 181, 41, 15}, kCommandSave},
     {kPushButton, 934, "Exit", {254, 181, 41, 15}, kCommandExit}}};

const AboutBox hopscan_about_box = {
    " About The Program", {22, 17, 180, 100}, {5, 5, 0, 0}, 8,
    {{"Hopscan Memory Test - 8 Threads", 0, 5, 180, kAlignCenter},
     {"Version 2.0", 0, 14, 180, kAlignCenter},
     {kAttribution, 0, 23, 180, kAlignCenter},
     {"The program writes/reads and reads memory ", 0, 34, 180, kAlignCenter},
     {"serially and randomly using the same indexing", 0, 43, 180, kAlignCenter},
     {"structure. Tests are run as a single thread ", 0, 52, 180, kAlignCenter},
     {"and then using 2, 4, 6 and 8 threads.", 0, 61, 180, kAlignCenter},
     {"", 0, 70, 180, kAlignCenter}},
    {71, 80, 32, 14}};

const AboutBox strider_about_box = {
    " About Addspeed", {22, 1, 270, 220}, {5, 5, 0, 0}, 15,
    {{"BUS 8 Thread MP Speed Test", 0, 5, 250, kAlignCenter},
     {"Version 2.0", 0, 14, 250, kAlignCenter},
     {kAttribution, 0, 24, 250, kAlignCenter},
     {"This version uses integer AND instructions to a single register, streaming ", 5, 44, 250, kAlignLeft},
     {"data from caches or RAM. First test reads one word with a 32 word address ", 5, 54, 250, kAlignLeft},
     {"increment for the next word. That is 128 bytes with 32 bit words and 256 ", 5, 64, 250, kAlignLeft},
     {"bytes with 64 bit words. Address increment reduces for following tests to", 5, 74, 250, kAlignLeft},
     {"one word (ReadAll). Last test reads all 16 byte SSE2 data. With two ", 5, 84, 250, kAlignLeft},
     {"threads, each reads all the data, with total passes same as with one thread.", 5, 94, 250, kAlignLeft},
     {"This is then repeated with 4, 6 and 8 threads.", 5, 104, 250, kAlignLeft},
     {" ", 5, 114, 250, kAlignLeft},
     {"Results are displayed and saved in file strider.txt. ", 5, 124, 250, kAlignLeft},
     {" ", 5, 134, 250, kAlignLeft},
     {" ", 5, 144, 250, kAlignLeft},
     {"  ", 5, 154, 250, kAlignLeft}},
    {109, 190, 32, 14}};

const AboutBox addspeed_about_box = {
    " About Addspeed", {22, 1, 250, 220}, {5, 5, 0, 0}, 16,
    {{"Addspeed 8 Thread Test", 0, 5, 250, kAlignCenter},
     {"Version 1.0", 0, 14, 250, kAlignCenter},
     {kAttribution, 0, 24, 250, kAlignCenter},
     {"The program operates in the same way as sysreport, identifying CPU", 5, 44, 240, kAlignLeft},
     {"characteristics and uses the same assembly code for other tests", 5, 54, 240, kAlignLeft},
     {"with integers and SSE or normal floating point, when no SSE option.     ", 5, 64, 240, kAlignLeft},
     {"                    ", 5, 74, 240, kAlignLeft},
     {"First, integer and floating point speeds are measured separately.", 5, 84, 240, kAlignLeft},
     {"Then a floating point test is started along with an integer test ", 5, 94, 240, kAlignLeft},
     {"in a thread with the same  priority. Then the floating point test", 5, 104, 240, kAlignLeft},
     {"is run with a further one and two integer tests at lower priority .", 5, 114, 240, kAlignLeft},
     {"Next are tests with 6 and 8 threads, half SSE and half integer. ", 5, 124, 240, kAlignLeft},
     {"                    ", 5, 134, 240, kAlignLeft},
     {"Results are displayed and can also be saved in a log file. Speed is", 5, 144, 240, kAlignLeft},
     {"in MIPS (Millions of Instructions Per Second) or MFLOPS (Millions ", 5, 154, 240, kAlignLeft},
     {"of FLoating point Operations Per Second).  ", 5, 164, 240, kAlignLeft}},
    {109, 190, 32, 14}};

void panel_begin(PanelContent* panel, const PanelTemplate* layout) {
  panel->layout = layout;
  panel->list_count = 0;
  for (int i = 0; i < layout->control_count; ++i) {
    const TemplateControl& control = layout->controls[i];
    if (control.kind != kListBox || panel->list_count == kPanelMaxLists) continue;
    ListContent& list = panel->lists[panel->list_count++];
    list.id = control.id;
    list.item_count = 0;
    list.tab_stop_count = 0;
    list.selected = -1;
  }
}

ListContent* panel_list(PanelContent* panel, int id) {
  for (int i = 0; i < panel->list_count; ++i)
    if (panel->lists[i].id == id) return &panel->lists[i];
  return nullptr;
}

const ListContent* panel_list(const PanelContent* panel, int id) {
  return panel_list(const_cast<PanelContent*>(panel), id);
}

const TemplateControl* template_control(const PanelTemplate* layout, int id) {
  for (int i = 0; i < layout->control_count; ++i)
    if (layout->controls[i].id == id) return &layout->controls[i];
  return nullptr;
}

int list_add_item(ListContent* list, const char* text) {
  if (list->item_count >= kListMaxItems) return -1;
  std::snprintf(list->items[list->item_count], kListItemSize, "%s", text);
  return list->item_count++;
}

int list_add_format(ListContent* list, const char* format, ...) {
  char text[kListItemSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return list_add_item(list, text);
}

void list_set_tab_stops(ListContent* list, const int* stops, int count) {
  if (count > kListMaxTabStops) count = kListMaxTabStops;
  if (count < 0) count = 0;
  for (int i = 0; i < count; ++i) list->tab_stops[i] = stops[i];
  list->tab_stop_count = count;
}

void list_select(ListContent* list, int index) {
  list->selected = (index >= 0 && index < list->item_count) ? index : -1;
}

int dialog_x_pixels(int x, const DialogFont& font) {
  return x * font.avg_char_width / 4;
}

int dialog_y_pixels(int y, const DialogFont& font) {
  return y * font.char_height / 8;
}

int list_tab_stops_pixels(const ListContent& list, int avg_char_width, int* out,
                          int max, int* interval) {
  *interval = kDefaultTabInterval * avg_char_width / 4;
  int count = list.tab_stop_count < max ? list.tab_stop_count : max;
  for (int i = 0; i < count; ++i) out[i] = list.tab_stops[i] * avg_char_width / 4;
  return count;
}

int next_tab_stop(int x, const int* stops, int count, int interval) {
  int last = 0;
  for (int i = 0; i < count; ++i) {
    if (stops[i] > x) return stops[i];
    last = stops[i];
  }
  if (interval <= 0) return x + 1;
  if (x < last) return last + interval;
  return last + ((x - last) / interval + 1) * interval;
}

int layout_tab_pieces(const char* item, const int* stops, int count,
                      int interval,
                      int (*text_width)(const char* text, int length,
                                        void* context),
                      void* context, TabPiece* pieces, int max_pieces) {
  int n = 0;
  int offset = 0;
  int x = 0;
  while (n < max_pieces) {
    const char* tab = std::strchr(item + offset, '\t');
    int length = tab ? static_cast<int>(tab - (item + offset))
                     : static_cast<int>(std::strlen(item + offset));
    pieces[n++] = {offset, length, x};
    if (!tab) break;
    x = next_tab_stop(x + text_width(item + offset, length, context), stops,
                      count, interval);
    offset += length + 1;
  }
  return n;
}

namespace {

int character_count(const char*, int length, void*) { return length; }

}  // namespace

void expand_tabs_to_text(const ListContent& list, const char* item, char* out,
                         size_t size) {
  if (size == 0) return;
  // x dialog units = x * (4/3) / 4 cells.
  int stops[kListMaxTabStops];
  int count = list.tab_stop_count;
  for (int i = 0; i < count; ++i) stops[i] = list.tab_stops[i] / 3;
  int interval = kDefaultTabInterval / 3;
  TabPiece pieces[kListItemSize];
  int n = layout_tab_pieces(item, stops, count, interval, character_count,
                            nullptr, pieces, kListItemSize);
  size_t used = 0;
  for (int i = 0; i < n && used + 1 < size; ++i) {
    while (used < static_cast<size_t>(pieces[i].x) && used + 1 < size)
      out[used++] = ' ';
    for (int k = 0; k < pieces[i].length && used + 1 < size; ++k)
      out[used++] = item[pieces[i].start + k];
  }
  out[used] = '\0';
}

void changed_items(const ListContent* old_list, const ListContent& new_list,
                   int* first, int* end) {
  int old_count = old_list ? old_list->item_count : 0;
  int new_count = new_list.item_count;
  int shared = old_count < new_count ? old_count : new_count;
  int front = 0;
  while (front < shared &&
         std::strcmp(old_list->items[front], new_list.items[front]) == 0)
    ++front;
  int back = 0;
  while (back < shared - front &&
         std::strcmp(old_list->items[old_count - 1 - back],
                     new_list.items[new_count - 1 - back]) == 0)
    ++back;
  *first = front;
  *end = new_count - back;
}
