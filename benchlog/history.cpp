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

// Turns runs into series over time and reports where they shift. history_add stores each run
// beside its figures, history_finish puts the runs in date order and deals the figures out to
// series within program and build groups, and find_events searches those series and merges
// neighbouring change points into events. event_json and event_text then render one event. Add all
// runs first, then finish once, then search: positions in series and events count within a group's
// date-ordered runs, not in the order of adding.
std::string key_text(const SeriesKey& k) {
  std::string s = k.program;
  // The NUL keeps neighbouring fields apart: without it program "a1" build 2 and program "a" build
  // 12 would both begin "a12" and could share a series.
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


// Works on its own copy, so the sort leaves the caller's order alone. An even count averages the
// middle two; no values give NaN, which num writes as null and short_number as "-".
double median(std::vector<double> v) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// How far a move went, either way: the size of its log ratio.
double move_size(const Move& m) {
  double r = m.point.ratio;
  // The logarithm makes halving and doubling equally large, both about 0.69. A ratio that is zero,
  // negative or not finite has no usable logarithm and ranks above every other move.
  return std::isfinite(r) && r > 0 ? std::fabs(std::log(r)) : HUGE_VAL;
}

// JSON has no notation for NaN or infinity, so these become null.
nlohmann::json num(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

// Whole numbers and values from 100 up print without decimals, others with three significant
// digits: 123.4 gives "123", 0.98765 gives "0.988".
std::string short_number(double v) {
  char buf[32];
  if (!std::isfinite(v)) return "-";
  if (std::fabs(v) >= 100 || v == std::floor(v)) snprintf(buf, sizeof buf, "%.0f", v);
  else snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

}  // namespace

// runs and pending are parallel, one entry each per run, and history_finish relies on that. A run
// without figures is therefore left out of both.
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
  // Moved only now, because the loop above still copies program and build from run into each key.
  h.runs.push_back(std::move(run));
  h.pending.push_back(std::move(p));
}

void history_finish(History& h) {
  size_t n = h.runs.size();
  // A run without a date takes the date of the run added before it.
  std::vector<std::string> date(n);
  // Going front to back lets one date carry over several undated runs in a row. Undated runs at
  // the very start keep an empty date and so sort first.
  for (size_t i = 0; i < n; ++i) date[i] = !h.runs[i].date.empty() || i == 0 ? h.runs[i].date : date[i - 1];
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  // Sorts indices, leaving h.runs in place, and compares dates as text. Stability keeps runs of
  // equal date in the order they were added.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return date[a] < date[b]; });
  std::map<std::pair<std::string, int>, int> group_of;
  std::unordered_map<std::string, int> series_of;
  for (int r : order) {
    const HistoryRun& run = h.runs[r];
    auto [g, added] = group_of.emplace(std::make_pair(run.program, run.build), static_cast<int>(h.groups.size()));
    if (added) h.groups.push_back({run.program, run.build, {}});
    RunGroup& group = h.groups[g->second];
    // The run's position within its group, taken before the run is appended; series store this and
    // not the index into h.runs.
    int pos = static_cast<int>(group.runs.size());
    group.runs.push_back(r);
    for (History::Pending& f : h.pending[r]) {
      // The text must be built before the key is moved into a new series below. As it includes
      // program and build, a series never spans two groups.
      auto [s, fresh] = series_of.emplace(key_text(f.key), static_cast<int>(h.series.size()));
      if (fresh) h.series.push_back({std::move(f.key), g->second, {}, {}});
      HistorySeries& hs = h.series[s->second];
      // A figure a block holds twice counts once: the first.
      if (!hs.at.empty() && hs.at.back() == pos) continue;
      hs.values.push_back(f.value);
      hs.at.push_back(pos);
    }
  }
  // After this runs and pending no longer match, so neither history_add nor a second
  // history_finish may follow on the same History.
  h.pending.clear();
}

namespace {

// Figures searched together: their mean log deviation per run.
struct Pool {
  int group = 0;
  std::string label;
  std::vector<int> members;  // into History::series
  std::vector<double> values;
  std::vector<int> at;  // per value, its run's position in the group
};

// The fewest figures a pool holds: two figures alone that moved together
// are a shared host's load as often as a change (the A/A runs show one
// such pair), a band of four or more seldom is.
constexpr size_t kPoolLeast = 4;

// How far a pool moved at a point, in its own spread: the means of the
// values between its neighbours, before and after, over the spread of
// both sides about their means.  The pool whose band is the moved figures
// exactly has the largest (a wider one dilutes the move, a narrower one
// has more noise).
double pool_move(const Pool& p, int from, int at, int to) {
  double sum[2] = {0, 0}, ss[2] = {0, 0};
  int n[2] = {0, 0};
  for (size_t k = 0; k < p.at.size(); ++k) {
    if (p.at[k] < from || p.at[k] >= to) continue;
    int side = p.at[k] >= at;
    sum[side] += p.values[k];
    ++n[side];
  }
  if (n[0] < 2 || n[1] < 1) return 0;
  double mean[2] = {sum[0] / n[0], sum[1] / n[1]};
  for (size_t k = 0; k < p.at.size(); ++k) {
    if (p.at[k] < from || p.at[k] >= to) continue;
    int side = p.at[k] >= at;
    ss[side] += (p.values[k] - mean[side]) * (p.values[k] - mean[side]);
  }
  double sd = std::sqrt((ss[0] + ss[1]) / std::max(1, n[0] + n[1] - 2));
  return std::fabs(mean[1] - mean[0]) / std::max(sd, 1e-12);
}

std::string size_band(int64_t lo, int64_t hi) {
  return lo == hi ? size_text(lo) : "sizes " + size_text(lo) + " to " + size_text(hi);
}

// The pools of a history (see find_events): figures of at least `shortest`
// values, thread 0 only (a thread's own figure is noisier and moves with
// its measurement's).
std::vector<Pool> make_pools(const History& h, int shortest) {
  // Each figure's values as deviations from its median log, cut at 5
  // robust spreads (and at least 0.5 %).
  std::vector<std::vector<double>> dev(h.series.size());
  std::vector<int> used;
  for (size_t i = 0; i < h.series.size(); ++i) {
    const HistorySeries& s = h.series[i];
    if (s.key.thread != 0 || static_cast<int>(s.values.size()) < shortest) continue;
    std::vector<double> logs;
    for (double v : s.values) logs.push_back(v > 0 ? std::log(v) : std::nan(""));
    std::vector<double> ok;
    for (double x : logs)
      if (std::isfinite(x)) ok.push_back(x);
    if (static_cast<int>(ok.size()) < shortest) continue;
    double mid = median(ok);
    for (double& x : ok) x = std::fabs(x - mid);
    double cut = 5 * std::max(1.4826 * median(ok), 0.001);
    for (double& x : logs) x = std::isfinite(x) ? std::clamp(x - mid, -cut, cut) : x;
    dev[i] = std::move(logs);
    used.push_back(static_cast<int>(i));
  }
  // Candidate member sets per group and unit.
  std::map<std::vector<int>, std::string> sets;
  std::map<std::pair<int, std::string>, std::vector<int>> by_unit;
  for (int i : used) by_unit[{h.series[i].group, h.series[i].key.unit}].push_back(i);
  for (auto& [gu, members] : by_unit) {
    std::vector<int64_t> sizes;
    for (int i : members) sizes.push_back(h.series[i].key.size_bytes);
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    // Bands of neighbouring sizes (a figure without a size is its own band).
    for (size_t a = 0; a < sizes.size(); ++a)
      for (size_t b = a; b < sizes.size(); ++b) {
        std::vector<int> in;
        for (int i : members)
          if (h.series[i].key.size_bytes >= sizes[a] && h.series[i].key.size_bytes <= sizes[b]) in.push_back(i);
        std::string label = sizes[a] < 0 ? (sizes.size() == 1 ? "every figure" : "the figures without a size")
                                         : size_band(sizes[a], sizes[b]) + ", every test and thread count";
        if (sizes[a] < 0 && b > a) continue;
        if (in.size() >= kPoolLeast) sets.emplace(std::move(in), std::move(label));
      }
    // One test at one size across thread counts.
    std::map<std::pair<std::string, int64_t>, std::vector<int>> across;
    for (int i : members) across[{h.series[i].key.test, h.series[i].key.size_bytes}].push_back(i);
    for (auto& [ts, in] : across)
      if (in.size() >= kPoolLeast)
        sets.emplace(in, ts.first + (ts.second >= 0 ? " " + size_text(ts.second) : "") + ", every thread count");
  }
  std::vector<Pool> pools;
  for (auto& [members, label] : sets) {
    Pool p;
    p.group = h.series[members[0]].group;
    p.label = label;
    p.members = members;
    size_t runs = h.groups[static_cast<size_t>(p.group)].runs.size();
    std::vector<double> sum(runs, 0);
    std::vector<int> count(runs, 0);
    for (int i : members) {
      const HistorySeries& s = h.series[i];
      for (size_t k = 0; k < s.at.size(); ++k)
        if (std::isfinite(dev[i][k])) {
          sum[s.at[k]] += dev[i][k];
          ++count[s.at[k]];
        }
    }
    for (size_t r = 0; r < runs; ++r)
      if (count[r]) {
        p.values.push_back(sum[r] / count[r]);
        p.at.push_back(static_cast<int>(r));
      }
    if (static_cast<int>(p.values.size()) >= shortest) pools.push_back(std::move(p));
  }
  return pools;
}

// The medians of a series' values at positions [from, at) and [at, to).
ChangePoint move_between(const HistorySeries& s, int from, int at, int to, double p) {
  auto pos = [&](int x) { return static_cast<size_t>(std::lower_bound(s.at.begin(), s.at.end(), x) - s.at.begin()); };
  size_t a = pos(from), b = pos(at), c = pos(to);
  ChangePoint cp;
  cp.at = static_cast<int>(b);
  cp.before = median(std::vector<double>(s.values.begin() + a, s.values.begin() + b));
  cp.after = median(std::vector<double>(s.values.begin() + b, s.values.begin() + c));
  cp.ratio = cp.before != 0 ? cp.after / cp.before : std::nan("");
  cp.p = p;
  return cp;
}

}  // namespace

std::vector<ChangeEvent> find_events(const History& h, const EventOptions& opt, int* series_searched) {
  int shortest = std::max(opt.change.min_runs, 2 * opt.change.min_segment);
  std::vector<Pool> pools = opt.pools ? make_pools(h, shortest) : std::vector<Pool>{};
  std::vector<const std::vector<double>*> values;
  std::vector<bool> newest;
  values.reserve(h.series.size() + pools.size());
  for (const HistorySeries& s : h.series) {
    values.push_back(&s.values);
    newest.push_back(false);
  }
  for (const Pool& p : pools) {
    values.push_back(&p.values);
    newest.push_back(true);
  }
  std::vector<std::vector<ChangePoint>> points = change_points_many(values, opt.change, &newest);
  std::vector<int> searched(h.groups.size(), 0);
  int total = 0;
  for (const HistorySeries& s : h.series)
    if (static_cast<int>(s.values.size()) >= shortest) {
      ++searched[s.group];
      ++total;
    }
  if (series_searched) *series_searched = total;
  int tested = 0;
  for (const std::vector<double>* v : values) tested += static_cast<int>(v->size()) >= shortest;
  // The level the strongest point of an event must reach: Bonferroni's
  // over everything searched.  The Benjamini-Hochberg level grows with the
  // series that moved, so one large change would otherwise lend its level
  // to small moves elsewhere in the history and make events of them.
  double event_level = opt.change.alpha / std::max(tested, 1);

  // Per group its points, by position in the group's runs: a figure's
  // (series < h.series.size()) or a pool's.
  struct Found {
    int pos;
    size_t series;
    ChangePoint point;
  };
  std::vector<std::vector<Found>> found(h.groups.size());
  for (size_t i = 0; i < values.size(); ++i)
    for (const ChangePoint& cp : points[i]) {
      if (i < h.series.size()) found[h.series[i].group].push_back({h.series[i].at[cp.at], i, cp});
      else {
        const Pool& p = pools[i - h.series.size()];
        found[p.group].push_back({p.at[cp.at], i, cp});
      }
    }
  std::vector<ChangeEvent> events;
  for (size_t g = 0; g < h.groups.size(); ++g) {
    std::vector<Found>& f = found[g];
    std::stable_sort(f.begin(), f.end(), [](const Found& a, const Found& b) { return a.pos < b.pos; });
    // Points within window runs of the next are one event, placed where
    // most of them are.
    std::vector<std::pair<size_t, size_t>> spans;
    std::vector<int> place;
    for (size_t i = 0; i < f.size();) {
      size_t j = i + 1;
      while (j < f.size() && f[j].pos - f[j - 1].pos <= opt.window) ++j;
      std::map<int, int> count;
      for (size_t k = i; k < j; ++k) ++count[f[k].pos];
      int at = f[i].pos, most = 0;
      for (auto [pos, c] : count)
        if (c > most) {
          most = c;
          at = pos;
        }
      spans.push_back({i, j});
      place.push_back(at);
      i = j;
    }
    int runs = static_cast<int>(h.groups[g].runs.size());
    for (size_t c = 0; c < spans.size(); ++c) {
      auto [i, j] = spans[c];
      int at = place[c];
      // With pools, at the point of the pool that moved most in its own
      // noise there (a pool's rank point may sit a run or two early).
      {
        int from = c ? place[c - 1] : 0, to = c + 1 < spans.size() ? place[c + 1] : runs;
        double most = -1;
        for (size_t k = i; k < j; ++k) {
          if (f[k].series < h.series.size()) continue;
          double z = pool_move(pools[f[k].series - h.series.size()], from, f[k].pos, to);
          if (z > most) {
            most = z;
            at = f[k].pos;
          }
        }
      }
      ChangeEvent e;
      e.program = h.groups[g].program;
      e.build = h.groups[g].build;
      e.at = at;
      e.runs = runs;
      e.run = h.runs[h.groups[g].runs[at]];
      e.series = searched[g];
      // The figures that moved: those with a point of their own, and the
      // members of the pool that found the move best.
      double strongest = 1;
      for (size_t k = i; k < j; ++k) strongest = std::min(strongest, f[k].point.p);
      if (strongest > event_level) continue;
      std::map<size_t, ChangePoint> moved;
      const Found* best_pool = nullptr;
      double best_move = -1;
      int from = c ? place[c - 1] : 0, to = c + 1 < spans.size() ? place[c + 1] : runs;
      for (size_t k = i; k < j; ++k) {
        if (f[k].series < h.series.size()) {
          moved.emplace(f[k].series, f[k].point);
          continue;
        }
        double z = pool_move(pools[f[k].series - h.series.size()], from, at, to);
        if (z > best_move) {
          best_move = z;
          best_pool = &f[k];
        }
      }
      // The pool's members that moved its way (a band's edge may hold a
      // figure that did not move).
      if (best_pool) {
        const Pool& p = pools[best_pool->series - h.series.size()];
        e.pool = p.label;
        bool down = best_pool->point.after < best_pool->point.before;
        for (int m : p.members) {
          if (moved.count(static_cast<size_t>(m))) continue;
          ChangePoint cp = move_between(h.series[m], from, at, to, best_pool->point.p);
          if (cp.after != cp.before && (cp.after < cp.before) == down) moved.emplace(static_cast<size_t>(m), cp);
        }
      }
      std::vector<double> ratios;
      std::set<int> threads;
      std::vector<Move> moves;
      for (auto& [si, cp] : moved) {
        Move m{h.series[si].key, cp};
        ++e.figures;
        if (m.point.after > m.point.before) ++e.up;
        else ++e.down;
        if (std::isfinite(m.point.ratio)) ratios.push_back(m.point.ratio);
        if (m.key.size_bytes >= 0) {
          e.size_min = e.size_min < 0 ? m.key.size_bytes : std::min(e.size_min, m.key.size_bytes);
          e.size_max = std::max(e.size_max, m.key.size_bytes);
        }
        threads.insert(m.key.threads);
        moves.push_back(std::move(m));
      }
      if (e.figures < std::min(opt.min_figures, e.series)) continue;
      e.median_ratio = median(ratios);
      e.threads.assign(threads.begin(), threads.end());
      std::stable_sort(moves.begin(), moves.end(),
                       [](const Move& a, const Move& b) { return move_size(a) > move_size(b); });
      moves.resize(std::min<size_t>(moves.size(), 3));
      e.largest = std::move(moves);
      if (at > 0) {
        e.before = h.runs[h.groups[g].runs[at - 1]];
        e.suspects = env_suspects(e.before.env.get(), e.run.env.get(), e.before.system, e.run.system,
                                  e.before.build_line, e.run.build_line);
      }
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
  j["pool"] = e.pool.empty() ? nlohmann::json(nullptr) : nlohmann::json(e.pool);
  j["before_run"] = e.before.where.empty() ? nlohmann::json(nullptr) : nlohmann::json(e.before.where);
  j["suspects"] = nlohmann::json::parse(suspects_json(e.suspects));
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
  if (!e.pool.empty()) s += "; found pooled: " + e.pool;
  s += "\n";
  s += indent + "  suspects: " + e.suspects.text + "\n";
  for (const Move& m : e.largest)
    s += indent + "  " + move_label(m.key) + ": " + short_number(m.point.before) + " -> " +
         short_number(m.point.after) + " " + m.key.unit + " (ratio " + short_number(m.point.ratio) + ", p " +
         short_number(m.point.p) + ")\n";
  return s;
}

}  // namespace benchlog
