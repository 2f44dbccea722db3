// sysreport: the machine description the suite detects; no results file.
#pragma once
#include "suite/description.h"

namespace suite {

// Gives the program an entry with empty tests, units, sizes, threads and options, zero builds and
// no headline, so code that walks these lists finds nothing to run or plot for it.
inline constexpr ProgramDescription sysreport = {
    .name = "sysreport",
    .builds = 0,
    .results_file = nullptr,
    .title = nullptr,
    .title_also = nullptr,
    .leading_blanks = 0,
    .caption = "The machine description the suite detects.",
    .tests = {},
    .units = {},
    .sizes = {},
    .threads = {},
    .options = {},
    .headline = Headline::none,
    .headline_test = nullptr,
    .headline_unit = nullptr,
    .plot = Plot::scenario_bars,
    .plot_columns = 1,
    .plot_xlabel = "",
    .stated_seconds = {1, 0},
};

}  // namespace suite
