// strider: how fast data streams from the caches and from RAM, by read
// stride (Strider.txt).
#pragma once
#include "suite/description.h"

namespace suite {

// The modes in the order the driver runs them and the results file's
// columns show them; the kernels (streamread/kernels.cpp) follow this order.
inline constexpr TestDescription kStriderTests[] = {
    {.name = "Inc32wds", .unit = kUnitMBs, .panel = " Inc32w"},
    {.name = "Inc16wds", .unit = kUnitMBs, .panel = " Inc16w"},
    {.name = "Inc8wds", .unit = kUnitMBs, .panel = " Inc 8w"},
    {.name = "Inc4wds", .unit = kUnitMBs, .panel = " Inc 4w"},
    {.name = "Inc2wds", .unit = kUnitMBs, .panel = " Inc 2w"},
    {.name = "ReadAll", .unit = kUnitMBs, .panel = " Inc 1w"},
    {.name = "128bSSE2", .unit = kUnitMBs, .panel = "  SSE2", .needs = "SSE2"},
};
// No strider test has ms as its main unit; it is listed for the per-thread milliseconds that
// option D adds.
inline constexpr const char* kStriderUnits[] = {kUnitMBs, kUnitMs};
// Buffer sizes per thread (6 KB to 131070 KB).
inline constexpr SizeDescription kStriderSizes[] = {
    {6144, "6 KB"},         {24576, "24 KB"},     {98304, "96 KB"},          {393216, "384 KB"},
    {786432, "768 KB"},     {1572864, "1536 KB"}, {16773120, "16380 KB"},   {134215680, "131070 KB"},
};
// One entry per thread set, in order. The length is also the upper limit and default of option T,
// so adding a count here extends both.
inline constexpr int kStriderThreads[] = {1, 2, 4, 6, 8};
// The numbers after the help text are low, high and default. S and T take high and default from
// their arrays, giving 8 and 5, and the shell completion lists their values from the same bounds.
// M and P have only a lower limit of 1, so completion offers no numbers for them. An option letter
// must be unique within the array, as find_option returns the first match.
inline constexpr OptionDescription kStriderOptions[] = {
    {'A', OptionTarget::auto_run, nullptr, "run the tests at start-up, then exit"},
    {'D', OptionTarget::detail, nullptr, "add each thread's milliseconds to the results file"},
    {'L', OptionTarget::log_name, "name", "results file"},
    {'M', OptionTarget::min_time_ms, "n", "minimum time of a calibrated call, n milliseconds", 1, kUnbounded,
     50},
    {'P', OptionTarget::repeat_count, "n", "repeats of the calibrated call in each thread", 1, kUnbounded, 10},
    {'S', OptionTarget::size_count, "n", "number of buffer sizes", 1, static_cast<int>(std::size(kStriderSizes)),
     static_cast<int>(std::size(kStriderSizes))},
    {'T', OptionTarget::set_count, "n", "number of thread sets", 1, static_cast<int>(std::size(kStriderThreads)),
     static_cast<int>(std::size(kStriderThreads))},
};

// The spans refer to the arrays above without copying them, which works because those have static
// storage. title is printed by write_log_header and also serves to recognise a block's title line,
// so a new wording no longer matches blocks already in a results file. headline_test must stay
// equal to the ReadAll entry's name. SUITE_WHOLE_NOTE is joined to the caption as a string literal
// and brings its own leading blank.
inline constexpr ProgramDescription strider = {
    .name = "strider",
    .builds = 1,
    .results_file = "Strider.txt",
    .title = "MP Bus Speed Test",
    .title_also = nullptr,
    .leading_blanks = 2,
    .caption =
        "How fast data streams from the caches and from RAM: every thread reads its own buffer (6 KB to "
        "131070 KB per thread) with one load per 32, 16, 8, 4 or 2 words, every word (ReadAll) or as 128-bit "
        "SSE2 data, in MB/s of the bytes actually loaded (1 MB = 1,000,000 bytes; all threads' bytes over the "
        "slowest thread's time). Rows in ms are each thread's milliseconds of the last set." SUITE_WHOLE_NOTE,
    .tests = kStriderTests,
    .units = kStriderUnits,
    .sizes = kStriderSizes,
    .threads = kStriderThreads,
    .options = kStriderOptions,
    .headline = Headline::by_size,
    .headline_test = "ReadAll",
    .headline_unit = kUnitMBs,
    .plot = Plot::size_panels,
    .plot_columns = 2,
    .plot_xlabel = "buffer size",
    .stated_seconds = {240, 240},
};

}  // namespace suite
