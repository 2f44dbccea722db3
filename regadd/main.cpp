// addspeed32 / addspeed64: the register-add speed test in the windowed frame.
#include "guishell/shell.h"
#include "regadd/driver.h"
#include "regadd/report.h"

namespace {

const ProgramHooks addspeed_program = {
    &program_frames[kAddspeed],
    run_register_tests,
    fill_results_panel,
    panel_command,
    {nullptr, log_file_name, sizeof log_file_name, nullptr, nullptr, nullptr, nullptr},
    nullptr,
    exit_with_save_prompt,
    save_results,
    write_results_log,
    0,
    nullptr,
};

}  // namespace

int main(int argc, char** argv) { return shell_main(addspeed_program, argc, argv); }
