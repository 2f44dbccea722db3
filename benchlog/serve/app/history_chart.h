// A machine's history for its page's charts: pure code over stored blocks.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "benchlog/serve/app/app.h"

namespace benchlog::serve {

// A point is one suite run of a program: its repeats (the blocks its upload
// named as that run's, in time order one after another), drawn as their
// median with the range of their values; a block of no recorded run is a
// point alone.  Never a gap in time: hourly runs are hourly points.
struct HistoryPoint {
  std::string start, end;        // the first and the last run's start
  std::vector<int64_t> blocks;   // their block ids
  std::string host;
  std::string busy;  // why its runs were marked busy (contention record); empty when quiet
};

// What the store knows of blocks beyond their rows, by block id: their
// suite run (its recorded start) and, for a block measured on a busy
// machine, why it was marked.
struct HistoryMarks {
  std::map<int64_t, std::string> run, busy;
};

// One whole-measurement figure: its values at each point (empty where the
// point's runs lack it).
struct HistoryFigure {
  std::string test, unit;
  int threads = 0;
  int64_t size_bytes = -1;
  int pass = 0;
  std::vector<std::vector<double>> values;
};

// A change event found in the history, marked on the chart.
struct HistoryEvent {
  std::string start;  // of the first run after the change
  std::string text;
};

struct ProgramHistory {
  std::string name;  // "strider64"
  std::vector<HistoryPoint> points;
  std::vector<HistoryEvent> events;
  std::vector<HistoryFigure> figures;
  size_t headline = 0;  // the figure shown first: the latest run's headline
};

// Per program and build (in name order) the history of the dated blocks
// with figures; undated blocks cannot be placed on a time axis and are left
// out.
std::vector<ProgramHistory> machine_history(const std::vector<BlockRow>& blocks, const std::string& host = "",
                                            const HistoryMarks& marks = {});
// The figure of h a stored event's largest move names (its "largest"[0]);
// false when it names none of them.
bool event_figure(const ProgramHistory& h, const std::string& event_json, size_t& figure);
// The chart's address fragment of a figure: "h-strider64:ReadAll:8:134213632:0".
std::string figure_anchor(const std::string& program, const std::string& test, int threads, int64_t size_bytes,
                          int pass);

// The chart's element: a div whose data-chart the page script draws.
std::string history_chart(const ProgramHistory& h, const std::string& id);

}  // namespace benchlog::serve
