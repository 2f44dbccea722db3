// addspeed: additions with every operand in a register, alone and in
// scenarios of 2 to 8 threads (DUZIdid.txt).
#pragma once
#include "suite/description.h"

namespace suite {

// The floating-point test is SSE, or Float (x87) without SSE; then the
// integer test.
inline constexpr TestDescription kAddspeedTests[] = {
    {.name = "SSE", .unit = kUnitMflops, .needs = "SSE"},
    {.name = "Float", .unit = kUnitMflops},
    {.name = "Integer", .unit = kUnitMips},
};
inline constexpr const char* kAddspeedUnits[] = {kUnitMflops, kUnitMips};
// The tests alone (1), then the scenarios.
inline constexpr int kAddspeedThreads[] = {1, 2, 4, 6, 8};
inline constexpr int kAddspeedPasses = 3;
inline constexpr OptionDescription kAddspeedOptions[] = {
    {'A', OptionTarget::auto_run, nullptr, "save the results of the start-up run, then exit"},
    {'L', OptionTarget::log_name, "name", "results file"},
};

inline constexpr ProgramDescription addspeed = {
    .name = "addspeed",
    .builds = 1,
    .results_file = "DUZIdid.txt",
    .title = "Addspeed ",
    .title_also = nullptr,
    .leading_blanks = 2,
    .caption =
        "Additions per second with every operand in a register: the floating-point (SSE, or x87 Float) and "
        "the integer kernel alone, then in scenarios of 2, 4, 6 and 8 threads, in MFLOPS and MIPS, three "
        "passes each. Thread \"all\" is a scenario's total; thread k is the k-th thread of the scenario.",
    .tests = kAddspeedTests,
    .units = kAddspeedUnits,
    .sizes = {},
    .threads = kAddspeedThreads,
    .options = kAddspeedOptions,
    .headline = Headline::best_of_passes,
    .headline_test = nullptr,
    .headline_unit = nullptr,
    .plot = Plot::scenario_bars,
    .plot_columns = 1,
    .plot_xlabel = "",
    .stated_seconds = {30, 30},
};

}  // namespace suite
