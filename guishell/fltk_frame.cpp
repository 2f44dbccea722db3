// FLTK realisation of the frame.  Callbacks only post commands or report
// control events to the shell; the shell's message loop does the work.
#include "guishell/fltk_frame.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/interrupt.h"

namespace {

constexpr Fl_Font kDialogFace = FL_HELVETICA;
constexpr int kDialogSize = 12;
constexpr int kMenuHeight = 24;
constexpr int kBorder = 2;     // panel frame
constexpr int kItemPad = 3;    // list text from the list's left edge
constexpr int kIconSize = 32;  // pixels, like a standard icon
constexpr int kMaxPieces = 64;

DialogFont dialog_font = {6, 14};
Fl_Double_Window* main_win = nullptr;
Fl_Menu_Bar* menu_bar = nullptr;
Fl_Window* dialogs[kDialogSlots] = {};

int dx(int x) { return dialog_x_pixels(x, dialog_font); }
int dy(int y) { return dialog_y_pixels(y, dialog_font); }
int caption_height() { return dialog_font.char_height + 6; }

int measure_text(const char* text, int length, void*) {
  return static_cast<int>(fl_width(text, length) + 0.5);
}

// A list box whose tabs expand at the list's own stops (a
// piece that runs past a stop moves the next one on to the following
// stop), which FLTK's fixed columns cannot do.
class TabListBrowser : public Fl_Hold_Browser {
 public:
  TabListBrowser(int x, int y, int w, int h) : Fl_Hold_Browser(x, y, w, h) {}
  int stops[kListMaxTabStops] = {};
  int stop_count = 0;
  int interval = 0;

 protected:
  int layout(void* item, TabPiece* pieces) const {
    fl_font(textfont(), textsize());
    return layout_tab_pieces(item_text(item), stops, stop_count, interval,
                             measure_text, nullptr, pieces, kMaxPieces);
  }
  void item_draw(void* item, int X, int Y, int W, int H) const override {
    (void)W;
    TabPiece pieces[kMaxPieces];
    int n = layout(item, pieces);
    Fl_Color color = textcolor();
    if (item_selected(item)) color = fl_contrast(color, selection_color());
    if (!active_r()) color = fl_inactive(color);
    fl_color(color);
    const char* text = item_text(item);
    int baseline = Y + (H + fl_height()) / 2 - fl_descent();
    for (int i = 0; i < n; ++i)
      if (pieces[i].length > 0)
        fl_draw(text + pieces[i].start, pieces[i].length, X + kItemPad + pieces[i].x,
                baseline);
  }
  int item_width(void* item) const override {
    TabPiece pieces[kMaxPieces];
    int n = layout(item, pieces);
    const TabPiece& last = pieces[n - 1];
    return last.x + measure_text(item_text(item) + last.start, last.length, nullptr) +
           2 * kItemPad;
  }
};

intptr_t control_tag(int slot, int id) { return slot * 100000 + id; }

void control_cb(Fl_Widget* widget, void* data) {
  intptr_t tag = reinterpret_cast<intptr_t>(data);
  int slot = static_cast<int>(tag / 100000);
  int id = static_cast<int>(tag % 100000);
  int notification = widget->type() == FL_HOLD_BROWSER ? 1 : 0;
  panel_control_event(slot, id, notification);
}

void menu_cb(Fl_Widget*, void* data) {
  post_command(static_cast<int>(reinterpret_cast<intptr_t>(data)));
}

bool escape_event() {
  return (Fl::event() == FL_SHORTCUT || Fl::event() == FL_KEYDOWN) &&
         Fl::event_key() == FL_Escape;
}

// Escape never closes the main window; its close button ends the program.
void main_close_cb(Fl_Widget*, void*) {
  if (escape_event()) return;
  post_command(kCommandWindowClosed);
}

// Input that arrives while a run blocks the event loop is held back, as a
// blocked message queue holds it, and handed back to the event loop in its
// order when the run has returned: a menu opened and an item chosen during
// a run are carried out after it, and so is a request to close the
// window.  A click is carried out only if the control it was aimed at
// still exists: the panels are rebuilt during a run, so a click on one of
// them (or on the running log) is dropped instead of landing on whatever
// control sits at that place now.  Escape is only noted (the drivers'
// cancel check) and not handed back.  A message box that the run shows
// takes its input at once.
constexpr int kHeldEventsMax = 256;
constexpr int kTargetMain = -1;    // the main window itself or its menu bar
constexpr int kTargetOther = -2;   // a window the frame does not know

struct HeldEvent {
  XEvent event;
  int target;           // kTargetMain, a dialog slot, or kTargetOther
  unsigned serial;      // that dialog's serial when the click was made
  Fl_Widget* widget;    // main window: the menu bar or the window
};
HeldEvent held_events[kHeldEventsMax];
int held_count = 0;
unsigned dialog_serial[kDialogSlots] = {};

bool escape_keysym(XEvent& event) {
  return XLookupKeysym(&event.xkey, 0) == XK_Escape;
}

bool close_request(const XEvent& event) {
  static Atom protocols = XInternAtom(fl_display, "WM_PROTOCOLS", False);
  return event.type == ClientMessage && event.xclient.message_type == protocols;
}

bool is_button(const XEvent& event) {
  return event.type == ButtonPress || event.type == ButtonRelease;
}

// What of the main window lies at (x, y) of its own area: a dialog, the
// menu bar, or the window's blank area.
Fl_Widget* main_widget_at(int x, int y) {
  for (Fl_Window* dialog : dialogs)
    if (dialog && dialog->visible() && x >= dialog->x() && x < dialog->x() + dialog->w() &&
        y >= dialog->y() && y < dialog->y() + dialog->h())
      return dialog;
  if (menu_bar && x >= menu_bar->x() && x < menu_bar->x() + menu_bar->w() && y >= menu_bar->y() &&
      y < menu_bar->y() + menu_bar->h())
    return menu_bar;
  return main_win;
}

void note_dialog_target(HeldEvent* held, int slot) {
  held->target = slot;
  held->serial = dialog_serial[slot];
  held->widget = nullptr;
}

// Which window of the frame a click went to.  The dialogs take no button
// events of their own: X hands clicks on them to the main window, where
// the place tells which dialog (by its serial: a new dialog may reuse the
// old one's memory).
void note_click_target(HeldEvent* held) {
  const Window window = held->event.xbutton.window;
  held->target = kTargetOther;
  held->serial = 0;
  held->widget = nullptr;
  if (main_win && main_win->shown() && window == fl_xid(main_win)) {
    Fl_Widget* widget = main_widget_at(held->event.xbutton.x, held->event.xbutton.y);
    for (int slot = 0; slot < kDialogSlots; ++slot)
      if (widget && widget == dialogs[slot]) return note_dialog_target(held, slot);
    held->target = kTargetMain;
    held->widget = widget;
    return;
  }
  for (int slot = 0; slot < kDialogSlots; ++slot)
    if (dialogs[slot] && dialogs[slot]->shown() && window == fl_xid(dialogs[slot]))
      return note_dialog_target(held, slot);
}

// 1 when the control a held click was aimed at is still there.
bool click_target_exists(const HeldEvent& held) {
  if (held.target == kTargetMain)
    return main_widget_at(held.event.xbutton.x, held.event.xbutton.y) == held.widget;
  if (held.target >= 0)
    return dialogs[held.target] && dialog_serial[held.target] == held.serial;
  return false;
}

int hold_input(void* native, void*) {
  XEvent& event = *static_cast<XEvent*>(native);
  if (!run_active() || Fl::modal()) return 0;
  switch (event.type) {
    case KeyPress:
    case KeyRelease:
      if (escape_keysym(event)) return 0;  // dispatch_event notes it
      break;
    case ButtonPress:
    case ButtonRelease:
      break;
    case MotionNotify:
      return 1;  // the pointer's place is known again when input resumes
    default:
      if (!close_request(event)) return 0;
      break;
  }
  if (held_count < kHeldEventsMax) {
    HeldEvent& held = held_events[held_count++];
    held.event = event;
    if (is_button(event)) note_click_target(&held);
  }
  return 1;
}

// Readdresses event to the main window at the place where it happened.
void address_to_main_window(XEvent* event) {
  Window target = fl_xid(main_win);
  Window root = RootWindow(fl_display, fl_screen);
  Window child;
  switch (event->type) {
    case KeyPress:
    case KeyRelease:
      event->xkey.window = target;
      XTranslateCoordinates(fl_display, root, target, event->xkey.x_root, event->xkey.y_root,
                            &event->xkey.x, &event->xkey.y, &child);
      event->xkey.subwindow = None;
      break;
    case ButtonPress:
    case ButtonRelease:
      event->xbutton.window = target;
      XTranslateCoordinates(fl_display, root, target, event->xbutton.x_root,
                            event->xbutton.y_root, &event->xbutton.x, &event->xbutton.y, &child);
      event->xbutton.subwindow = None;
      break;
    default:
      event->xclient.window = target;
      break;
  }
}

// Puts the held input that still has a target back at the head of the
// event queue, in its order.  A press on the menu bar opens a menu, which
// then takes the clicks after it wherever they were aimed (the menu was
// not there to aim at while the run held them).
void release_held_input() {
  if (held_count == 0 || run_active() || !main_win || !main_win->shown()) return;
  XEvent kept[kHeldEventsMax];
  int kept_count = 0;
  int menu_events = 0;    // button events still going to an opened menu
  bool press_kept[8] = {};
  for (int i = 0; i < held_count; ++i) {
    HeldEvent& held = held_events[i];
    XEvent event = held.event;
    if (!is_button(event)) {
      address_to_main_window(&event);
      kept[kept_count++] = event;
      continue;
    }
    const unsigned button = event.xbutton.button & 7;
    bool keep;
    if (menu_events > 0) {
      --menu_events;
      keep = true;
      address_to_main_window(&event);
    } else if (event.type == ButtonPress) {
      keep = click_target_exists(held);
      // the release of this click, then the click that chooses an item
      if (keep && held.target == kTargetMain && held.widget == menu_bar) menu_events = 3;
    } else {
      keep = press_kept[button] || click_target_exists(held);
    }
    if (event.type == ButtonPress) press_kept[button] = keep;
    if (keep) kept[kept_count++] = event;
  }
  for (int i = kept_count - 1; i >= 0; --i) XPutBackEvent(fl_display, &kept[i]);
  held_count = 0;
}

// Sees every event first: notes Escape for the drivers' key check.
int dispatch_event(int event, Fl_Window* window) {
  if ((event == FL_KEYDOWN || event == FL_SHORTCUT) && Fl::event_key() == FL_Escape)
    note_escape_pressed();
  if (run_active() && !Fl::modal() && (event == FL_KEYDOWN || event == FL_KEYUP ||
                                       event == FL_SHORTCUT))
    return 1;  // Escape during a run means only cancel
  return Fl::handle_(event, window);
}

// An interrupt closes whatever modal box is open so the program can end.
void interrupt_watch(void*) {
  if (interrupt_requested() && Fl::modal()) Fl::modal()->hide();
  Fl::repeat_timeout(0.2, interrupt_watch);
}

// Top-left of a dialog's frame in the main window.
void dialog_origin(const PanelTemplate& layout, int* x, int* y) {
  *x = dx(layout.rect.x);
  *y = kMenuHeight + dy(layout.rect.y);
}

// Top-left of a dialog's client area within its own frame.
int client_x() { return kBorder; }
int client_y() { return kBorder + caption_height(); }

int fltk_create_main_window(const ProgramFrame& frame, const char* title) {
  main_win = new Fl_Double_Window(0, 0, frame.width, frame.height);
  main_win->copy_label(title);
  main_win->xclass("Test");
  main_win->color(FL_WHITE);
  main_win->callback(main_close_cb);
  menu_bar = new Fl_Menu_Bar(0, 0, frame.width, kMenuHeight);
  menu_bar->textfont(kDialogFace);
  menu_bar->textsize(kDialogSize);
  menu_bar->box(FL_FLAT_BOX);
  for (int p = 0; p < frame.popup_count; ++p) {
    const MenuPopup& popup = frame.popups[p];
    for (int i = 0; i < popup.item_count; ++i) {
      char path[160];
      std::snprintf(path, sizeof path, "%s/%s", popup.text, popup.items[i].text);
      menu_bar->add(path, 0, menu_cb,
                    reinterpret_cast<void*>(static_cast<intptr_t>(popup.items[i].command)));
    }
  }
  main_win->end();
  return 1;
}

void fltk_show_main_window() {
  main_win->show();
  Fl::flush();
}

void fltk_set_title(const char* title) {
  if (main_win) main_win->copy_label(title);
}

void fltk_remove_dialog(int slot) {
  if (!dialogs[slot]) return;
  Fl::delete_widget(dialogs[slot]);  // may be inside one of its callbacks
  dialogs[slot] = nullptr;
}

void add_group_box(const TemplateControl& control, int ox, int oy) {
  int x = ox + dx(control.rect.x), y = oy + dy(control.rect.y);
  int half = dialog_font.char_height / 2;
  Fl_Box* frame = new Fl_Box(x, y + half, dx(control.rect.width),
                             dy(control.rect.height) - half);
  frame->box(FL_ENGRAVED_FRAME);
  if (!control.text) return;
  fl_font(kDialogFace, kDialogSize);
  int width = measure_text(control.text, static_cast<int>(std::strlen(control.text)), nullptr);
  Fl_Box* label = new Fl_Box(x + dx(2), y, width + 4, dialog_font.char_height, control.text);
  label->box(FL_FLAT_BOX);
  label->labelfont(kDialogFace);
  label->labelsize(kDialogSize);
  label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
}

void add_list_box(int slot, const TemplateControl& control, const ListContent* list,
                  int ox, int oy) {
  TabListBrowser* browser = new TabListBrowser(
      ox + dx(control.rect.x), oy + dy(control.rect.y), dx(control.rect.width),
      dy(control.rect.height));
  browser->textfont(kDialogFace);
  browser->textsize(kDialogSize - 1);
  browser->has_scrollbar(Fl_Browser_::VERTICAL);
  browser->format_char('\001');  // no '@' formatting: items are plain text
  browser->callback(control_cb, reinterpret_cast<void*>(control_tag(slot, control.id)));
  browser->when(FL_WHEN_CHANGED);
  if (!list) return;
  browser->stop_count = list_tab_stops_pixels(*list, dialog_font.avg_char_width,
                                              browser->stops, kListMaxTabStops,
                                              &browser->interval);
  for (int i = 0; i < list->item_count; ++i) browser->add(list->items[i]);
  if (list->selected >= 0) {
    browser->value(list->selected + 1);
    browser->bottomline(list->selected + 1);  // scrolled into view from the top
  }
}

void add_push_button(int slot, const TemplateControl& control, int ox, int oy) {
  Fl_Button* button = new Fl_Button(ox + dx(control.rect.x), oy + dy(control.rect.y),
                                    dx(control.rect.width), dy(control.rect.height),
                                    control.text);
  button->labelfont(kDialogFace);
  button->labelsize(kDialogSize);
  button->callback(control_cb, reinterpret_cast<void*>(control_tag(slot, control.id)));
}

void fltk_show_dialog(int slot, const PanelContent& content) {
  fltk_remove_dialog(slot);
  const PanelTemplate& layout = *content.layout;
  int x, y;
  dialog_origin(layout, &x, &y);
  int width = dx(layout.rect.width) + 2 * kBorder;
  int height = dy(layout.rect.height) + caption_height() + 2 * kBorder;
  main_win->begin();
  Fl_Window* window = new Fl_Window(x, y, width, height);
  window->box(FL_UP_BOX);
  Fl_Box* caption = new Fl_Box(kBorder, kBorder, width - 2 * kBorder, caption_height(),
                               layout.caption);
  caption->box(FL_FLAT_BOX);
  caption->color(fl_rgb_color(0, 0, 128));
  caption->labelcolor(FL_WHITE);
  caption->labelfont(kDialogFace + FL_BOLD);
  caption->labelsize(kDialogSize);
  caption->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  for (int i = 0; i < layout.control_count; ++i) {
    const TemplateControl& control = layout.controls[i];
    switch (control.kind) {
      case kGroupBox:
        add_group_box(control, client_x(), client_y());
        break;
      case kListBox:
        add_list_box(slot, control, panel_list(&content, control.id), client_x(), client_y());
        break;
      case kPushButton:
        add_push_button(slot, control, client_x(), client_y());
        break;
    }
  }
  window->end();
  main_win->end();
  window->show();
  dialogs[slot] = window;
  ++dialog_serial[slot];
}

int fltk_message_box(const char* text, const char* caption, MessageKind kind) {
  fl_message_title(caption);
  fl_message_font(kDialogFace, kDialogSize);
  if (kind == kMessageQuestion)
    return fl_choice("%s", "No", "Yes", nullptr, text) == 1 ? kAnswerYes : kAnswerNo;
  fl_alert("%s", text);
  return kAnswerOk;
}

// The About box closes only through its OK button (or Enter, which is the
// default button's key); Escape and the close button do nothing.
void about_close_ignored(Fl_Widget*, void*) {}

void about_ok_cb(Fl_Widget* button, void*) { button->window()->hide(); }

void fltk_about_box(const AboutBox& box) {
  int x = main_win ? main_win->x() : 0;
  int y = main_win ? main_win->y() + kMenuHeight : 0;
  Fl_Double_Window window(x + dx(box.rect.x), y + dy(box.rect.y), dx(box.rect.width),
                          dy(box.rect.height));
  window.copy_label(box.caption);
  window.callback(about_close_ignored);
  Fl_Box icon(dx(box.icon.x), dy(box.icon.y), kIconSize, kIconSize, "i");
  icon.box(FL_UP_BOX);
  icon.color(fl_rgb_color(0, 0, 128));
  icon.labelcolor(FL_WHITE);
  icon.labelfont(FL_TIMES_BOLD_ITALIC);
  icon.labelsize(22);
  for (int i = 0; i < box.line_count; ++i) {  // the window deletes them
    const AboutLine& line = box.lines[i];
    Fl_Box* text = new Fl_Box(dx(line.x), dy(line.y), dx(line.width),
                              dialog_font.char_height, line.text);
    text->labelfont(kDialogFace);
    text->labelsize(kDialogSize);
    text->align(line.align == kAlignCenter ? (FL_ALIGN_CENTER | FL_ALIGN_INSIDE)
                                           : (FL_ALIGN_LEFT | FL_ALIGN_INSIDE));
  }
  Fl_Return_Button ok(dx(box.ok_button.x), dy(box.ok_button.y), dx(box.ok_button.width),
                      dy(box.ok_button.height), "OK");
  ok.labelfont(kDialogFace);
  ok.labelsize(kDialogSize);
  ok.callback(about_ok_cb);
  window.end();
  window.set_modal();
  window.show();
  while (window.shown()) Fl::wait();
}

int fltk_choose_save_file(const char* proposed, const char* directory, char* chosen,
                          size_t size) {
  Fl_Native_File_Chooser chooser;
  chooser.type(Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
  chooser.filter("All Files\t*");  // every file: Linux names need no dot
  if (directory && directory[0]) chooser.directory(directory);
  chooser.preset_file(proposed);
  if (chooser.show() != 0 || !chooser.filename() || !chooser.filename()[0]) return 0;
  std::snprintf(chosen, size, "%s", chooser.filename());
  return 1;
}

void fltk_wait_events() {
  release_held_input();
  Fl::wait(0.25);
}

// Draws at once: new windows are mapped and their first expose handled
// before a blocked run goes on.
void fltk_pump_events() {
  release_held_input();
  Fl::flush();
  XSync(fl_display, False);
  Fl::check();
}

int fltk_escape_down() { return Fl::get_key(FL_Escape) ? 1 : 0; }

}  // namespace

int fltk_frame_open() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  fl_open_display(display);
  // FLTK's own save dialog: the same on every machine, no GTK loaded.
  Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
  Fl::event_dispatch(dispatch_event);
  Fl::add_system_handler(hold_input, nullptr);
  Fl::add_timeout(0.2, interrupt_watch);
  fl_font(kDialogFace, kDialogSize);
  const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  dialog_font.avg_char_width = static_cast<int>(fl_width(letters) / 52 + 0.5);
  dialog_font.char_height = fl_height();
  return 1;
}

DialogFont fltk_dialog_font() { return dialog_font; }

int fltk_control_center(const PanelTemplate& layout, int id, int* x, int* y) {
  const TemplateControl* control = template_control(&layout, id);
  if (!control) return 0;
  int ox, oy;
  dialog_origin(layout, &ox, &oy);
  *x = ox + client_x() + dx(control->rect.x) + dx(control->rect.width) / 2;
  *y = oy + client_y() + dy(control->rect.y) + dy(control->rect.height) / 2;
  return 1;
}

int shell_main(const ProgramHooks& program, int argc, char** argv) {
  const FrameOps* frame_ops = fltk_frame_open() ? &fltk_frame : &headless_frame;
  return WinMain(program, frame_ops, argc, argv);
}

const FrameOps fltk_frame = {
    0,
    fltk_create_main_window,
    fltk_show_main_window,
    fltk_set_title,
    fltk_show_dialog,
    fltk_remove_dialog,
    fltk_message_box,
    fltk_about_box,
    fltk_choose_save_file,
    fltk_wait_events,
    fltk_pump_events,
    fltk_escape_down,
};
