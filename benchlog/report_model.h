// The report model: what every writer is given.  The blocks are read once;
// what the writers show of them (the blocks kept per program, the repeated
// runs, the comparison of machines, the change events, how quiet the
// machine was) is computed here, before any writer runs, as plain data.
#pragma once
#include <string>
#include <vector>

#include "benchlog/benchlog.h"
#include "benchlog/changes.h"
#include "benchlog/compare.h"
#include "benchlog/contention.h"
#include "benchlog/group.h"
#include "benchlog/history_chart.h"

namespace benchlog {

// The run settings of one run (results/run.json as tools/run-suite
// writes it): source names the file in the page.
struct RunSettings {
  std::string source;
  std::string json_text;
};

// One group of runs compared with the others: the blocks of one machine in
// one folder.
struct CompareGroup {
  std::string label;   // "results (node1 (AMD EPYC, 15 processors))"
  std::string folder;  // directory part of the files
  std::string brand;
  std::string key;  // history_key of its blocks: its machine's history
  ParseResult part;
};

// The comparison of the groups: benchlog compare's table with one column
// per group (named by its label), the first the baseline.
struct HtmlCompare {
  std::string what = "the blocks of one machine (of one folder where no host is recorded)";  // what a group is
  std::vector<CompareGroup> groups;  // the compared ones, without their blocks
  CompareTable table;
  std::vector<std::string> unmatched;  // labels of groups sharing no figure with the baseline
};

// The directory part of a block's file name ("." for none).
std::string folder_of(const std::string& file);
// "node1 changed on 2026-11-26 (strider64: 14 of 112 figures moved down):
// comparing runs from before and after", for an input named name whose
// history holds the event.
std::string spans_note(const std::string& name, const ChangeEvent& e);

// The groups of r: one per machine history (history_key), in the order first seen.
std::vector<CompareGroup> compare_groups(const ParseResult& r);
// Every other group that shares a figure with the first against it (the
// rest are named in unmatched); fewer than two groups: nothing to compare.
HtmlCompare compare_model(const ParseResult& r, const CompareOptions& opt = CompareOptions{});

// What the writers of one command need kept while the blocks are read.
struct ReportNeeds {
  bool latest = false;         // the latest block per program and build (summary)
  bool most_complete = false;  // the most complete block per program and build (plot)
  bool groups = false;         // the repeated runs' statistics (json, summary)
  bool page = false;           // the blocks of the page, and what the page computes from them
  bool contention = false;     // the marked blocks per program and build
  bool compare = false;        // each input reduced to its figures and compared (benchlog compare)
};
void add_needs(ReportNeeds& to, const ReportNeeds& more);

// The page holds every block while they hold at most kPageFigures figures
// (a results folder of make run holds a few thousand); past that only the
// latest blocks, without the comparison, and it says so, so that memory
// stays bounded.
constexpr size_t kPageFigures = 2000000;

// A program's runs on one machine against time, for a report of a history
// (kTimeChartRuns runs or more): one point per suite run (the runs the
// folder's runs.jsonl dates together; a block of its own otherwise), every
// whole-measurement figure's values at each point, the change events.
constexpr size_t kTimeChartRuns = 8;
struct TimeChart {
  size_t group = 0;  // in Report::grouping
  // Its name ("strider64"), points, figures and events; first: the latest
  // event's largest move, else the headline.
  HistoryChart chart;
};

// A group's latest change event: indices into Report::changes and its events.
struct GroupEvent {
  int machine = -1, event = -1;
};

struct Report {
  // What reading found: the problems (printed as they came), the files
  // that gave nothing, the blocks read.
  std::vector<Diagnostic> errors;
  std::vector<std::string> failed_files;
  bool failed = false;
  size_t blocks = 0;
  size_t out_of_range = 0;         // blocks a date range left out
  std::string since, until;        // the range (empty: none)
  std::vector<std::string> paths;  // the inputs as given
  std::vector<std::string> dirs;   // those that are folders (their run.json is shown)
  // Kept as the blocks came.
  LatestBlocks latest;
  LatestBlocks complete;
  GroupAccumulator groups;  // finished
  ContentionTally contention;
  ParseResult page;         // the page's blocks: all of them, or the latest ones (too_many)
  bool too_many = false;
  std::vector<std::string> notes;  // said at the top of the page
  // Computed for the page.
  std::vector<size_t> shown;       // per program and build the block plotted, in page
  ParseResult plotted;             // copies of them, for the plots
  Grouping grouping;               // the page's blocks grouped (its headline table)
  HtmlCompare comparison;          // the page's machines compared
  std::vector<MachineChanges> changes;  // the page's change events
  std::vector<GroupEvent> group_events;  // per group of grouping, its latest event
  std::vector<TimeChart> time_charts;
  // benchlog compare: the inputs' table and each input's contention counts.
  CompareTable table;
  std::vector<ContentionTally> input_contention;
  std::vector<std::string> span_notes;  // while the inputs are read
  bool quiet_only = false;
};

// Blocks are added as they are read, then the report is made once.
struct ReportBuilder {
  ReportNeeds needs;
  CompareOptions compare;  // for needs.compare
  Report report;
  size_t page_figures = 0;
  CompareBuilder inputs;   // needs.compare: the inputs so far
  ParseResult input;       // and the blocks of the one being read
  std::string input_path;
  ChangesBuilder input_changes;  // its history, for the change events it spans
  bool reading = false;
};
// The next input starts (needs.compare: one column each).
void report_input(ReportBuilder& b, const std::string& path);
void report_add(ReportBuilder& b, Block&& block);
void report_finish(ReportBuilder& b);
// The whole report of blocks already read (every need), for callers that
// hold them.
Report report_of(const ParseResult& r);

}  // namespace benchlog
