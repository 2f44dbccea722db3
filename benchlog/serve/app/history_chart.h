// A machine's history for its page's charts: pure code over stored blocks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "benchlog/serve/app/app.h"

namespace benchlog::serve {

// Runs of one program that start within this many seconds of the one
// before are repeats of one suite run: one point, drawn as its median with
// the range of its values.
constexpr int64_t kRepeatGapSeconds = 2 * 3600;

struct HistoryPoint {
  std::string start, end;        // the first and the last run's start
  std::vector<int64_t> blocks;   // their block ids
  std::string host;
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
std::vector<ProgramHistory> machine_history(const std::vector<BlockRow>& blocks, const std::string& host = "");

// The chart's element: a div whose data-chart the page script draws.
std::string history_chart(const ProgramHistory& h, const std::string& id);

}  // namespace benchlog::serve
