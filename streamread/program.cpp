// strider's plug into the frame: driver, panel and option targets.
#include "streamread/program.h"

#include "streamread/driver.h"
#include "streamread/frame.h"
#include "streamread/report.h"

const ProgramHooks strider_program = {
    &strider_frame,
    run_bus_test,
    fill_test_panel,
    test_panel_command,
    {&bus_settings.detail_times, bus_settings.log_path, sizeof bus_settings.log_path,
     &bus_settings.min_time, &bus_settings.repeat_count, &bus_settings.size_count,
     &bus_settings.set_count},
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    1,  // the workers and the driver stop on Ctrl-C or SIGTERM themselves
    nullptr,
};
