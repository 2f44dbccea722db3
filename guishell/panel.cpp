// The pure layout rules of the frame's dialogs.
#include "guishell/panel.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Computes what the frame's dialogs hold and where their text goes, working only on records and
// never on a window. panel_begin turns a template into empty lists, the list functions fill them,
// and the conversions turn dialog units into pixels or character cells. Tabs take one path:
// layout_tab_pieces measures each piece through a callback and asks next_tab_stop where the next
// one starts. No state is kept between calls, so a panel must go through panel_begin before
// anything else uses it.
void panel_begin(PanelContent* panel, const PanelTemplate* layout) {
  panel->layout = layout;
  panel->list_count = 0;
  for (int i = 0; i < layout->control_count; ++i) {
    const TemplateControl& control = layout->controls[i];
    // A list box beyond the second gets no record, so panel_list finds nothing for its id.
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
  // Controls without identifier share id 0, so asking for 0 yields the first of them.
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
  // Add the items first: an index not yet filled counts as outside and clears the selection.
  list->selected = (index >= 0 && index < list->item_count) ? index : -1;
}

int dialog_x_pixels(int x, const DialogFont& font) {
  // Multiplying first keeps the fraction until the end: 7 units at width 6 give 42 / 4 = 10, while
  // 7 / 4 * 6 would give 6.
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

// With stops 40 and 100 and interval 48, x = 40 moves on to 100, x = 100 to 148 and x = 150 to 100
// + (50 / 48 + 1) * 48 = 196. The stops must ascend.
int next_tab_stop(int x, const int* stops, int count, int interval) {
  int last = 0;
  for (int i = 0; i < count; ++i) {
    if (stops[i] > x) return stops[i];
    last = stops[i];
  }
  // Avoids a division by zero and still moves forward.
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
    // Testing after the piece is stored gives an empty item one empty piece, and a trailing tab an
    // empty last piece.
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
  // An item of 255 tabs splits into 256 pieces, so this size always suffices.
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
  // The bound keeps an item from counting at both ends. For old A, A and new A, front is 1 and
  // back stays 0, giving the empty range [1, 1); unbounded, the end would fall below the start.
  while (back < shared - front &&
         std::strcmp(old_list->items[old_count - 1 - back],
                     new_list.items[new_count - 1 - back]) == 0)
    ++back;
  *first = front;
  *end = new_count - back;
}
