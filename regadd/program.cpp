// The register-add program's record for the frame, and its commands: the
// results panel, saving the results block and exit.
#include "regadd/program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/contention.h"
#include "platform/results_file.h"

#include "regadd/driver.h"
#include "regadd/frame.h"
#include "regadd/report.h"

const ProgramHooks addspeed_program = {
    &addspeed_frame,
    run_register_tests,
    fill_results_panel,
    refresh_on_panel_event,
    {nullptr, log_file_name, sizeof log_file_name, nullptr, nullptr, nullptr, nullptr},
    nullptr,
    exit_offering_save,
    save_with_dialog,
    append_results_block,
    0,  // no cancellation point: Ctrl-C ends the program at the next panel refresh
    nullptr,
    7,  // seven workers beside the main thread, which measures too
};

int fill_results_panel(PanelContent* panel) {
  ListContent* list = panel_list(panel, kResultsListId);
  if (list)
    fill_results_list(list, system_report, test_stage, register_add_results,
                      system_report.has_sse ? 1 : 0);
  return 1;
}

void refresh_on_panel_event(int, int notification) {
  // The shell has already posted a button's command; every button press
  // and every selection change replaces the panel with a fresh copy.
  if (notification == 0 || notification == 1) show_test_panel();
}

int choose_log_file() { return choose_save_file(log_file_name, sizeof log_file_name); }

int append_results_block() {
  // The whole block is built first and appended in one write, so a failed
  // write can be taken back and the file keeps what it held before.
  char* block = nullptr;
  size_t block_size = 0;
  FILE* memory = open_memstream(&block, &block_size);
  if (!memory) {
    warning_message("Cannot allocate memory", log_file_name);
    return 0;
  }
  write_log_block(memory, system_report, register_add_results, system_report.has_sse ? 1 : 0,
                  run_started_text);
  std::fclose(memory);

  ResultsFile log;
  if (!results_file_open(log, log_file_name)) {
    std::free(block);
    error_message("Cannot open %s: %s", log_file_name, std::strerror(log.error));
    warning_message("Cannot open log file", log_file_name);
    return 0;
  }
  std::fwrite(block, 1, block_size, log.file);
  std::free(block);
  if (!results_file_close(log)) {
    error_message("Cannot write %s: %s", log_file_name, std::strerror(log.error));
    warning_message("Cannot write log file", log_file_name);
    return 0;
  }
  contention_save(log_file_name);
  results_saved = 1;
  return 1;
}

void save_with_dialog() {
  dialog_remove(kPanelSlot);
  if (choose_log_file()) {
    append_results_block();
    restore_startup_directory();
  }
  show_test_panel();
}

void exit_offering_save() {
  if (!results_saved &&
      ask_yes_no("Save last results ?", "Last Results Not Saved") == kAnswerYes &&
      choose_log_file()) {
    append_results_block();
    restore_startup_directory();
  }
  quit_flag = 1;
}
