// A machine's history as chart data: per program and build its runs in
// time order, runs close together (one suite run's repeats) as one point,
// and every whole-measurement figure's values at each point.  The page
// script draws it (median line, min-max band, hover values).
#include "benchlog/serve/app/history_chart.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <tuple>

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

using Key = std::tuple<std::string, std::string, int, int64_t, int>;  // test, unit, threads, size, pass

}  // namespace

std::vector<HistoryChart> machine_history(const std::vector<BlockRow>& blocks, const std::string& host,
                                          const HistoryMarks& marks) {
  // The dated blocks with figures, by program and build, in time order
  // (the upload order among equal dates).
  std::map<std::pair<std::string, int>, std::vector<const BlockRow*>> by_program;
  std::vector<std::pair<std::string, int>> order;
  for (const BlockRow& b : blocks) {
    if (b.figures.empty() || seconds_of(b.start) < 0) continue;
    auto key = std::make_pair(b.program, b.build);
    if (!by_program.count(key)) order.push_back(key);
    by_program[key].push_back(&b);
  }
  std::sort(order.begin(), order.end());
  std::vector<HistoryChart> out;
  for (const auto& key : order) {
    std::vector<const BlockRow*>& runs = by_program[key];
    std::stable_sort(runs.begin(), runs.end(),
                     [](const BlockRow* a, const BlockRow* b) { return a->start < b->start; });
    HistoryChart h;
    h.name = key.first + (key.second ? std::to_string(key.second) : "");
    std::map<Key, size_t> index;
    std::string last_run;
    for (const BlockRow* b : runs) {
      auto r = marks.run.find(b->id);
      std::string run = r == marks.run.end() ? "" : r->second;
      if (h.points.empty() || run.empty() || run != last_run) add_history_point(h, b->start).host = host;
      last_run = run;
      HistoryPoint& p = h.points.back();
      p.end = b->start;
      p.ids.push_back(b->id);
      auto busy = marks.busy.find(b->id);
      if (busy != marks.busy.end() && p.busy.find(busy->second) == std::string::npos)
        p.busy += (p.busy.empty() ? "" : "; ") + busy->second;
      for (const FigureRow& f : b->figures) {
        if (f.thread != 0) continue;  // whole measurements only
        Key k{f.test, f.unit, f.threads, f.size_bytes, f.pass};
        auto [it, fresh] = index.emplace(k, h.figures.size());
        if (fresh) {
          h.figures.push_back({f.test, f.unit, f.threads, f.size_bytes, f.pass, {}});
          h.figures.back().values.resize(h.points.size());
        }
        h.figures[it->second].values.back().push_back(f.value);
      }
    }
    // The default figure: the latest run's headline figure.
    const BlockRow* latest = runs.back();
    Headline hl;
    if (headline(*latest, hl)) {
      int most = 0;
      for (const FigureRow& f : latest->figures)
        if (f.thread == 0) most = std::max(most, f.threads);
      for (const FigureRow& f : latest->figures) {
        if (f.thread != 0 || f.threads != most || f.value != hl.value || f.unit != hl.unit) continue;
        h.first = index[Key{f.test, f.unit, f.threads, f.size_bytes, f.pass}];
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
