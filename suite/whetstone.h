// whetstone: the eight Whetstone loops in single precision by 1 to 8
// threads (Whets.txt).
#pragma once
#include "suite/description.h"

namespace suite {

// The summary row's columns, each under a heading of two lines (printed
// 7 wide; the loop numbers 1 to 3 stand one place left of their columns);
// the thread rows show the eight loop columns (from "MFLOPS 1" on).
inline constexpr TestDescription kWhetstoneTests[] = {
    {.name = "Gmean MFLOPS", .unit = kUnitMflops, .column = "MFLOPS", .column2 = "Gmean"},
    {.name = "Vax MIPS", .unit = kUnitMips, .column = "Vax", .column2 = "MIPS"},
    {.name = "MWIPS", .unit = kUnitMwips, .column = "MWIPS", .column2 = ""},
    {.name = "MFLOPS 1", .unit = kUnitMflops, .column = "MFLOPS", .column2 = "1 "},
    {.name = "MFLOPS 2", .unit = kUnitMflops, .column = "MFLOPS", .column2 = "2 "},
    {.name = "MFLOPS 3", .unit = kUnitMflops, .column = "MFLOPS", .column2 = "3 "},
    {.name = "Cos MOPS", .unit = kUnitMops, .column = "Cos", .column2 = "MOPS"},
    {.name = "Exp MOPS", .unit = kUnitMops, .column = "Exp", .column2 = "MOPS"},
    {.name = "Fixpt MOPS", .unit = kUnitMops, .column = "Fixpt", .column2 = "MOPS"},
    {.name = "If MOPS", .unit = kUnitMops, .column = "If", .column2 = "MOPS"},
    {.name = "Equal MOPS", .unit = kUnitMops, .column = "Equal", .column2 = "MOPS"},
};
inline constexpr int kWhetstoneFirstLoopColumn = 3;  // "MFLOPS 1": the thread rows' first column
inline constexpr const char* kWhetstoneUnits[] = {kUnitMflops, kUnitMips, kUnitMwips, kUnitMops};
inline constexpr int kWhetstoneThreads[] = {1, 2, 4, 6, 8};

inline constexpr ProgramDescription whetstone = {
    .name = "whetstone",
    .builds = 1,
    .results_file = "Whets.txt",
    .title = "Whetstone ",
    .title_also = " Benchmark ",
    .leading_blanks = 0,
    .caption =
        "The eight Whetstone loops in single precision, run by 1, 2, 4, 6 and 8 worker threads at once: MWIPS "
        "(millions of Whetstone instructions per second), Vax MIPS, MFLOPS of loops 1 to 3 and their geometric "
        "mean, and MOPS of the cos, exp, fixed-point, if and assignment loops." SUITE_WHOLE_NOTE,
    .tests = kWhetstoneTests,
    .units = kWhetstoneUnits,
    .sizes = {},
    .threads = kWhetstoneThreads,
    .options = {},
    .headline = Headline::single,
    .headline_test = "MWIPS",
    .headline_unit = kUnitMwips,
    .plot = Plot::by_threads,
    .plot_columns = 1,
    .plot_xlabel = "",
    .stated_seconds = {150, 180},
};

}  // namespace suite
