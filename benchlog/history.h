// A machine's history: its runs in the order they were measured, one
// series per figure, the change points of every series and the change
// events they make (the points of one program within a few runs of each
// other).  Pure code, fed by benchlog changes and by the service.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "benchlog/benchlog.h"
#include "benchlog/changepoint.h"
#include "benchlog/env_json.h"
#include "benchlog/names.h"

namespace benchlog {

// One figure of one program and build.
struct SeriesKey {
  std::string program;
  int build = 0;
  std::string test, unit;
  int threads = 0, thread = 0;
  int64_t size_bytes = -1;
  int pass = 0;
};

// One block of the history.
struct HistoryRun {
  std::string date;   // start, ISO 8601; empty when unknown
  std::string where;  // how a user finds it: "FILE:LINE", "block 12"
  int64_t id = 0;     // the caller's number for it (the service's block id)
  std::string program;
  int build = 0;
  // What the suspects of an event are read from: the run's environment
  // record (null when none was kept), its system line and build line.
  std::shared_ptr<const EnvRecord> env{};
  std::string system{};
  std::string build_line{};
};

struct HistorySeries {
  SeriesKey key;
  int group = 0;               // in History::groups
  std::vector<double> values;  // in measured order
  std::vector<int> at;         // per value, its run's position in the group
};

// The runs of one program and build, in measured order.
struct RunGroup {
  std::string program;
  int build = 0;
  std::vector<int> runs;  // into History::runs
};

struct History {
  std::vector<HistoryRun> runs;  // as added
  std::vector<RunGroup> groups;
  std::vector<HistorySeries> series;
  // Figures waiting for history_finish, per run.
  struct Pending {
    SeriesKey key;
    double value;
  };
  std::vector<std::vector<Pending>> pending;
};

// Adds one block with its figures (runs without figures are left out).
void history_add(History& h, HistoryRun run, const std::vector<Figure>& figures);
// Orders the runs by start date (ties, and runs without a date after the
// run before them in the same input, by the order added) and builds the
// series.
void history_finish(History& h);

// One series' move at a change point.
struct Move {
  SeriesKey key;
  ChangePoint point;
};

// Points of one program and build whose positions lie within window runs
// of the next make one event.
struct ChangeEvent {
  std::string program;
  int build = 0;
  int at = 0;            // position in the group's runs: the first run after the change
  int runs = 0;          // runs of the group
  HistoryRun run;        // that run
  int figures = 0;       // series that moved
  int series = 0;        // series of the group searched
  int up = 0, down = 0;  // of the figures that moved
  double median_ratio = 0;     // of the moves' after / before
  std::vector<Move> largest;   // the three largest moves, largest first
  int64_t size_min = -1, size_max = -1;  // of the moved figures that have a size
  std::vector<int> threads;              // thread counts of the moved figures
  // The pooled figures whose move found it ("sizes 16380 KB to 131070 KB,
  // every test and thread count"); empty when single figures found it.
  std::string pool;
  HistoryRun before;  // the last run before the change
  Suspects suspects;  // what changed between before and run
};

struct EventOptions {
  ChangeOptions change;
  int window = 3;  // runs
  // Figures that must move together for an event (fewer when the program
  // has fewer series): a machine that changed moves a band of figures,
  // while one figure alone moves with the load of a shared host.
  int min_figures = 2;
  // Also search the figures of each program pooled (see find_events).
  bool pools = true;
};

// Every change event of a finished history, oldest first (by the date of
// their run, then program).  Besides every figure alone, figures that move
// together are searched pooled: per program and unit the whole-measurement
// figures of every run of sizes (each size and each band of neighbouring
// sizes: a cache level), and of one test and size across thread counts.  A
// pool's value in a run is the mean of its figures' log deviations from
// their medians (each cut at 5 robust spreads, so one figure's outlier
// cannot move a pool), its noise the figures' divided by the root of their
// count; pools are also searched at the newest runs (newest_split).  series_searched, when given, gets the number of
// series long enough to be searched.
std::vector<ChangeEvent> find_events(const History& h, const EventOptions& opt, int* series_searched = nullptr);

// The figure as users read it: "ReadAll 131070 KB 8 threads", with the
// thread or pass where it has one.
std::string move_label(const SeriesKey& k);
// program_label ("strider64") is the program table's (names.h).

// One event as a JSON object (machine is the machine's label; machine_id
// and link, the address of its page, are added when given).
std::string event_json(const ChangeEvent& e, const std::string& machine, int64_t machine_id = 0,
                       const std::string& link = "");
// One event as lines of text, each starting with indent.
std::string event_text(const ChangeEvent& e, const std::string& indent);

}  // namespace benchlog
