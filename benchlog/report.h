// Report sections that read a comparison or a run at a glance: the verdict,
// the comparison with machine-named columns, charts and bars.
#pragma once
#include <string>
#include <vector>

#include "benchlog/compare.h"
#include "benchlog/report_model.h"

namespace benchlog {

// Short names for the compared inputs: the last part of each path where
// those are all different, else the labels as they are.
std::vector<std::string> column_names(const std::vector<std::string>& labels);

// The verdict sentences as a section (names as column_names gives them).
std::string html_verdict(const CompareTable& t, const std::vector<std::string>& names);
// The comparison section: machines, geometric-mean bars, MB/s curves, and
// every figure's medians and ratios; after page, the page so far (a
// large section is written in place, not copied behind it).
std::string html_comparison(const HtmlCompare& m, const std::vector<std::string>& names, std::string page = {});
// The room html_comparison reserves for its tables (a caller adding more
// behind them reserves that too, so that the page is not copied to grow).
size_t comparison_room(const CompareTable& t);

// The headline figures of the shown blocks' groups as a table of numbers
// (1 thread, most threads, their ratio, runs, spread), rows linking to the
// program sections.
std::string html_headline_table(const Report& r);
// Per program with kTimeChartRuns runs or more of one machine, its chart
// against time (empty when none has).
std::string html_time_charts(const Report& r);
// The settings of every suite run, one row each.
std::string html_run_settings(const std::vector<RunSettings>& runs);
// A program's plot panels as charts (one per test: MB/s against size, a
// curve per thread count; Whetstone's MWIPS against threads), each naming
// the block (file as shown, and line); empty for a program without them.
std::string html_program_charts(const Block& b, const std::string& file);
// dir/runs.jsonl, one entry per line; without it dir/run.json.
std::vector<RunSettings> read_run_history(const std::string& dir);

}  // namespace benchlog
