// A program's runs on one machine against time, as the page script draws
// them (a median line, the band from lowest to highest value, change events
// marked, each point's blocks named on hover): the one record and encoder
// of the report's time charts and the service's machine pages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "benchlog/model.h"

namespace benchlog {

// One suite run: its repeats (drawn as their median and range), or a block
// alone.
struct HistoryPoint {
  std::string start, end;          // the first and the last block's start
  std::vector<int64_t> ids;        // its blocks as the service numbers them,
  std::vector<std::string> names;  // or as a report names them ("Strider.txt:45")
  std::string host;
  std::string busy;  // why its blocks were marked busy; empty when quiet
};

// One whole-measurement figure: its values at each point (empty where the
// point's blocks lack it).
struct HistoryFigure {
  std::string test, unit;
  int threads = 0;
  int64_t size_bytes = -1;
  int pass = 0;
  std::vector<std::vector<double>> values;
};

// A change event, marked at the first run after it.
struct HistoryEvent {
  std::string start;
  std::string text;
};

struct HistoryChart {
  std::string name;  // "strider64"
  std::vector<HistoryPoint> points;
  std::vector<HistoryFigure> figures;
  std::vector<HistoryEvent> events;
  size_t first = 0;  // the figure shown first
};

// Where each figure of a chart is, by its key (thread 0).
using HistoryIndex = std::map<FigureKey, size_t>;

// A new point at start, each figure with no value there yet.
HistoryPoint& add_history_point(HistoryChart& c, const std::string& start);
// Adds the whole-measurement figures of a block to the last point (a
// figure not seen before gets a series, empty at the points before).
void add_history_figures(HistoryChart& c, HistoryIndex& index, const std::vector<Figure>& figures);

// The chart's element: a div whose data-chart the page script draws.
std::string history_chart_div(const HistoryChart& c, const std::string& id);

}  // namespace benchlog
