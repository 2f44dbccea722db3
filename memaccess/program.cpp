// hopscan's plug into the frame.
#include "memaccess/program.h"

#include "memaccess/frame.h"
#include "memaccess/memtest.h"
#include "memaccess/panels.h"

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
