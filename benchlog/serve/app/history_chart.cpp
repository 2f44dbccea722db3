// A machine's history as chart data: per program and build its runs in
// time order, runs close together (one suite run's repeats) as one point,
// and every whole-measurement figure's values at each point.  The page
// script draws it (median line, min-max band, hover values).
#include "benchlog/serve/app/history_chart.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include <nlohmann/json.hpp>


namespace benchlog::serve {

namespace {

// Seconds of a "YYYY-MM-DDTHH:MM:SS" text (as UTC; only differences are
// used), or -1 when it is no such text.
int64_t seconds_of(const std::string& s) {
  int y, mo, d, h, mi, se;
  char t;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &t, &h, &mi, &se) != 7 || t != 'T') return -1;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  return static_cast<int64_t>(timegm(&tm));
}


}  // namespace

std::vector<HistoryChart> machine_history(const std::vector<StoredBlock>& blocks, const std::string& host,
                                          const HistoryMarks& marks) {
  // The dated blocks with figures, by program and build, in time order
  // (the upload order among equal dates).
  std::map<std::pair<std::string, int>, std::vector<const StoredBlock*>> by_program;
  std::vector<std::pair<std::string, int>> order;
  for (const StoredBlock& b : blocks) {
    if (b.block.figures.empty() || seconds_of(b.block.start) < 0) continue;
    auto key = std::make_pair(b.block.program, b.block.build);
    if (!by_program.count(key)) order.push_back(key);
    by_program[key].push_back(&b);
  }
  std::sort(order.begin(), order.end());
  std::vector<HistoryChart> out;
  for (const auto& key : order) {
    std::vector<const StoredBlock*>& runs = by_program[key];
    std::stable_sort(runs.begin(), runs.end(),
                     [](const StoredBlock* a, const StoredBlock* b) { return a->block.start < b->block.start; });
    HistoryChart h;
    h.name = key.first + (key.second ? std::to_string(key.second) : "");
    HistoryIndex index;
    std::string last_run;
    for (const StoredBlock* b : runs) {
      auto r = marks.run.find(b->id);
      std::string run = r == marks.run.end() ? "" : r->second;
      if (h.points.empty() || run.empty() || run != last_run) add_history_point(h, b->block.start).host = host;
      last_run = run;
      HistoryPoint& p = h.points.back();
      p.end = b->block.start;
      p.ids.push_back(b->id);
      auto busy = marks.busy.find(b->id);
      if (busy != marks.busy.end() && p.busy.find(busy->second) == std::string::npos)
        p.busy += (p.busy.empty() ? "" : "; ") + busy->second;
      add_history_figures(h, index, b->block.figures);
    }
    // The default figure: the latest run's headline figure.
    const Block& latest = runs.back()->block;
    Headline hl;
    if (headline(latest, hl)) {
      int most = 0;
      for (const Figure& f : latest.figures)
        if (f.thread == 0) most = std::max(most, f.threads);
      for (const Figure& f : latest.figures) {
        if (f.thread != 0 || f.threads != most || f.value != hl.value || f.unit != hl.unit) continue;
        h.first = index[key_of(f)];
        break;
      }
    }
    out.push_back(std::move(h));
  }
  return out;
}

bool event_figure(const HistoryChart& h, const std::string& event_json, size_t& figure) {
  nlohmann::json j = nlohmann::json::parse(event_json, nullptr, false);
  if (!j.is_object() || !j.contains("largest") || !j["largest"].is_array() || j["largest"].empty()) return false;
  const nlohmann::json& m = j["largest"][0];
  if (!m.is_object()) return false;
  std::string test = m.value("test", ""), unit = m.value("unit", "");
  int threads = m.value("threads", 0);
  int64_t size = m.contains("size_bytes") && m["size_bytes"].is_number_integer() ? m["size_bytes"].get<int64_t>() : -1;
  int pass = m.contains("pass") && m["pass"].is_number_integer() ? m["pass"].get<int>() : 0;
  for (size_t i = 0; i < h.figures.size(); ++i) {
    const HistoryFigure& f = h.figures[i];
    if (f.test == test && f.unit == unit && f.threads == threads && f.size_bytes == size && f.pass == pass) {
      figure = i;
      return true;
    }
  }
  return false;
}

std::string figure_anchor(const std::string& program, const std::string& test, int threads, int64_t size_bytes,
                          int pass) {
  return "h-" + program + ":" + test + ":" + std::to_string(threads) + ":" + std::to_string(size_bytes) + ":" +
         std::to_string(pass);
}

}  // namespace benchlog::serve
