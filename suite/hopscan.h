// hopscan: serial and random reads and writes of memory by one to eight
// threads (Hoplog.txt).
#pragma once
#include "suite/description.h"

namespace suite {

// The four kinds in run order, then the millisecond tick clock's runtime
// rows of the same kinds (with option D).
inline constexpr TestDescription kHopscanTests[] = {
    {.name = "Serial RD", .unit = kUnitMBs},
    {.name = "Serial RW", .unit = kUnitMBs},
    {.name = "Random RD", .unit = kUnitMBs},
    {.name = "Random RW", .unit = kUnitMBs},
    {.name = "Serial RD timeGetTime", .unit = kUnitMs},
    {.name = "Serial RW timeGetTime", .unit = kUnitMs},
    {.name = "Random RD timeGetTime", .unit = kUnitMs},
    {.name = "Random RW timeGetTime", .unit = kUnitMs},
};
// Splits kHopscanTests in two: entries 0 to 3 are the MB/s kinds, and kind k has its millisecond
// row at k + 4, as Random RD at 2 and 6. A new kind needs an entry in both halves and a new count
// here.
inline constexpr int kHopscanKindCount = 4;
inline constexpr const char* kHopscanUnits[] = {kUnitMBs, kUnitMs};
// Labels use binary units, 12 MB being 12 * 1048576 = 12582912 bytes, while the rates count
// 1,000,000 bytes to the MB. Each label is typed separately, so change it together with its bytes.
inline constexpr SizeDescription kHopscanSizes[] = {
    {6144, "6 KB"},       {24576, "24 KB"},      {98304, "96 KB"},     {393216, "384 KB"},
    {786432, "768 KB"},   {1572864, "1536 KB"},  {12582912, "12 MB"},  {100663296, "96 MB"},
};
inline constexpr int kHopscanThreads[] = {1, 2, 4, 6, 8};
inline constexpr OptionDescription kHopscanOptions[] = {
    {'A', OptionTarget::auto_run, nullptr, "run all tests at start-up (results appended to Hoplog.txt), then exit"},
    {'D', OptionTarget::detail, nullptr, "add the runtime tables to the results file Hoplog.txt"},
};

// Designated initializers must keep the field order of ProgramDescription. headline_test repeats a
// name from kHopscanTests as plain text, so renaming that test means changing it here too.
// stated_seconds gives 1500 for hopscan64 and 1080 for hopscan32.
inline constexpr ProgramDescription hopscan = {
    .name = "hopscan",
    .builds = 1,
    .results_file = "Hoplog.txt",
    .title = "Hopscan ",
    .title_also = nullptr,
    .leading_blanks = 1,
    .caption =
        "How fast one to eight threads read memory (RD), and read and write it (RW), for data areas of 6 KB to "
        "96 MB, walked serially or in pseudo-random order, in MB/s (1 MB = 1,000,000 bytes; the threads' "
        "MB/s added up). Rows in ms are the run time of each measurement (performance counter, and the "
        "millisecond tick clock as timeGetTime)." SUITE_WHOLE_NOTE,
    .tests = kHopscanTests,
    .units = kHopscanUnits,
    .sizes = kHopscanSizes,
    .threads = kHopscanThreads,
    .options = kHopscanOptions,
    .headline = Headline::by_size,
    .headline_test = "Serial RD",
    .headline_unit = kUnitMBs,
    .plot = Plot::size_panels,
    .plot_columns = 2,
    .plot_xlabel = "data size",
    .stated_seconds = {1500, 1080},
};

}  // namespace suite
