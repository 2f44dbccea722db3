// A stand-in program for the frame's process and window tests: the frame
// of hopscan (FIXTURE_KIND 0), strider (1) or addspeed (2) with a small
// driver.
//
// hopscan fixture: a run of 4 rows 300 ms apart, written like strider's
// but flushed row by row, shows its progress in the running log (which is shorter than the test
// panel) instead of the panel.
// strider fixture: a run appends "fixture run", one "row N" per size
// (S, default 8; M milliseconds apart, default 50) and "run complete" to
// the results file (L, default Fixture.txt); it flushes only at the end,
// so an interrupted run shows whether the shell flushed the file; Escape
// pressed during a run cancels it after the current row ("cancelled").
// addspeed fixture: a run goes through three quick stages; saving appends
// "fixture results" to the chosen file (L, default Saved.txt).
#include <cstdio>
#include <cstring>

#include "guishell/shell.h"
#include "memaccess/frame.h"
#include "regadd/frame.h"
#include "streamread/frame.h"
#include "platform/clock.h"
#include "platform/results_file.h"

namespace {

int detail_times = 0;
char log_path[256] = "Fixture.txt";
double min_time = 0.05;
int repeat_count = 10;
int size_count = 8;
int set_count = 5;

int rows_done = 0;
int runs_done = 0;
const char* status_line = " ------ Ready ------";

int strider_run() {
  ResultsFile log;
  if (!results_file_open(log, log_path)) {
    warning_message("Cannot open log file", log_path);
    return 0;
  }
  FILE* file = log.file;
  std::fprintf(file, "fixture run\n");
  rows_done = 0;
  status_line = " ------ Test Running ------";
  show_test_panel();
  for (int row = 1; row <= size_count; ++row) {
    sleep_ms(static_cast<uint32_t>(min_time * 1000));
    rows_done = row;
    std::fprintf(file, "row %d\n", row);
    show_test_panel();
    if (escape_key_state() != escape_reference) {  // Escape cancels, like hopscan
      std::fprintf(file, "cancelled\n");
      results_file_close(log);
      quit_flag = 1;
      return 0;
    }
  }
  ++runs_done;
  status_line = " ------ Test Finished ------";
  std::fprintf(file, "run complete\n");
  results_file_close(log);
  show_test_panel();
  return 1;
}

int strider_fill_panel(PanelContent* panel) {
  ListContent* list = panel_list(panel, 949);
  const int stops[] = {33, 65, 97};
  list_set_tab_stops(list, stops, 3);
  list_add_format(list, " Fixture panel, detail %d, passes %d, sets %d", detail_times,
                  repeat_count, set_count);
  list_add_item(list, "  ");
  if (runs_done > 0 || rows_done > 0) {
    list_add_format(list, " Kbytes%c Row", '\t');
    for (int row = 1; row <= rows_done; ++row)
      list_add_format(list, " %8d%c %8d", row * 6, '\t', row);
  }
  list_add_format(list, " %c %c %c %s", '\t', '\t', '\t', status_line);
  list_select(list, list->item_count - 1);
  return 1;
}

// Like strider's panel: every control event replaces the panel.
void strider_panel_command(int, int notification) {
  if (notification == 0 || notification == 1) show_test_panel();
}

char log_file_name[260] = "Saved.txt";
int results_saved = 0;
int test_stage = -2;

int addspeed_run() {
  results_saved = 0;
  for (test_stage = -1; test_stage <= 1; ++test_stage) {
    show_test_panel();
    sleep_ms(30);
  }
  test_stage = 10;
  ++runs_done;
  show_test_panel();
  return 1;
}

int addspeed_fill_panel(PanelContent* panel) {
  ListContent* list = panel_list(panel, 949);
  const int stops[] = {74, 112, 150, 185};
  list_set_tab_stops(list, stops, 4);
  list_add_format(list, " Fixture results panel, runs %d", runs_done);
  if (test_stage >= -1) list_add_item(list, " ");
  if (test_stage >= 0)
    list_add_format(list, " Register add speed  %c --Pass1--- %c---Pass2--- %c---Pass3--- %c ",
                    '\t', '\t', '\t', '\t');
  if (test_stage >= 1)
    list_add_format(list, " 32 bit Integer MIPS %c%8d %c%8d %c%8d %c%s", '\t', 123, '\t', 4567,
                    '\t', 89012, '\t', "Separate test");
  if (test_stage >= 10) {
    list_add_item(list, " ");
    list_select(list, list_add_item(list, " Test Finished"));
  }
  return 1;
}

int addspeed_write_results_log() {
  FILE* file = std::fopen(log_file_name, "a+");
  if (!file) {
    warning_message("Cannot open log file", log_file_name);
    return 0;
  }
  std::fprintf(file, "fixture results\n");
  std::fclose(file);
  results_saved = 1;
  return 1;
}

void addspeed_save_results() {
  dialog_remove(kPanelSlot);
  if (choose_save_file(log_file_name, sizeof log_file_name)) {
    addspeed_write_results_log();
    restore_startup_directory();
  }
  show_test_panel();
}

void addspeed_exit_with_save_prompt() {
  if (!results_saved &&
      ask_yes_no("Save last results ?", "Last Results Not Saved") == kAnswerYes &&
      choose_save_file(log_file_name, sizeof log_file_name)) {
    addspeed_write_results_log();
    restore_startup_directory();
  }
  quit_flag = 1;
}

void addspeed_panel_command(int control_id, int notification) {
  (void)control_id;
  if (notification == 0 || notification == 1) show_test_panel();
}

int hopscan_in_progress = 0;

int hopscan_run() {
  FILE* file = std::fopen(log_path, "a+");
  if (!file) return 0;
  std::fprintf(file, "fixture run\n");
  for (int row = 1; row <= 4; ++row) {
    PanelContent* log = dialog_begin(kRunningLogSlot, &hopscan_running_log);
    list_add_format(panel_list(log, 849), " Running log, row %d", row);
    dialog_show(kRunningLogSlot);
    sleep_ms(300);
    std::fprintf(file, "row %d\n", row);
    std::fflush(file);  // the window test follows the run in the file
  }
  std::fprintf(file, "run complete\n");
  std::fclose(file);
  ++runs_done;
  hopscan_in_progress = 0;
  show_test_panel();
  return 1;
}

int hopscan_fill_panel(PanelContent* panel) {
  if (hopscan_in_progress) return 0;
  dialog_remove(kRunningLogSlot);
  list_add_format(panel_list(panel, 949), " Fixture test panel, runs %d", runs_done);
  return 1;
}

const ProgramHooks hopscan_fixture = {
    &hopscan_frame, hopscan_run, hopscan_fill_panel, nullptr,
    {&detail_times, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    &hopscan_in_progress, nullptr, nullptr, nullptr, 0, nullptr};

const ProgramHooks strider_fixture = {
    &strider_frame, strider_run, strider_fill_panel, strider_panel_command,
    {&detail_times, log_path, sizeof log_path, &min_time, &repeat_count, &size_count,
     &set_count},
    nullptr, nullptr, nullptr, nullptr, 0, nullptr};

const ProgramHooks addspeed_fixture = {
    &addspeed_frame, addspeed_run, addspeed_fill_panel, addspeed_panel_command,
    {nullptr, log_file_name, sizeof log_file_name, nullptr, nullptr, nullptr, nullptr},
    nullptr, addspeed_exit_with_save_prompt, addspeed_save_results,
    addspeed_write_results_log, 0, nullptr};

}  // namespace

int main(int argc, char** argv) {
#if FIXTURE_KIND == 2
  return shell_main(addspeed_fixture, argc, argv);
#elif FIXTURE_KIND == 0
  return shell_main(hopscan_fixture, argc, argv);
#else
  return shell_main(strider_fixture, argc, argv);
#endif
}
