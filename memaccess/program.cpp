// hopscan's plug into the frame.
#include "memaccess/program.h"

#include "memaccess/memtest.h"
#include "memaccess/panels.h"

namespace {

// The shell's hopscan frame with a usage text that names the results file.
// (program_frames is constant-initialised, so it is complete before this
// copy is made.)
ProgramFrame with_usage_lines(ProgramFrame frame) {
  frame.option_help =
      "  A        run all tests at start-up (results appended to Hoplog.txt), then exit\n"
      "  D        add the runtime tables to the results file Hoplog.txt\n";
  return frame;
}

const ProgramFrame hopscan_frame = with_usage_lines(program_frames[kHopscan]);

}  // namespace

const ProgramHooks hopscan_program = {
    &hopscan_frame,
    memory_test_run,
    fill_test_panel,
    nullptr,
    {&diagnostics_flag, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    &run_in_progress,
    nullptr,
    nullptr,
    nullptr,
    1,  // the driver checks cancel_requested() after every measurement
    nullptr,
};
