// A machine's history for its page's charts: pure code over its blocks as
// the store reads them.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "benchlog/history_chart.h"
#include "benchlog/serve/app/app.h"

namespace benchlog::serve {

// What the store knows of blocks beyond their rows, by block id: their
// suite run (its recorded start) and, for a block measured on a busy
// machine, why it was marked.
struct HistoryMarks {
  std::map<int64_t, std::string> run, busy;
};

// Per program and build (in name order) the history of the dated blocks
// with figures: a point is one suite run of a program, its repeats (the
// blocks its upload named as that run's, in time order one after another),
// a block of no recorded run a point alone; never a gap in time (hourly
// runs are hourly points).  Each opens on the latest run's headline figure.
// Undated blocks cannot be placed on a time axis and are left out.
std::vector<HistoryChart> machine_history(const std::vector<StoredBlock>& blocks, const std::string& host = "",
                                          const HistoryMarks& marks = {});
// The figure of h a stored event's largest move names (its "largest"[0]);
// false when it names none of them.
bool event_figure(const HistoryChart& h, const std::string& event_json, size_t& figure);
// The chart's address fragment of a figure: "h-strider64:ReadAll:8:134213632:0".
std::string figure_anchor(const std::string& program, const std::string& test, int threads, int64_t size_bytes,
                          int pass);

}  // namespace benchlog::serve
