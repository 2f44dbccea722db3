// Content of the frame's dialogs as plain records: the dialog templates
// (group boxes, list boxes, push buttons in dialog units), the lists a
// panel procedure fills, the About boxes, and the pure conversions that
// place them (dialog units to pixels, tab stops).  The FLTK module and the
// headless stand-in turn these records into windows or text.
#pragma once
#include <cstddef>

struct DialogRect {
  int x, y, width, height;  // dialog units
};

enum ControlKind { kGroupBox, kListBox, kPushButton };

struct TemplateControl {
  ControlKind kind;
  int id;            // 0 for controls without identifier
  const char* text;  // group box or button text, nullptr for lists
  DialogRect rect;
  int command;       // push buttons: command posted to the main window
};

constexpr int kTemplateMaxControls = 8;

struct PanelTemplate {
  const char* name;     // resource name, e.g. "TEST_PANEL"
  const char* caption;
  DialogRect rect;      // position relative to the main window's client area
  int control_count;
  TemplateControl controls[kTemplateMaxControls];
};

constexpr int kListMaxItems = 128;
constexpr int kListItemSize = 256;  // an item holds at most 255 characters
constexpr int kListMaxTabStops = 16;
// Tab stops of a list that sets none: every 32 dialog units.
constexpr int kDefaultTabInterval = 32;

struct ListContent {
  int id;
  int item_count;
  char items[kListMaxItems][kListItemSize];
  int tab_stop_count;  // 0: the default stops
  int tab_stops[kListMaxTabStops];  // dialog units, ascending
  int selected;        // index of the selected item, -1 for none
};

constexpr int kPanelMaxLists = 2;

// One dialog as its procedure filled it.
struct PanelContent {
  const PanelTemplate* layout;
  int list_count;
  ListContent lists[kPanelMaxLists];
};

// Empties panel and gives it one empty list per list box of layout.
void panel_begin(PanelContent* panel, const PanelTemplate* layout);
// The list with the given control id, nullptr when the panel has none.
ListContent* panel_list(PanelContent* panel, int id);
const ListContent* panel_list(const PanelContent* panel, int id);
// The control with the given id in layout, nullptr when there is none.
const TemplateControl* template_control(const PanelTemplate* layout, int id);

// Appends an item (cut at 255 characters); returns its index, or -1 when
// the list is full.  Items are kept in the order added, never sorted.
int list_add_item(ListContent* list, const char* text);
int list_add_format(ListContent* list, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Sets the list's tab stops in dialog units (at most kListMaxTabStops).
void list_set_tab_stops(ListContent* list, const int* stops, int count);
// Selects the item at index; an index outside the list selects nothing.
void list_select(ListContent* list, int index);

// Dialog units to pixels from the dialog font's metrics.
struct DialogFont {
  int avg_char_width;  // average width of the letters a-z, A-Z
  int char_height;
};
int dialog_x_pixels(int x, const DialogFont& font);  // x * avg / 4
int dialog_y_pixels(int y, const DialogFont& font);  // y * height / 8

// The list's tab stops in pixels (or in any unit: avg_char_width scales
// them): the stops it set, or one every 32 dialog units when it set none.
// Returns the number of stops written (at most max); *interval receives
// the spacing of the stops that follow the last one listed.
int list_tab_stops_pixels(const ListContent& list, int avg_char_width, int* out,
                          int max, int* interval);
// Where the text after a tab ending at position x starts: the first stop
// beyond x; past the last stop, stops follow every interval.
int next_tab_stop(int x, const int* stops, int count, int interval);

// One tab-separated piece of an item and where it is drawn.
struct TabPiece {
  int start;   // offset of the piece in the item
  int length;  // characters up to the next tab or the end
  int x;       // position of the piece's first character
};
// Splits item at its tabs: the first piece at 0, every other at the first
// tab stop beyond the end of the text before it (measured with
// text_width(text, length, context)).  Returns the number of pieces.
int layout_tab_pieces(const char* item, const int* stops, int count,
                      int interval,
                      int (*text_width)(const char* text, int length,
                                        void* context),
                      void* context, TabPiece* pieces, int max_pieces);

// An item as console text: tabs expanded with blanks on a character grid
// where a dialog-font average character spans 4/3 cells (a cell is about
// a digit's or a dash's width, so the figures of a table keep their
// columns).
void expand_tabs_to_text(const ListContent& list, const char* item, char* out,
                         size_t size);

// Items [*first, *end) of the new list are those that differ from the old
// one: what is left after the items both share at the front and at the
// back.  old_list may be nullptr (everything is new).
void changed_items(const ListContent* old_list, const ListContent& new_list,
                   int* first, int* end);

// About boxes.
enum TextAlign { kAlignCenter, kAlignLeft };

struct AboutLine {
  const char* text;
  int x, y, width;  // dialog units; a line is one character high
  TextAlign align;
};

constexpr int kAboutMaxLines = 20;

struct AboutBox {
  const char* caption;
  DialogRect rect;     // relative to the main window's client area
  DialogRect icon;     // the program icon's place
  int line_count;
  AboutLine lines[kAboutMaxLines];
  DialogRect ok_button;  // default push button "OK"
};

// The attribution line of every program's About box.
constexpr const char* kAboutAttribution = "Linux edition, windows drawn with FLTK";
