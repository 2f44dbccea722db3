// A machine's history as series, and its change points grouped into events.
#include "benchlog/history.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <unordered_map>

namespace benchlog {

namespace {

std::string key_text(const SeriesKey& k) {
  std::string s = k.program;
  s += '\0';
  s += std::to_string(k.build);
  s += '\0';
  s += k.test;
  s += '\0';
  s += k.unit;
  s += '\0';
  s += std::to_string(k.threads) + ',' + std::to_string(k.thread) + ',' + std::to_string(k.size_bytes) + ',' +
       std::to_string(k.pass);
  return s;
}


double median(std::vector<double> v) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// How far a move went, either way: the size of its log ratio.
double move_size(const Move& m) {
  double r = m.point.ratio;
  return std::isfinite(r) && r > 0 ? std::fabs(std::log(r)) : HUGE_VAL;
}

nlohmann::json num(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

std::string short_number(double v) {
  char buf[32];
  if (!std::isfinite(v)) return "-";
  if (std::fabs(v) >= 100 || v == std::floor(v)) snprintf(buf, sizeof buf, "%.0f", v);
  else snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

}  // namespace

void history_add(History& h, HistoryRun run, const std::vector<Figure>& figures) {
  if (figures.empty()) return;
  std::vector<History::Pending> p;
  p.reserve(figures.size());
  for (const Figure& f : figures) {
    SeriesKey k;
    k.program = run.program;
    k.build = run.build;
    k.test = std::string(f.test);
    k.unit = std::string(f.unit);
    k.threads = f.threads;
    k.thread = f.thread;
    k.size_bytes = f.size_bytes;
    k.pass = f.pass;
    p.push_back({std::move(k), f.value});
  }
  h.runs.push_back(std::move(run));
  h.pending.push_back(std::move(p));
}

void history_finish(History& h) {
  size_t n = h.runs.size();
  // A run without a date takes the date of the run added before it.
  std::vector<std::string> date(n);
  for (size_t i = 0; i < n; ++i) date[i] = !h.runs[i].date.empty() || i == 0 ? h.runs[i].date : date[i - 1];
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return date[a] < date[b]; });
  std::map<std::pair<std::string, int>, int> group_of;
  std::unordered_map<std::string, int> series_of;
  for (int r : order) {
    const HistoryRun& run = h.runs[r];
    auto [g, added] = group_of.emplace(std::make_pair(run.program, run.build), static_cast<int>(h.groups.size()));
    if (added) h.groups.push_back({run.program, run.build, {}});
    RunGroup& group = h.groups[g->second];
    int pos = static_cast<int>(group.runs.size());
    group.runs.push_back(r);
    for (History::Pending& f : h.pending[r]) {
      auto [s, fresh] = series_of.emplace(key_text(f.key), static_cast<int>(h.series.size()));
      if (fresh) h.series.push_back({std::move(f.key), g->second, {}, {}});
      HistorySeries& hs = h.series[s->second];
      // A figure a block holds twice counts once: the first.
      if (!hs.at.empty() && hs.at.back() == pos) continue;
      hs.values.push_back(f.value);
      hs.at.push_back(pos);
    }
  }
  h.pending.clear();
}

std::vector<ChangeEvent> find_events(const History& h, const EventOptions& opt, int* series_searched) {
  std::vector<const std::vector<double>*> values;
  values.reserve(h.series.size());
  for (const HistorySeries& s : h.series) values.push_back(&s.values);
  std::vector<std::vector<ChangePoint>> points = change_points_many(values, opt.change);
  std::vector<int> searched(h.groups.size(), 0);
  int shortest = std::max(opt.change.min_runs, 2 * opt.change.min_segment);
  int total = 0;
  for (const HistorySeries& s : h.series)
    if (static_cast<int>(s.values.size()) >= shortest) {
      ++searched[s.group];
      ++total;
    }
  if (series_searched) *series_searched = total;

  // Per group its points, by position in the group's runs.
  struct Found {
    int pos;
    Move move;
  };
  std::vector<std::vector<Found>> found(h.groups.size());
  for (size_t i = 0; i < h.series.size(); ++i)
    for (const ChangePoint& cp : points[i]) {
      const HistorySeries& s = h.series[i];
      found[s.group].push_back({s.at[cp.at], {s.key, cp}});
    }
  std::vector<ChangeEvent> events;
  for (size_t g = 0; g < h.groups.size(); ++g) {
    std::vector<Found>& f = found[g];
    std::stable_sort(f.begin(), f.end(), [](const Found& a, const Found& b) { return a.pos < b.pos; });
    for (size_t i = 0; i < f.size();) {
      size_t j = i + 1;
      while (j < f.size() && f[j].pos - f[j - 1].pos <= opt.window) ++j;
      // Points [i, j) are one event, placed where most of them are.
      std::map<int, int> count;
      for (size_t k = i; k < j; ++k) ++count[f[k].pos];
      int at = f[i].pos, most = 0;
      for (auto [pos, c] : count)
        if (c > most) {
          most = c;
          at = pos;
        }
      ChangeEvent e;
      e.program = h.groups[g].program;
      e.build = h.groups[g].build;
      e.at = at;
      e.runs = static_cast<int>(h.groups[g].runs.size());
      e.run = h.runs[h.groups[g].runs[at]];
      e.series = searched[g];
      std::vector<double> ratios;
      std::set<int> threads;
      std::vector<Move> moves;
      for (size_t k = i; k < j; ++k) {
        const Move& m = f[k].move;
        ++e.figures;
        if (m.point.after > m.point.before) ++e.up;
        else ++e.down;
        if (std::isfinite(m.point.ratio)) ratios.push_back(m.point.ratio);
        if (m.key.size_bytes >= 0) {
          e.size_min = e.size_min < 0 ? m.key.size_bytes : std::min(e.size_min, m.key.size_bytes);
          e.size_max = std::max(e.size_max, m.key.size_bytes);
        }
        threads.insert(m.key.threads);
        moves.push_back(m);
      }
      i = j;
      if (e.figures < std::min(opt.min_figures, e.series)) continue;
      e.median_ratio = median(ratios);
      e.threads.assign(threads.begin(), threads.end());
      std::stable_sort(moves.begin(), moves.end(),
                       [](const Move& a, const Move& b) { return move_size(a) > move_size(b); });
      moves.resize(std::min<size_t>(moves.size(), 3));
      e.largest = std::move(moves);
      events.push_back(std::move(e));
    }
  }
  std::stable_sort(events.begin(), events.end(), [](const ChangeEvent& a, const ChangeEvent& b) {
    return a.run.date != b.run.date ? a.run.date < b.run.date : a.program < b.program;
  });
  return events;
}

std::string move_label(const SeriesKey& k) {
  std::string s = k.test;
  if (k.size_bytes >= 0) s += " " + size_text(k.size_bytes);
  if (k.threads > 0) s += " " + std::to_string(k.threads) + (k.threads == 1 ? " thread" : " threads");
  if (k.thread > 0) s += " (thread " + std::to_string(k.thread) + ")";
  if (k.pass > 0) s += " pass " + std::to_string(k.pass);
  return s;
}

std::string event_json(const ChangeEvent& e, const std::string& machine, int64_t machine_id, const std::string& link) {
  nlohmann::json j;
  if (machine_id) j["machine_id"] = machine_id;
  if (!link.empty()) j["link"] = link;
  j["machine"] = machine;
  j["program"] = e.program;
  j["build"] = e.build ? nlohmann::json(e.build) : nlohmann::json(nullptr);
  j["date"] = e.run.date.empty() ? nlohmann::json(nullptr) : nlohmann::json(e.run.date);
  j["run"] = e.run.where;
  j["position"] = e.at + 1;
  j["runs"] = e.runs;
  j["figures"] = e.figures;
  j["series"] = e.series;
  j["up"] = e.up;
  j["down"] = e.down;
  j["median_ratio"] = num(e.median_ratio);
  nlohmann::json largest = nlohmann::json::array();
  for (const Move& m : e.largest)
    largest.push_back({{"test", m.key.test},
                       {"unit", m.key.unit},
                       {"threads", m.key.threads},
                       {"thread", m.key.thread},
                       {"size_bytes", m.key.size_bytes >= 0 ? nlohmann::json(m.key.size_bytes) : nlohmann::json(nullptr)},
                       {"pass", m.key.pass > 0 ? nlohmann::json(m.key.pass) : nlohmann::json(nullptr)},
                       {"before", num(m.point.before)},
                       {"after", num(m.point.after)},
                       {"ratio", num(m.point.ratio)},
                       {"p", num(m.point.p)}});
  j["largest"] = largest;
  j["size_min"] = e.size_min >= 0 ? nlohmann::json(e.size_min) : nlohmann::json(nullptr);
  j["size_max"] = e.size_max >= 0 ? nlohmann::json(e.size_max) : nlohmann::json(nullptr);
  j["threads"] = e.threads;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string event_text(const ChangeEvent& e, const std::string& indent) {
  std::string s = indent + (e.run.date.empty() ? "(no date)" : e.run.date) + "  " + program_label(e.program, e.build) +
                  ": " + std::to_string(e.figures) + " of " + std::to_string(e.series) + " figures moved";
  if (e.up && e.down) s += " (" + std::to_string(e.up) + " up, " + std::to_string(e.down) + " down)";
  else s += e.up ? " up" : " down";
  s += ", median ratio " + short_number(e.median_ratio);
  s += "; from run " + std::to_string(e.at + 1) + " of " + std::to_string(e.runs) + " (" + e.run.where + ")\n";
  s += indent + "  ";
  if (e.size_min >= 0)
    s += e.size_min == e.size_max ? "size " + size_text(e.size_min)
                                  : "sizes " + size_text(e.size_min) + " to " + size_text(e.size_max);
  else
    s += "no sizes";
  s += ", threads";
  for (size_t i = 0; i < e.threads.size(); ++i) s += (i ? ", " : " ") + std::to_string(e.threads[i]);
  s += "\n";
  for (const Move& m : e.largest)
    s += indent + "  " + move_label(m.key) + ": " + short_number(m.point.before) + " -> " +
         short_number(m.point.after) + " " + m.key.unit + " (ratio " + short_number(m.point.ratio) + ", p " +
         short_number(m.point.p) + ")\n";
  return s;
}

}  // namespace benchlog
