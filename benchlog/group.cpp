// Grouping of repeated blocks by machine, program and build, and the
// statistics that summary, json and csv show for them.
#include "benchlog/group.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <tuple>
#include <unordered_map>

#include "benchlog/escape.h"

namespace benchlog {

bool operator<(const FigureKey& a, const FigureKey& b) {
  return std::tie(a.test, a.unit, a.threads, a.thread, a.size_bytes, a.pass) <
         std::tie(b.test, b.unit, b.threads, b.thread, b.size_bytes, b.pass);
}

bool operator==(const FigureKey& a, const FigureKey& b) {
  return std::tie(a.test, a.unit, a.threads, a.thread, a.size_bytes, a.pass) ==
         std::tie(b.test, b.unit, b.threads, b.thread, b.size_bytes, b.pass);
}

size_t hash_of(const FigureKey& k) {
  size_t h = std::hash<std::string_view>()(k.test);
  for (size_t v : {std::hash<std::string_view>()(k.unit), static_cast<size_t>(k.threads), static_cast<size_t>(k.thread),
                   static_cast<size_t>(k.size_bytes), static_cast<size_t>(k.pass)})
    h = h * 1000003 ^ v;
  return h;
}

FigureKey key_of(const Figure& f) { return {f.test, f.unit, f.threads, f.thread, f.size_bytes, f.pass}; }

std::string machine_identity(const Machine& m) {
  if (!m.present) return "";
  size_t size = 0;
  for (const std::string& line : m.lines) size += line.size() + 1;
  std::string id;
  id.reserve(size);
  for (size_t i = 0; i < m.lines.size(); ++i) {
    std::string_view line = m.lines[i];
    if (i == 2) {
      // "  brand Measured 2445 MHz": the clock is measured anew each run.
      size_t at = line.rfind(" Measured");
      if (at != std::string_view::npos) line = line.substr(0, at + 9);
    } else if (i == 7 || i == 8) {
      // "  Memory 24103 MB, Free 22559 MB"
      size_t at = line.find(", Free");
      if (at != std::string_view::npos) line = line.substr(0, at);
    }
    id += line;
    id += '\n';
  }
  return id;
}

int series_of(GroupAccumulator& acc, int gi, size_t fi, const Figure& f, bool add) {
  Group& g = acc.groups[gi];
  std::vector<int>& order = acc.last_order[gi];
  if (fi < order.size() && order[fi] >= 0) {
    const FigureKey& k = g.series[order[fi]].key;
    if (k.threads == f.threads && k.thread == f.thread && k.size_bytes == f.size_bytes && k.pass == f.pass &&
        k.test == f.test && k.unit == f.unit)
      return order[fi];
  }
  auto& index = acc.series_index[gi];
  FigureKey key = key_of(f);
  auto it = index.find(key);
  int s = -1;
  if (it != index.end()) {
    s = it->second;
  } else if (add) {
    s = static_cast<int>(g.series.size());
    index.emplace(key, s);
    g.series.emplace_back();
    g.series.back().key = key;
  }
  if (fi >= order.size()) order.resize(fi + 1, -1);
  order[fi] = s;
  return s;
}

int group_add(GroupAccumulator& acc, const Block& b, std::vector<int>* figure_series) {
  size_t bi = acc.blocks++;
  if (figure_series) figure_series->clear();
  if (b.figures.empty()) return -1;
  MachineId id = machine_id(b);
  auto [it, added] = acc.index.emplace(std::make_tuple(id.key, b.program, b.build),
                                       static_cast<int>(acc.groups.size()));
  if (added) {
    acc.groups.emplace_back();
    Group& g = acc.groups.back();
    g.machine = std::get<0>(it->first);
    g.id = std::move(id);
    g.program = b.program;
    g.build = b.build;
    g.first = b.machine;
    acc.series_index.emplace_back();
    acc.last_order.emplace_back();
  }
  int gi = it->second;
  Group& g = acc.groups[gi];
  uint32_t at = static_cast<uint32_t>(g.blocks.size());
  g.blocks.push_back(bi);
  if (figure_series) figure_series->assign(b.figures.size(), -1);
  for (size_t fi = 0; fi < b.figures.size(); ++fi) {
    int s = series_of(acc, gi, fi, b.figures[fi], true);
    Series& se = g.series[s];
    if (!se.at.empty() && se.at.back() == at) continue;  // the same figure twice in one block: the first counts
    se.values.push_back(b.figures[fi].value);
    se.at.push_back(at);
    if (figure_series) (*figure_series)[fi] = s;
  }
  return gi;
}

void group_finish(GroupAccumulator& acc) {
  for (Group& g : acc.groups)
    for (Series& s : g.series) s.stats = summarize(s.values);
}

Grouping group_blocks(const ParseResult& r) {
  Grouping out;
  GroupAccumulator acc;
  out.block_group.resize(r.blocks.size());
  out.figure_series.resize(r.blocks.size());
  for (size_t bi = 0; bi < r.blocks.size(); ++bi)
    out.block_group[bi] = group_add(acc, r.blocks[bi], &out.figure_series[bi]);
  group_finish(acc);
  out.groups = std::move(acc.groups);
  return out;
}

RepeatColumns repeat_columns(GroupAccumulator finished) {
  RepeatColumns c;
  c.groups = std::move(finished);
  size_t groups = c.groups.groups.size();
  c.stamp.resize(groups);
  c.cells.resize(groups);
  for (size_t gi = 0; gi < groups; ++gi) {
    const Group& g = c.groups.groups[gi];
    c.stamp[gi].assign(g.series.size(), 0);
    for (const Series& s : g.series) {
      const Summary& st = s.stats;
      if (st.n < 2) {
        c.cells[gi].push_back(",,,,,");
        continue;
      }
      c.any = true;
      c.cells[gi].push_back("," + std::to_string(st.n) + "," + number_text(st.median) + "," + number_text(st.min) +
                            "," + number_text(st.max) + "," + (std::isnan(st.spread) ? "" : number_text(st.spread)));
    }
  }
  return c;
}

RepeatColumns repeat_columns(const ParseResult& r) {
  GroupAccumulator acc;
  for (const Block& b : r.blocks) group_add(acc, b);
  group_finish(acc);
  return repeat_columns(std::move(acc));
}

int repeat_block(RepeatColumns& c, const Block& b) {
  ++c.next;
  if (b.figures.empty()) return -1;
  auto it = c.groups.index.find(std::make_tuple(machine_id(b).key, b.program, b.build));
  return it == c.groups.index.end() ? -1 : it->second;
}

void append_repeat_cells(RepeatColumns& c, int group, size_t fi, const Figure& f, std::string& o) {
  int s = group < 0 ? -1 : series_of(c.groups, group, fi, f, false);
  // The stamp (1 + the block's position) gives a figure that a block holds
  // twice its cells once, as it counted once.
  if (s < 0 || c.stamp[group][s] == c.next) {
    o += ",,,,,";
    return;
  }
  c.stamp[group][s] = c.next;
  o += c.cells[group][s];
}

namespace {

std::string size_words(int64_t bytes) {
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes / 1024) + " KB";
}

std::string describe(const FigureKey& k) {
  std::string s(k.test);
  if (k.unit != k.test) s += " " + std::string(k.unit);
  if (k.size_bytes >= 0) s += " " + size_words(k.size_bytes);
  s += ", " + std::to_string(k.threads) + (k.threads == 1 ? " thread" : " threads");
  if (k.thread) s += ", thread " + std::to_string(k.thread);
  if (k.pass) s += ", pass " + std::to_string(k.pass);
  return s;
}

std::string percent(double spread) {
  if (std::isnan(spread)) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", spread * 100);
  return buf;
}

// A headline figure: the whole-measurement figure of test in unit, at one
// size and thread count; for the register-add program the best of its
// passes in each block.
struct Headline {
  std::string label;
  std::string_view test, unit;
  int threads;
  int64_t size;
};

std::vector<Headline> headlines(const Group& g) {
  std::vector<Headline> h;
  auto max_threads = [&](std::string_view test) {
    int n = 0;
    for (const Series& s : g.series)
      if (s.key.test == test && s.key.thread == 0) n = std::max(n, s.key.threads);
    return n;
  };
  auto add = [&](std::string_view test, std::string_view unit, int threads, int64_t size) {
    if (threads <= 0) return;
    FigureKey k{test, unit, threads, 0, size, 0};
    h.push_back({describe(k), test, unit, threads, size});
  };
  if (g.program == "whetstone") {
    int n = max_threads("MWIPS");
    add("MWIPS", "MWIPS", 1, -1);
    if (n > 1) add("MWIPS", "MWIPS", n, -1);
  } else if (g.program == "hopscan" || g.program == "strider") {
    std::string_view test = g.program == "hopscan" ? "Serial RD" : "ReadAll";
    int64_t small = -1, large = -1;
    for (const Series& s : g.series)
      if (s.key.test == test && s.key.unit == "MB/s" && s.key.threads == 1 && s.key.thread == 0) {
        if (small < 0 || s.key.size_bytes < small) small = s.key.size_bytes;
        large = std::max(large, s.key.size_bytes);
      }
    int n = max_threads(test);
    for (int64_t size : {small, large}) {
      if (size < 0 || (size == large && large == small && !h.empty())) continue;
      add(test, "MB/s", 1, size);
      if (n > 1) add(test, "MB/s", n, size);
    }
  } else if (g.program == "addspeed") {
    std::string_view ft = "SSE";
    for (const Series& s : g.series)
      if (s.key.unit == "MFLOPS") ft = s.key.test;
    for (int threads : {1, 8}) {
      for (std::string_view test : {ft, std::string_view("Integer")}) {
        std::string_view unit = test == "Integer" ? "MIPS" : "MFLOPS";
        FigureKey k{test, unit, threads, 0, -1, 0};
        h.push_back({describe(k) + ", best of the passes", test, unit, threads, -1});
      }
    }
  }
  return h;
}

}  // namespace

std::vector<std::string> repeat_headlines(const Group& g) {
  std::vector<std::string> lines;
  std::vector<double> best(g.blocks.size());
  for (const Headline& h : headlines(g)) {
    // Per block the best of its figures of the headline (of the passes).
    std::fill(best.begin(), best.end(), -1);
    for (const Series& s : g.series)
      if (s.key.test == h.test && s.key.unit == h.unit && s.key.threads == h.threads && s.key.thread == 0 &&
          s.key.size_bytes == h.size)
        for (size_t i = 0; i < s.values.size(); ++i) best[s.at[i]] = std::max(best[s.at[i]], s.values[i]);
    std::vector<double> values;
    for (double v : best)
      if (v >= 0) values.push_back(v);
    if (values.size() < 2) continue;
    Summary s = summarize(values);
    lines.push_back(h.label + ": n " + std::to_string(s.n) + ", median " + number_text(s.median) + ", " +
                    number_text(s.min) + " to " + number_text(s.max) + ", spread " + percent(s.spread));
  }
  return lines;
}

void write_repeat_summary(const GroupAccumulator& acc, std::ostream& out) {
  // Groups that would read alike say what tells their machines apart.
  std::vector<MachineId> ids;
  for (const Group& g : acc.groups)
    if (g.blocks.size() >= 2) ids.push_back(g.id);
  std::vector<std::string> labels = distinct_labels(ids);
  size_t shown = 0;
  bool first = true;
  for (const Group& g : acc.groups) {
    if (g.blocks.size() < 2) continue;
    const std::string& label = labels[shown++];
    if (first)
      out << "Repeated runs (median of the runs, lowest to highest, spread = (highest - lowest) / median):\n";
    first = false;
    std::string name = g.program + (g.build ? std::to_string(g.build) : "");
    out << "  " << name << std::string(name.size() < 12 ? 12 - name.size() : 1, ' ') << g.blocks.size()
        << " runs on " << terminal_text(label) << "\n";
    for (const std::string& line : repeat_headlines(g)) out << "    " << line << "\n";
    // The noisiest rate figure, and the typical spread of all of them.
    const Series* widest = nullptr;
    std::vector<double> spreads;
    for (const Series& s : g.series) {
      if (s.stats.n < 2 || std::isnan(s.stats.spread) || s.key.unit == "ms") continue;
      spreads.push_back(s.stats.spread);
      if (widest == nullptr || s.stats.spread > widest->stats.spread) widest = &s;
    }
    if (widest) {
      out << "    median spread of " << spreads.size() << " repeated figures " << percent(summarize(spreads).median)
          << "; widest " << percent(widest->stats.spread) << ": " << describe(widest->key) << ", n "
          << widest->stats.n << "\n";
    }
  }
}

void write_repeat_summary(const ParseResult& r, std::ostream& out) {
  GroupAccumulator acc;
  for (const Block& b : r.blocks) group_add(acc, b);
  group_finish(acc);
  write_repeat_summary(acc, out);
}

}  // namespace benchlog
