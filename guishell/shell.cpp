// The frame's logic: start-up sequences, command dispatch, the message
// loop and the services the drivers call (the options: options.cpp).
// Windows are made only through the FrameOps record in use.
#include "guishell/shell.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/console.h"
#include "platform/directory.h"
#include "platform/interrupt.h"
#include "platform/results_file.h"
#include "platform/threads.h"
#include "platform/version.h"
#include "sysident/system_report.h"

const char* panel_title(const ProgramFrame& frame) {
#if SUITE_BITS == 32
  return frame.panel_title_32;
#else
  return frame.panel_title_64;
#endif
}

// Searches the menus only. main_window_command uses it as a gate, so a command posted by a panel
// button takes effect only when some menu offers it as well.
int program_has_command(const ProgramFrame& frame, int command) {
  for (int p = 0; p < frame.popup_count; ++p)
    for (int i = 0; i < frame.popups[p].item_count; ++i)
      if (frame.popups[p].items[i].command == command) return 1;
  return 0;
}

int quit_flag = 0;
int auto_run = 0;
int panel_window = 0;
int running_log_window = 0;
int exit_status = kExitNormal;
char command_line_text[kCommandLineSize];
char startup_directory[kDirectorySize];
// The Escape state that means "not cancelled": gui_init samples it when the program has
// escape_cancels, otherwise it stays 0. cancel_requested reports any difference from it.
int escape_reference = 0;

namespace {

const ProgramHooks* program = nullptr;
const FrameOps* ops = &headless_frame;
int shell_busy = 0;  // 1 while a run blocks the message loop
char name_of_program[64] = "";
// Set by note_escape_pressed and held until the next run starts, so a key tapped and released
// between two checks is still seen.
int escape_latched = 0;

// One record per slot, reused by every refresh. A record outlives the removal of its dialog, and
// panel_control_event finds the layout of the panel in it.
PanelContent dialog_contents[kDialogSlots];

constexpr int kCommandQueueSize = 16;
// A ring: command_head is the oldest entry and command_count the number waiting. Commands come out
// in the order they were posted.
int command_queue[kCommandQueueSize];
int command_head = 0;
int command_count = 0;

int take_command(int* command) {
  if (command_count == 0) return 0;
  *command = command_queue[command_head];
  command_head = (command_head + 1) % kCommandQueueSize;
  --command_count;
  return 1;
}

// Brings the globals back to their start values, so an earlier WinMain in the same process leaves
// nothing behind. Only the address of hooks is kept: the record must outlive the program's run.
void reset_shell_state(const ProgramHooks& hooks, const FrameOps* frame_ops) {
  program = &hooks;
  ops = frame_ops;
  quit_flag = 0;
  auto_run = 0;
  panel_window = 0;
  running_log_window = 0;
  exit_status = kExitNormal;
  shell_busy = 0;
  escape_latched = 0;
  escape_reference = 0;
  command_head = command_count = 0;
  command_line_text[0] = '\0';
  startup_directory[0] = '\0';
  clear_interrupt();
}

// One call into the driver, with the message loop blocked.
int run_driver() {
  // An Escape noted before this run must not cancel it.
  escape_latched = 0;
  shell_busy = 1;
  // A program without a run hook counts as a failed run: the result is 0 and the exit status
  // becomes kExitRunFailed.
  int completed = program->run ? program->run() : 0;
  shell_busy = 0;
  if (!completed) exit_status = kExitRunFailed;
  return completed;
}

// Ends the process from inside a blocked run, without returning through the driver. Whatever a
// normal exit would do has to be done here by hand.
[[noreturn]] void end_for_interrupt() {
  results_file_close_all();
  console_watch_end();  // _exit runs no atexit handler
  if (program && program->interrupt_cleanup) program->interrupt_cleanup();
  error_message("interrupted");
  // _exit does not flush stdio either; without this, buffered output would be lost.
  std::fflush(nullptr);
  _exit(interrupt_exit_status());
}

int help_requested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
      return 1;
  return 0;
}

// The words after the program name as one command line (the options
// examine its first 1023 characters and name the words after them).
std::string join_arguments(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    // The boundaries between arguments are lost: the two arguments "a,b" and "c d" give "a,b c d",
    // which the options read as four words.
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

// "/usr/bin/prog" gives "prog". A path ending in a slash gives an empty name, for which
// shell_program_name falls back to the frame's name.
const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The start-up test of the program (after the first event was handled).
void startup_test() {
  switch (program->frame->startup_test) {
    case kStartupTestWithAutoRun:
      if (!auto_run) return;
      // The panel is taken down only after a completed run that did not ask to quit; the program
      // ends in either case.
      if (run_driver() == 1 && quit_flag == 0) dialog_remove(kPanelSlot);
      quit_flag = 1;
      return;
    case kStartupTestAlways:
      if (run_driver() == 0)
        quit_flag = 1;
      else
        show_test_panel();
      // Reached with quit_flag set when the run failed, so no log is written for it. With
      // automatic run a log that cannot be written, or a program that has no writer, also makes
      // the exit status a failure.
      if (auto_run && quit_flag == 0) {
        dialog_remove(kPanelSlot);
        if (!program->write_results_log || !program->write_results_log())
          exit_status = kExitRunFailed;
        quit_flag = 1;
      }
      return;
  }
}

}  // namespace

void print_usage(FILE* out, const ProgramFrame& frame, const char* program_name) {
  std::fprintf(out,
               "Usage: %s [option]...\n"
               "Options are single letters, upper or lower case, separated by "
               "blanks or commas;\n"
               "a value is the word after its letter (names are upper-cased):\n"
               "%s"
               "  -h, --help  print this text and exit\n"
               "  --version   print the program's version and exit\n"
               "Without an X display only option A can drive the program; the "
               "panel's\nprogress is then written to standard error.\n",
               program_name, option_usage(frame).c_str());
}

// Returns 1 when the program can go on, 0 without a main window, -1 when there is neither a
// display nor option A, and -2 when the results file name is too long. It uses program and ops, so
// reset_shell_state must have run.
int gui_init(const char* command_line) {
  const ProgramFrame& frame = *program->frame;
  if (!ops->create_main_window(frame, frame.creation_title)) return 0;
  // This copy is cut to its buffer. The parser below gets the uncut line, because it also names
  // the words beyond the limit.
  copy_upper_case(command_line, command_line_text, sizeof command_line_text);
  identify_system();
  OptionReport report;
  parse_command_line(command_line, frame, program->options, &report);
  std::fputs(option_warning(shell_program_name(), report).c_str(), stderr);
  std::fputs(clamp_warning(shell_program_name(), report).c_str(), stderr);
  if (report.name_too_long) {
    std::fputs(name_too_long_message(shell_program_name(), report,
                                     program->options.log_name_size).c_str(),
               stderr);
    return -2;
  }
  // Must follow parse_command_line, which sets auto_run. Without a display nobody could choose Run
  // from the menu.
  if (ops->headless && !auto_run) return -1;
  if (frame.escape_cancels) escape_reference = escape_key_state();
  current_directory(startup_directory, sizeof startup_directory);  // where saving proposes
  const int panel = !auto_run || frame.panel_in_auto_run;
  if (!panel) set_main_title(panel_title(frame));  // no panel will set it
  ops->show_main_window();
  if (panel) show_test_panel();
  return 1;
}

int WinMain(const ProgramHooks& hooks, const FrameOps* frame_ops, int argc,
            char** argv) {
  reset_shell_state(hooks, frame_ops);
  const char* name = argc > 0 ? base_name(argv[0]) : hooks.frame->name;
  std::snprintf(name_of_program, sizeof name_of_program, "%s", name);
  // Version and help are answered before any window is made or signal handler installed, so they
  // work without a display.
  if (version_requested(argc, argv)) {
    print_version(stdout, name, SUITE_BITS);
    return kExitNormal;
  }
  if (help_requested(argc, argv)) {
    print_usage(stdout, *hooks.frame, name);
    return kExitNormal;
  }
  install_interrupt_handlers();
  const std::string line = join_arguments(argc, argv);
  int started = gui_init(line.c_str());
  if (started == 0) {
    error_message("the main window could not be created");
    return kExitUsage;
  }
  if (started == -2) return kExitUsage;
  if (started < 0) {
    error_message("no display could be opened and option A was not given");
    print_usage(stderr, *hooks.frame, name);
    return kExitUsage;
  }
  // Before any run: the threads' CPUs (pin_setup has said why it failed).
  if (!pin_setup(name, hooks.pin_workers)) return kExitUsage;
  // The order matters: the start-up test may set quit_flag, and message_loop then returns at once
  // without waiting for an event.
  ops->pump_events();  // the main window's first events
  startup_test();
  message_loop();
  // Tested after the loop, so an interrupt replaces whatever status a stopped run has left.
  if (interrupt_requested()) {
    error_message("interrupted");
    exit_status = interrupt_exit_status();
  }
  return exit_status;
}

namespace {

// Exit: the program's prompt (addspeed asks to save unsaved results),
// else the program ends.
void exit_command() {
  // quit_flag is not touched when there is a prompt, which leaves it to the prompt whether the
  // program goes on.
  if (program->exit_with_save_prompt)
    program->exit_with_save_prompt();
  else
    quit_flag = 1;
}

}  // namespace

void main_window_command(int command) {
  if (command == kCommandWindowClosed) {
    exit_command();  // closing the window ends the program as Exit does
    return;
  }
  if (!program_has_command(*program->frame, command)) return;
  switch (command) {
    case kCommandAbout:
      ops->about_box(*program->frame->about_box);
      break;
    case kCommandExit:
      exit_command();
      break;
    case kCommandDisplay:
      show_test_panel();
      break;
    case kCommandRun:
      // A program with a run-in-progress flag shows its panel in that state
      // during the run and refreshes it itself at the end; the others get
      // theirs refreshed after the run.
      if (program->run_in_progress) {
        *program->run_in_progress = 1;
        show_test_panel();
      }
      if (run_driver() == 0) quit_flag = 1;
      if (!program->run_in_progress) show_test_panel();
      break;
    case kCommandSave:
      if (program->save_results) program->save_results();
      break;
    default:
      break;
  }
}

void post_command(int command) {
  if (command_count == kCommandQueueSize) return;  // a full queue drops it
  // With head 14 and 3 commands waiting, the new one goes to slot (14 + 3) % 16 = 1.
  command_queue[(command_head + command_count) % kCommandQueueSize] = command;
  ++command_count;
}

void message_loop() {
  // Takes one command per pass and looks at quit_flag and the interrupt before each; commands
  // still queued at the end are dropped. It waits only when the queue is empty, so a command
  // posted while another was handled needs no further event.
  while (!quit_flag) {
    if (interrupt_requested()) {
      quit_flag = 1;
      break;
    }
    int command;
    if (take_command(&command)) {
      main_window_command(command);
      continue;
    }
    ops->wait_events();
  }
}

void show_test_panel() {
  set_main_title(panel_title(*program->frame));
  PanelContent* panel = dialog_begin(kPanelSlot, program->frame->panel_template);
  // A fill_panel that returns 0 wants no panel, and one already open is removed. Without the hook
  // the panel appears with its lists empty.
  int show = program->fill_panel ? program->fill_panel(panel) : 1;
  if (show) {
    dialog_show(kPanelSlot);
  } else {
    dialog_remove(kPanelSlot);
    ops->pump_events();
    check_interrupt();
  }
}

// Wipes the slot's record and hands it out for filling; the window keeps its old content until
// dialog_show.
PanelContent* dialog_begin(int slot, const PanelTemplate* layout) {
  PanelContent* content = &dialog_contents[slot];
  panel_begin(content, layout);
  return content;
}

void dialog_show(int slot) {
  ops->show_dialog(slot, dialog_contents[slot]);
  (slot == kPanelSlot ? panel_window : running_log_window) = 1;
  // Lets the frame handle events during a run, when the message loop is blocked. The interrupt
  // check after it may end the process, so dialog_show does not always return.
  ops->pump_events();
  check_interrupt();
}

void dialog_remove(int slot) {
  int& open = slot == kPanelSlot ? panel_window : running_log_window;
  if (!open) return;
  ops->remove_dialog(slot);
  open = 0;
}

void set_main_title(const char* title) { ops->set_title(title); }

void warning_message(const char* text, const char* caption) {
  ops->message_box(text, caption, kMessageWarning);
}

int ask_yes_no(const char* text, const char* caption) {
  // Any answer other than yes counts as no.
  return ops->message_box(text, caption, kMessageQuestion) == kAnswerYes ? kAnswerYes
                                                                         : kAnswerNo;
}

// name is both the proposal and the result; it is left unchanged when 0 is returned.
int choose_save_file(char* name, size_t size) {
  // A name with a directory part proposes itself in that directory.
  char directory[4096];
  const char* proposed = name;
  const char* slash = std::strrchr(name, '/');
  if (slash) {
    // "/tmp/a.txt" gives "/tmp". For "/a.txt" the slash itself is kept, since cutting before it
    // would leave an empty directory.
    std::snprintf(directory, sizeof directory, "%.*s",
                  static_cast<int>(slash == name ? 1 : slash - name), name);
    proposed = slash + 1;
  } else {
    std::snprintf(directory, sizeof directory, "%s", startup_directory);
  }
  char chosen[4096];
  if (!ops->choose_save_file(proposed, directory, chosen, sizeof chosen)) return 0;
  // Refused rather than cut, as a shortened name would be a different file. A length equal to size
  // is too long too: the terminating zero needs a place.
  if (std::strlen(chosen) >= size) {
    warning_message("The file name is too long", "Save Results");
    return 0;
  }
  std::snprintf(name, size, "%s", chosen);
  return 1;
}

void restore_startup_directory() {
  if (startup_directory[0]) set_current_directory(startup_directory);
}

int escape_key_state() {
  // Events are handled first, so that a key press still waiting can set the latch before it is
  // read.
  ops->pump_events();
  return (escape_latched || ops->escape_down()) ? 1 : 0;
}

int cancel_requested() {
  return interrupt_requested() || escape_key_state() != escape_reference;
}

int run_active() { return shell_busy; }

const char* shell_program_name() {
  return name_of_program[0] ? name_of_program : (program ? program->frame->name : "");
}

void error_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  message_line(stderr, shell_program_name(), format, args);
  va_end(args);
}

void note_escape_pressed() { escape_latched = 1; }

void panel_control_event(int slot, int control_id, int notification) {
  if (slot != kPanelSlot) return;  // the running log has no commands
  const PanelTemplate* layout = dialog_contents[slot].layout;
  const TemplateControl* control = layout ? template_control(layout, control_id) : nullptr;
  // The command is posted, not carried out here: this may be called while events are being pumped
  // inside a run, and the command then waits for the message loop.
  if (notification == 0 && control && control->kind == kPushButton && control->command)
    post_command(control->command);
  if (program->panel_command) program->panel_command(control_id, notification);
}

// Ends a blocked run on Ctrl-C unless its driver stops by itself; when no
// run is active the message loop ends the program.
void check_interrupt() {
  if (!interrupt_requested() || !shell_busy || program->has_cancellation_point) return;
  end_for_interrupt();
}
