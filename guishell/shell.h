// The common frame of the windowed benchmarks: what a program's frame
// record holds, command-line options, start-up, menu-command dispatch, the
// message loop with its quit flag, auto-run, and the services that drivers
// and panels call (panel refresh, message boxes, Escape check, save
// dialog).
//
// No toolkit here: windows are made through a FrameOps record, filled by
// the FLTK module (guishell/fltk_frame.h) when a display can be opened and
// by the headless stand-in otherwise.
//
// A program plugs in with one ProgramHooks record and calls shell_main:
//
//   const ProgramHooks strider_program = {
//       &strider_frame, run_bus_test, fill_test_panel, ...};
//
// Each program keeps its ProgramFrame (window, options, menus, panels,
// About box and how it starts) with its own code; nothing here names a
// program.
//   int main(int argc, char** argv) {
//     return shell_main(strider_program, argc, argv);
//   }
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "guishell/panel.h"
#include "suite/description.h"

// Menu commands (the main window's command numbers).
enum : int {
  kCommandAbout = 1,
  kCommandExit = 9,
  kCommandDisplay = 10,
  kCommandRun = 11,
  kCommandSave = 12,
  kCommandWindowClosed = -1,  // the main window was closed
};

struct MenuItem {
  int command;
  const char* text;  // "&" marks the mnemonic
};

constexpr int kMenuMaxItems = 3;

struct MenuPopup {
  const char* text;
  int item_count;
  MenuItem items[kMenuMaxItems];
};

// The start-up run: only with option A (which then ends the program), or
// always (option A then saves its results with write_results_log and
// ends the program).
enum StartupTest { kStartupTestWithAutoRun, kStartupTestAlways };

// What differs between the windowed programs.
struct ProgramFrame {
  const char* name;            // "hopscan", "strider", "addspeed"
  const char* creation_title;  // main window title at creation
  const char* panel_title_32;  // title set by show_test_panel, per build
  const char* panel_title_64;
  int width, height;           // main window, pixels
  int token_limit;             // command-line tokens examined
  // The program's description: its option letters, what they set, their
  // bounds and usage lines (suite/<program>.h).
  const suite::ProgramDescription* description;
  const PanelTemplate* panel_template;
  const AboutBox* about_box;
  int popup_count;
  MenuPopup popups[2];
  StartupTest startup_test;
  // 1: Escape ends a run (cancel_requested compares with the Escape state
  // at start-up).
  int escape_cancels;
  // 0: with option A no test panel is shown at start-up (the driver shows
  // its progress elsewhere), only its title.
  int panel_in_auto_run;
};

// The panel title of this build (32- or 64-bit).
const char* panel_title(const ProgramFrame& frame);
// 1 when the command is one of the program's menu commands.
int program_has_command(const ProgramFrame& frame, int command);

// Where the options land: the program's own settings.  nullptr for a
// setting the program does not have.
struct OptionTargets {
  int* detail;            // D: diagnostics_flag (hopscan), detail_times (strider)
  char* log_name;         // L: log_path (strider), log_file_name (addspeed)
  size_t log_name_size;   //    its buffer size
  double* min_time;       // M: seconds
  int* repeat_count;      // P
  int* size_count;        // S
  int* set_count;         // T
};

// What a program gives the shell.
struct ProgramHooks {
  const ProgramFrame* frame;
  // The driver's run: 1 when the run completed, 0 when it failed to start
  // (or, hopscan, was cancelled); the shell then ends the program.
  int (*run)();
  // Fills the panel (its lists, tab stops, selected lines) from the
  // driver's tables; returns 0 to leave the panel removed instead
  // (hopscan while a run is in progress).  nullptr: empty lists.
  int (*fill_panel)(PanelContent* panel);
  // The panel procedure's own part of a control event (notification 0: a
  // button was pressed, 1: a list's selection changed), called after the
  // shell has posted the button's command.  nullptr: nothing more.
  void (*panel_command)(int control_id, int notification);
  OptionTargets options;
  // Set by the shell when command 11 starts a run; the panel is then shown
  // in its running state first and the driver refreshes it at the end.
  // nullptr: the shell refreshes the panel after the run (hopscan has one).
  int* run_in_progress;
  // Commands 9 (and closing the window) and 12, and the auto-run save of a
  // kStartupTestAlways program (addspeed).  nullptr for
  // exit_with_save_prompt means command 9 just sets quit_flag.
  void (*exit_with_save_prompt)();
  void (*save_results)();
  int (*write_results_log)();
  // 1 when the driver checks cancel_requested() or interrupt_requested()
  // itself, so Ctrl-C is handled there; 0 when the shell ends the program
  // at the next panel refresh (open results files flushed and closed).
  int has_cancellation_point;
  // Called before the program ends on Ctrl-C or SIGTERM; may be nullptr.
  void (*interrupt_cleanup)();
  // Most measuring threads a run starts at once: the CPUs SUITE_PIN plans.
  int pin_workers = 8;
};

// Message-box kinds and answers.
enum MessageKind { kMessageWarning, kMessageQuestion };
enum MessageAnswer { kAnswerOk = 1, kAnswerYes = 6, kAnswerNo = 7 };

constexpr int kDialogSlots = 2;
enum DialogSlot { kPanelSlot = 0, kRunningLogSlot = 1 };

// The windows of the frame, made by a toolkit or by nothing at all.
struct FrameOps {
  int headless;  // 1: nothing is drawn and nothing waits
  int (*create_main_window)(const ProgramFrame& frame, const char* title);
  void (*show_main_window)();
  void (*set_title)(const char* title);
  // Replaces the dialog in slot by one built from content.
  void (*show_dialog)(int slot, const PanelContent& content);
  void (*remove_dialog)(int slot);
  int (*message_box)(const char* text, const char* caption, MessageKind kind);
  // Modal: returns when the box was closed with OK or Enter.
  void (*about_box)(const AboutBox& box);
  // Save dialog proposing the file proposed in directory; writes the
  // chosen path into chosen and returns 1, or returns 0 (cancelled).
  int (*choose_save_file)(const char* proposed, const char* directory,
                          char* chosen, size_t size);
  // Waits for events and handles them; their callbacks post commands.
  void (*wait_events)();
  // Handles pending events without waiting and draws what changed.
  void (*pump_events)();
  // 1 while the Escape key is held down.
  int (*escape_down)();
};

extern const FrameOps headless_frame;
// 1 when the list item after only fills in before: it begins with before's
// text, or has the same words except where before had a 0 (a row whose
// cells fill one by one).  Such a line is written once into a file.
int line_filled_in(const char* before, const char* after);

// Shell state.
extern int quit_flag;
extern int auto_run;
extern int panel_window;        // 1 while the test panel is shown
extern int running_log_window;  // 1 while the running log is shown
extern int exit_status;         // what the program returns
constexpr int kCommandLineSize = 1024;  // at most 1023 characters
constexpr int kTokenSize = 256;         // at most 255 characters
extern char command_line_text[kCommandLineSize];  // upper-cased
constexpr int kDirectorySize = 260;
extern char startup_directory[kDirectorySize];

// Exit statuses; an interrupt ends with interrupt_exit_status() (130 for
// SIGINT, 143 for SIGTERM).
enum : int {
  kExitNormal = 0,
  kExitRunFailed = 1,   // a run failed to start, failed or was cancelled
  kExitUsage = 2,       // a bad option, no display and no option A, an
                        // unusable SUITE_PIN, or no main window
};

// What parse_command_line could not use.
struct OptionReport {
  // The words that changed nothing, each group with the reason, e.g.
  // "Z (no such option), T (no value after it)"; empty when every word
  // counted.
  std::string ignored;
  // The numbers clamped to their option's bounds, one line each:
  // "S 9 is above 8: using 8\n".
  std::string clamped;
  // 1 when an L name does not fit the name buffer (it is then not taken).
  int name_too_long = 0;
  size_t name_length = 0;  // that name's length
};

// Copies text into out (cut to fit), upper-cased as the options are read.
void copy_upper_case(const char* text, char* out, size_t size);
// Upper-cases command_line and applies the options of frame to targets
// and auto_run.  Only the first 1023 characters and the frame's token
// limit count; report (may be nullptr) receives what was ignored.
void parse_command_line(const char* command_line, const ProgramFrame& frame,
                        const OptionTargets& targets, OptionReport* report = nullptr);
// The warning line for report ("PROGRAM: ignored option words: ...\n"),
// or "" when nothing was ignored.
std::string option_warning(const char* program_name, const OptionReport& report);
// The clamped values' lines for report ("PROGRAM: S 9 is above 8: using
// 8\n" each), or "" when no value was clamped.
std::string clamp_warning(const char* program_name, const OptionReport& report);
// The usage text's lines of the frame's options ("  S n      number of
// buffer sizes, 1 to 8 (default 8)\n" each).
std::string option_usage(const ProgramFrame& frame);
// The refusal of an L name too long for a buffer of name_size bytes.
std::string name_too_long_message(const char* program_name, const OptionReport& report,
                                  size_t name_size);

// The program entry with a given frame; returns the exit status.
int WinMain(const ProgramHooks& program, const FrameOps* frame_ops, int argc,
            char** argv);
// The program entry: the FLTK frame when a display can be opened, the
// headless one otherwise (defined by the FLTK module).
int shell_main(const ProgramHooks& program, int argc, char** argv);

// Start-up: main window, options, identification, panel.  Returns 1, 0
// when the window could not be made, -1 when there is no display and no
// option A (nothing could drive the program), or -2 when an option was
// refused (its message already written).
int gui_init(const char* command_line);
// One menu command, as the main window procedure handles it.
void main_window_command(int command);
// Queues a command for the message loop (menu items, panel buttons).
void post_command(int command);
// The message loop: handles posted commands until quit_flag is set.
void message_loop();
// Usage text: program name, options, what happens without a display.
void print_usage(FILE* out, const ProgramFrame& frame, const char* program_name);

// The program's file name (argv[0] without its directory).
const char* shell_program_name();
// "PROGRAM: text" on standard error (the form of every message there).
void error_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Services for drivers and panels.
// Rebuilds the test panel from fill_panel and lets the frame draw at once.
void show_test_panel();
// The content record of a dialog slot, emptied and set to layout; fill it
// and call dialog_show.  (hopscan's running log uses kRunningLogSlot.)
PanelContent* dialog_begin(int slot, const PanelTemplate* layout);
void dialog_show(int slot);
void dialog_remove(int slot);
void set_main_title(const char* title);
// Modal message boxes (headless: "caption: text" on standard error).
void warning_message(const char* text, const char* caption);
int ask_yes_no(const char* text, const char* caption);  // kAnswerYes/No
// The save dialog on name (size bytes) in startup_directory, or in the
// directory of name when it holds one.  1 when a file was chosen.
int choose_save_file(char* name, size_t size);
// Back to startup_directory after a save dialog.
void restore_startup_directory();

// Escape key state: 1 when Escape is held or was pressed in a window of
// the program since the current run began, else 0.  Handles pending
// events first, so it works while a run blocks the message loop.
int escape_key_state();
// The value escape_key_state had at start-up (hopscan's reference).
extern int escape_reference;
// 1 when the run should stop: Escape pressed, or Ctrl-C / SIGTERM.
int cancel_requested();

// Called by the frame module.
// 1 while a run blocks the message loop (input other than Escape waits).
int run_active();
void note_escape_pressed();
// A control of the dialog in slot reported an event (notification 0: a
// button was pressed, 1: a list's selection changed).
void panel_control_event(int slot, int control_id, int notification);
// Ends the program at once with interrupt_exit_status() when an interrupt
// arrived and nothing else will act on it.
void check_interrupt();
