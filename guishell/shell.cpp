// The frame's logic: options, start-up sequences, command dispatch, the
// message loop and the services the drivers call.  Windows are made only
// through the FrameOps record in use.
#include "guishell/shell.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/directory.h"
#include "platform/interrupt.h"
#include "platform/results_file.h"
#include "platform/threads.h"
#include "platform/version.h"
#include "sysident/system_report.h"

const ProgramFrame program_frames[3] = {
    {kHopscan, "hopscan", " Hopscan Memory Test",
     " Vandrel's 32 bit Eight Thread Serial/Random MemorySpeed Test",
     " Vandrel's 64 bit Eight Thread Serial/Random Memory Speed Test", 640, 480,
     5, "AD",
     "  A        run all tests at start-up (results appended to Hoplog.txt), then exit\n"
     "  D        add the runtime tables to the results file Hoplog.txt\n",
     &hopscan_test_panel, &hopscan_about_box, 2,
     {{"  &Options", 3,
       {{kCommandRun, "&Run All Tests..."},
        {kCommandDisplay, "&Display Results..."},
        {kCommandExit, "&Exit..."}}},
      {"  &Help", 1, {{kCommandAbout, "&About The Test..."}}}},
     kStartupTestWithAutoRun},
    {kStrider, "strider", " Vandrel's MP Bus Speed Program ",
     " Vandrel's 32 bit Multi-Thread Bus Speed Test",
     " Vandrel's 64 bit Multi-Thread Bus Speed Test", 700, 480, 13, "ADLMPST",
     "  A        run the tests at start-up, then exit\n"
     "  D        add each thread's milliseconds to the results file\n"
     "  L name   results file (default Strider.txt)\n"
     "  M n      minimum time of a calibrated call, n milliseconds (default 50)\n"
     "  P n      repeats of the calibrated call in each thread (default 10)\n"
     "  S n      number of buffer sizes, 1 to 8 (default 8)\n"
     "  T n      number of thread sets, 1 to 5 (default 5)\n",
     &strider_test_panel, &strider_about_box, 2,
     {{"  &Options", 2,
       {{kCommandRun, "&Run Tests..."}, {kCommandExit, "&Exit..."}}},
      {"  &About", 1, {{kCommandAbout, "&About The Program..."}}}},
     kStartupTestWithAutoRun},
    {kAddspeed, "addspeed", " Vandrel's Addspeed Program ",
     " Vandrel's Multi-Thread Addspeed and Speed Test",
     " Vandrel's Multi-Thread Addspeed and Speed Test", 640, 480, 9, "AL",
     "  A        save the results of the start-up run, then exit\n"
     "  L name   results file (default DUZIdid.txt)\n",
     &addspeed_test_panel, &addspeed_about_box, 2,
     {{"  &Options", 3,
       {{kCommandRun, "&Run Tests..."},
        {kCommandSave, "&Save Results..."},
        {kCommandExit, "&Exit..."}}},
      {"  &Help", 1, {{kCommandAbout, "&About The Program..."}}}},
     kStartupTestAlways},
};

const char* panel_title(const ProgramFrame& frame) {
#if SUITE_BITS == 32
  return frame.panel_title_32;
#else
  return frame.panel_title_64;
#endif
}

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
int escape_reference = 0;

namespace {

const ProgramHooks* program = nullptr;
const FrameOps* ops = &headless_frame;
int shell_busy = 0;  // 1 while a run blocks the message loop
char name_of_program[64] = "";
int escape_latched = 0;

PanelContent dialog_contents[kDialogSlots];

constexpr int kCommandQueueSize = 16;
int command_queue[kCommandQueueSize];
int command_head = 0;
int command_count = 0;

constexpr int kMaxTokens = 13;

// A decimal integer at the start of text, clamped to the int range;
// 0 when text does not start with one.
int read_decimal(const char* text, int* value) {
  char* end = nullptr;
  long long n = std::strtoll(text, &end, 10);
  if (end == text) return 0;
  if (n > INT_MAX) n = INT_MAX;
  if (n < INT_MIN) n = INT_MIN;
  *value = static_cast<int>(n);
  return 1;
}

// Copies text into out (cut to fit), upper-cased as the options are read.
void copy_upper_case(const char* text, char* out, size_t size) {
  std::snprintf(out, size, "%s", text);
  for (char* p = out; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

void copy_upper_case_string(const char* text, std::string* out) {
  out->assign(text);
  for (char& c : *out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

int clamp(int value, int low, int high) {
  return value < low ? low : (value > high ? high : value);
}

int take_command(int* command) {
  if (command_count == 0) return 0;
  *command = command_queue[command_head];
  command_head = (command_head + 1) % kCommandQueueSize;
  --command_count;
  return 1;
}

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
  escape_latched = 0;
  shell_busy = 1;
  int completed = program->run ? program->run() : 0;
  shell_busy = 0;
  if (!completed) exit_status = kExitRunFailed;
  return completed;
}

[[noreturn]] void end_for_interrupt() {
  results_file_close_all();
  if (program && program->interrupt_cleanup) program->interrupt_cleanup();
  error_message("interrupted");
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
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The start-up test of the program (after the first event was handled).
void startup_test() {
  switch (program->frame->kind) {
    case kHopscan:
      if (!auto_run) return;
      run_driver();
      quit_flag = 1;
      return;
    case kStrider:
      if (!auto_run) return;
      if (run_driver() == 1 && quit_flag == 0) dialog_remove(kPanelSlot);
      quit_flag = 1;
      return;
    case kAddspeed:
      if (run_driver() == 0)
        quit_flag = 1;
      else
        show_test_panel();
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

namespace {

// Why a word was ignored, in the order the warning names them.
enum IgnoreReason {
  kIgnoreNone = 0,
  kIgnoreUnknown,     // its letter is not one of the program's options
  kIgnoreMalformed,   // a value letter with more after it (S1)
  kIgnoreNoValue,     // a value letter as the last word
  kIgnoreNotNumber,   // its value word is not a decimal number (with it)
  kIgnorePastLimit,   // after the program's token limit
  kIgnoreCutOff,      // beyond the 1023 characters of the line
};

int is_delimiter(char c) { return c == ' ' || c == ','; }

// Appends one group of ignored words; words of the same reason that follow
// one another share one reason text.
void note_ignored(OptionReport* report, int* last_reason, IgnoreReason reason,
                  const std::string& words, int token_limit) {
  if (!report) return;
  std::string& text = report->ignored;
  const int mergeable =
      reason == kIgnoreUnknown || reason == kIgnorePastLimit || reason == kIgnoreCutOff;
  std::string why;
  switch (reason) {
    case kIgnoreUnknown: why = "no such option"; break;
    case kIgnoreMalformed: why = "its value goes in the next word"; break;
    case kIgnoreNoValue: why = "no value after it"; break;
    case kIgnoreNotNumber: why = "not a number"; break;
    case kIgnorePastLimit: why = "after the first " + std::to_string(token_limit) + " words"; break;
    case kIgnoreCutOff: why = "beyond 1023 characters"; break;
    case kIgnoreNone: return;
  }
  const std::string tail = " (" + why + ")";
  if (mergeable && *last_reason == reason && text.size() >= tail.size()) {
    text.insert(text.size() - tail.size(), " " + words);
    return;
  }
  if (!text.empty()) text += ", ";
  text += words + tail;
  *last_reason = reason;
}

}  // namespace

void parse_command_line(const char* command_line, const ProgramFrame& frame,
                        const OptionTargets& targets, OptionReport* report) {
  if (report) *report = OptionReport{};
  char line[kCommandLineSize];
  copy_upper_case(command_line, line, sizeof line);

  char tokens[kMaxTokens][kTokenSize];
  size_t lengths[kMaxTokens];
  int limit = frame.token_limit < kMaxTokens ? frame.token_limit : kMaxTokens;
  int count = 0;
  std::string past_limit;
  char* save = nullptr;
  for (char* token = strtok_r(line, " ,", &save); token; token = strtok_r(nullptr, " ,", &save)) {
    if (count == limit) {
      past_limit += (past_limit.empty() ? "" : " ") + std::string(token);
      continue;
    }
    lengths[count] = std::strlen(token);
    std::snprintf(tokens[count++], kTokenSize, "%s", token);
  }

  // reason[i]: why token i changed nothing; a value that was read counts.
  int reason[kMaxTokens] = {};
  int used_as_value[kMaxTokens] = {};
  for (int i = 0; i < count; ++i) {
    char letter = tokens[i][0];
    if (!std::strchr(frame.option_letters, letter)) {
      if (!used_as_value[i]) reason[i] = kIgnoreUnknown;
      continue;
    }
    // A value comes from the next token, which is then examined in its turn.
    const char* value = i + 1 < count ? tokens[i + 1] : nullptr;
    const int takes_value = letter != 'A' && letter != 'D';
    // A word that served as a value counted, whatever its letter does.
    if (takes_value && !used_as_value[i] && tokens[i][1] != '\0')
      reason[i] = kIgnoreMalformed;
    else if (takes_value && !used_as_value[i] && !value)
      reason[i] = kIgnoreNoValue;
    int n = 0;
    int read = 1;
    switch (letter) {
      case 'A':
        auto_run = 1;
        break;
      case 'D':
        if (targets.detail) *targets.detail = 1;
        break;
      case 'L':
        if (value && targets.log_name && targets.log_name_size > 0) {
          if (lengths[i + 1] >= targets.log_name_size || lengths[i + 1] >= kTokenSize) {
            // A cut name would be a different file: refused instead.
            if (report) {
              report->name_too_long = 1;
              report->name_length = lengths[i + 1];
            }
          } else {
            std::snprintf(targets.log_name, targets.log_name_size, "%s", value);
          }
        }
        break;
      case 'M':
        read = value && read_decimal(value, &n);
        if (read && targets.min_time) *targets.min_time = (n < 1 ? 1 : n) * 0.001;
        break;
      case 'P':
        if (value && targets.repeat_count) {
          read = read_decimal(value, &n);
          if (read) *targets.repeat_count = n;
          if (*targets.repeat_count < 1) *targets.repeat_count = 1;
        }
        break;
      case 'S':
        read = value && read_decimal(value, &n);
        if (read && targets.size_count) *targets.size_count = clamp(n, 1, 8);
        break;
      case 'T':
        read = value && read_decimal(value, &n);
        if (read && targets.set_count) *targets.set_count = clamp(n, 1, 5);
        break;
      default:
        break;
    }
    if (!takes_value || !value) continue;
    if (read)
      used_as_value[i + 1] = 1;
    else if (reason[i] == kIgnoreNone && !used_as_value[i])
      reason[i] = kIgnoreNotNumber;
  }
  if (!report) return;

  int last_reason = kIgnoreNone;
  for (int i = 0; i < count; ++i) {
    if (reason[i] == kIgnoreNone) continue;
    // A value word that is not a number is named with its letter.
    if (reason[i] == kIgnoreNotNumber) {
      note_ignored(report, &last_reason, kIgnoreNotNumber,
                   std::string(tokens[i]) + " " + tokens[i + 1], limit);
      if (reason[i + 1] == kIgnoreUnknown) reason[i + 1] = kIgnoreNone;
      continue;
    }
    note_ignored(report, &last_reason, static_cast<IgnoreReason>(reason[i]), tokens[i], limit);
  }
  if (!past_limit.empty()) note_ignored(report, &last_reason, kIgnorePastLimit, past_limit, limit);

  // Words beyond the line limit; a word the limit cuts is named whole.
  const size_t full = std::strlen(command_line);
  const size_t kept = kCommandLineSize - 1;
  if (full > kept) {
    size_t from = kept;
    while (from > 0 && !is_delimiter(command_line[from - 1]) && !is_delimiter(command_line[from]))
      --from;
    std::string rest;
    copy_upper_case_string(command_line + from, &rest);
    std::string words;
    for (size_t at = 0; at < rest.size();) {
      while (at < rest.size() && is_delimiter(rest[at])) ++at;
      size_t stop = at;
      while (stop < rest.size() && !is_delimiter(rest[stop])) ++stop;
      if (stop > at) words += (words.empty() ? "" : " ") + rest.substr(at, stop - at);
      at = stop;
    }
    if (!words.empty()) note_ignored(report, &last_reason, kIgnoreCutOff, words, limit);
  }
}

std::string option_warning(const char* program_name, const OptionReport& report) {
  if (report.ignored.empty()) return "";
  return std::string(program_name) + ": ignored option words: " + report.ignored + "\n";
}

std::string name_too_long_message(const char* program_name, const OptionReport& report,
                                  size_t name_size) {
  const size_t fits = (name_size < kTokenSize ? name_size : kTokenSize) - 1;
  return std::string(program_name) + ": the results file name after L has " +
         std::to_string(report.name_length) + " characters, at most " + std::to_string(fits) +
         " fit; nothing was run\n";
}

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
               program_name, frame.option_help);
}

int gui_init(const char* command_line) {
  const ProgramFrame& frame = *program->frame;
  if (!ops->create_main_window(frame, frame.creation_title)) return 0;
  copy_upper_case(command_line, command_line_text, sizeof command_line_text);
  identify_system();
  OptionReport report;
  parse_command_line(command_line, frame, program->options, &report);
  std::fputs(option_warning(shell_program_name(), report).c_str(), stderr);
  if (report.name_too_long) {
    std::fputs(name_too_long_message(shell_program_name(), report,
                                     program->options.log_name_size).c_str(),
               stderr);
    return -2;
  }
  if (ops->headless && !auto_run) return -1;
  if (frame.kind == kHopscan) {
    escape_reference = escape_key_state();
    set_main_title(panel_title(frame));
  }
  if (frame.kind == kAddspeed) current_directory(startup_directory, sizeof startup_directory);
  ops->show_main_window();
  if (frame.kind != kHopscan || !auto_run) show_test_panel();
  return 1;
}

int WinMain(const ProgramHooks& hooks, const FrameOps* frame_ops, int argc,
            char** argv) {
  reset_shell_state(hooks, frame_ops);
  const char* name = argc > 0 ? base_name(argv[0]) : hooks.frame->name;
  std::snprintf(name_of_program, sizeof name_of_program, "%s", name);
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
  ops->pump_events();  // the main window's first events
  startup_test();
  message_loop();
  if (interrupt_requested()) {
    error_message("interrupted");
    exit_status = interrupt_exit_status();
  }
  return exit_status;
}

void main_window_command(int command) {
  ProgramKind kind = program->frame->kind;
  if (command == kCommandWindowClosed) {
    // Closing the window ends the program as Exit does (addspeed asks to
    // save unsaved results first).
    if (kind == kAddspeed && program->exit_with_save_prompt)
      program->exit_with_save_prompt();
    else
      quit_flag = 1;
    return;
  }
  if (!program_has_command(*program->frame, command)) return;
  switch (command) {
    case kCommandAbout:
      ops->about_box(*program->frame->about_box);
      break;
    case kCommandExit:
      if (kind == kAddspeed && program->exit_with_save_prompt)
        program->exit_with_save_prompt();
      else
        quit_flag = 1;
      break;
    case kCommandDisplay:
      show_test_panel();
      break;
    case kCommandRun:
      if (kind == kHopscan) {
        if (program->run_in_progress) *program->run_in_progress = 1;
        show_test_panel();
        run_driver();
      } else {
        if (run_driver() == 0) quit_flag = 1;
        show_test_panel();
      }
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
  command_queue[(command_head + command_count) % kCommandQueueSize] = command;
  ++command_count;
}

void message_loop() {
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
  int show = program->fill_panel ? program->fill_panel(panel) : 1;
  if (show) {
    dialog_show(kPanelSlot);
  } else {
    dialog_remove(kPanelSlot);
    ops->pump_events();
    check_interrupt();
  }
}

PanelContent* dialog_begin(int slot, const PanelTemplate* layout) {
  PanelContent* content = &dialog_contents[slot];
  panel_begin(content, layout);
  return content;
}

void dialog_show(int slot) {
  ops->show_dialog(slot, dialog_contents[slot]);
  (slot == kPanelSlot ? panel_window : running_log_window) = 1;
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
  return ops->message_box(text, caption, kMessageQuestion) == kAnswerYes ? kAnswerYes
                                                                         : kAnswerNo;
}

int choose_save_file(char* name, size_t size) {
  // A name with a directory part proposes itself in that directory.
  char directory[4096];
  const char* proposed = name;
  const char* slash = std::strrchr(name, '/');
  if (slash) {
    std::snprintf(directory, sizeof directory, "%.*s",
                  static_cast<int>(slash == name ? 1 : slash - name), name);
    proposed = slash + 1;
  } else {
    std::snprintf(directory, sizeof directory, "%s", startup_directory);
  }
  char chosen[4096];
  if (!ops->choose_save_file(proposed, directory, chosen, sizeof chosen)) return 0;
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
