// The register-add program's record for the frame: driver, panel, options
// and the save and exit commands.
#include "regadd/program.h"

#include "regadd/driver.h"
#include "regadd/report.h"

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
    0,  // no cancellation point: Ctrl-C ends the program at the next panel refresh
    nullptr,
    7,  // seven workers beside the main thread, which measures too
};
