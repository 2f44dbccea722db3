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

#include "benchlog/escape.h"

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

std::vector<ProgramHistory> machine_history(const std::vector<BlockRow>& blocks, const std::string& host) {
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
  std::vector<ProgramHistory> out;
  for (const auto& key : order) {
    std::vector<const BlockRow*>& runs = by_program[key];
    std::stable_sort(runs.begin(), runs.end(),
                     [](const BlockRow* a, const BlockRow* b) { return a->start < b->start; });
    ProgramHistory h;
    h.name = key.first + (key.second ? std::to_string(key.second) : "");
    std::map<Key, size_t> index;
    int64_t last = 0;
    for (const BlockRow* b : runs) {
      int64_t at = seconds_of(b->start);
      if (h.points.empty() || at - last > kRepeatGapSeconds) {
        h.points.push_back({b->start, b->start, {}, host});
        for (HistoryFigure& f : h.figures) f.values.emplace_back();
      }
      last = at;
      HistoryPoint& p = h.points.back();
      p.end = b->start;
      p.blocks.push_back(b->id);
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
        h.headline = index[Key{f.test, f.unit, f.threads, f.size_bytes, f.pass}];
        break;
      }
    }
    out.push_back(std::move(h));
  }
  return out;
}

std::string history_chart(const ProgramHistory& h, const std::string& id) {
  using nlohmann::json;
  json points = json::array(), figs = json::array();
  for (const HistoryPoint& p : h.points) points.push_back({{"s", p.start}, {"e", p.end}, {"b", p.blocks}, {"h", p.host}});
  for (const HistoryFigure& f : h.figures)
    figs.push_back({{"t", f.test}, {"u", f.unit}, {"n", f.threads}, {"z", f.size_bytes}, {"p", f.pass}, {"v", f.values}});
  json chart_json = {{"kind", "history"}, {"name", h.name}, {"points", points}, {"figs", figs}, {"d", h.headline}};
  if (!h.events.empty()) {
    json events = json::array();
    for (const HistoryEvent& e : h.events) events.push_back({{"s", e.start}, {"text", e.text}});
    chart_json["events"] = events;
  }
  std::string data = chart_json.dump(-1, ' ', false, json::error_handler_t::replace);
  return "<div class=\"chart\" id=\"" + html_escape(id) + "\" data-chart=\"" + html_escape(data) + "\"></div>\n";
}

}  // namespace benchlog::serve
