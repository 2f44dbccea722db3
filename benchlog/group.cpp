// Grouping of repeated blocks by machine, program and build, and the
// statistics that summary, json and csv show for them.
#include "benchlog/group.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <tuple>
#include <unordered_map>

#include "benchlog/group_json.h"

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
  std::string id;
  for (size_t i = 0; i < m.lines.size(); ++i) {
    std::string line = m.lines[i];
    if (i == 2) {
      // "  brand Measured 2445 MHz": the clock is measured anew each run.
      size_t at = line.rfind(" Measured");
      if (at != std::string::npos) line.resize(at + 9);
    } else if (i == 7 || i == 8) {
      // "  Memory 24103 MB, Free 22559 MB"
      size_t at = line.find(", Free");
      if (at != std::string::npos) line.resize(at);
    }
    id += line;
    id += '\n';
  }
  return id;
}

Grouping group_blocks(const ParseResult& r) {
  Grouping out;
  out.block_group.assign(r.blocks.size(), -1);
  out.figure_series.resize(r.blocks.size());
  std::map<std::tuple<std::string, std::string, int>, int> index;
  std::vector<std::unordered_map<FigureKey, int, FigureKeyHash>> series_index;
  std::vector<std::vector<size_t>> last_block;  // per group and series
  for (size_t bi = 0; bi < r.blocks.size(); ++bi) {
    const Block& b = r.blocks[bi];
    if (b.figures.empty() || b.status == "unreadable") continue;
    std::string id = machine_identity(b.machine);
    auto [it, added] = index.emplace(std::make_tuple(id, b.program, b.build), static_cast<int>(out.groups.size()));
    if (added) {
      out.groups.push_back({id, b.program, b.build, {}, {}});
      series_index.emplace_back();
      last_block.emplace_back();
    }
    int gi = it->second;
    Group& g = out.groups[gi];
    g.blocks.push_back(bi);
    out.block_group[bi] = gi;
    std::vector<int>& fs = out.figure_series[bi];
    fs.assign(b.figures.size(), -1);
    for (size_t fi = 0; fi < b.figures.size(); ++fi) {
      const Figure& f = b.figures[fi];
      auto [s, fresh] = series_index[gi].emplace(key_of(f), static_cast<int>(g.series.size()));
      if (fresh) {
        g.series.push_back({key_of(f), {}, {}});
        last_block[gi].push_back(bi);
      } else if (last_block[gi][s->second] == bi) {
        continue;  // the same figure twice in one block: the first counts
      }
      last_block[gi][s->second] = bi;
      g.series[s->second].values.push_back(f.value);
      fs[fi] = s->second;
    }
  }
  for (Group& g : out.groups)
    for (Series& s : g.series) s.stats = summarize(s.values);
  return out;
}

const Machine& group_machine(const ParseResult& r, const Group& g) {
  const Block* latest = &r.blocks[g.blocks.front()];
  for (size_t i : g.blocks)
    if (r.blocks[i].start >= latest->start) latest = &r.blocks[i];
  return latest->machine;
}

namespace {

std::string spread_text(double spread) { return std::isnan(spread) ? "" : number_text(spread); }

}  // namespace

std::string RepeatColumns::cells(size_t block, size_t figure) const {
  int g = grouping.block_group[block];
  int s = g < 0 ? -1 : grouping.figure_series[block][figure];
  if (s < 0) return ",,,,,";
  const Summary& st = grouping.groups[g].series[s].stats;
  if (st.n < 2) return ",,,,,";
  return "," + std::to_string(st.n) + "," + number_text(st.median) + "," + number_text(st.min) + "," +
         number_text(st.max) + "," + spread_text(st.spread);
}

RepeatColumns repeat_columns(const ParseResult& r) {
  RepeatColumns c;
  c.grouping = group_blocks(r);
  for (const Group& g : c.grouping.groups)
    for (const Series& s : g.series)
      if (s.stats.n >= 2) c.any = true;
  return c;
}

nlohmann::ordered_json groups_json(const ParseResult& r) {
  using nlohmann::ordered_json;
  Grouping grouping = group_blocks(r);
  ordered_json groups = ordered_json::array();
  auto number = [](double v) -> ordered_json {
    if (std::isnan(v)) return nullptr;
    if (std::floor(v) == v && std::fabs(v) < 9e15) return static_cast<int64_t>(v);
    return v;
  };
  for (const Group& g : grouping.groups) {
    if (g.blocks.size() < 2) continue;
    ordered_json j;
    j["program"] = g.program;
    j["build"] = g.build == 0 ? ordered_json(nullptr) : ordered_json(g.build);
    ordered_json lines = ordered_json::array();
    size_t p = 0;
    while (p < g.machine.size()) {
      size_t e = g.machine.find('\n', p);
      lines.push_back(g.machine.substr(p, e - p));
      p = e + 1;
    }
    j["machine_lines"] = g.machine.empty() ? ordered_json(nullptr) : lines;
    j["blocks"] = g.blocks;
    ordered_json figs = ordered_json::array();
    for (const Series& s : g.series) {
      if (s.stats.n < 2) continue;
      ordered_json f;
      f["test"] = s.key.test;
      f["threads"] = s.key.threads;
      f["thread"] = s.key.thread;
      f["size_bytes"] = s.key.size_bytes < 0 ? ordered_json(nullptr) : ordered_json(s.key.size_bytes);
      f["pass"] = s.key.pass == 0 ? ordered_json(nullptr) : ordered_json(s.key.pass);
      f["unit"] = s.key.unit;
      f["n"] = s.stats.n;
      f["median"] = number(s.stats.median);
      f["min"] = number(s.stats.min);
      f["max"] = number(s.stats.max);
      f["spread"] = number(s.stats.spread);
      ordered_json values = ordered_json::array();
      for (double v : s.values) values.push_back(number(v));
      f["values"] = std::move(values);
      figs.push_back(std::move(f));
    }
    j["figures"] = std::move(figs);
    groups.push_back(std::move(j));
  }
  return groups.empty() ? ordered_json(nullptr) : groups;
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

void write_repeat_summary(const ParseResult& r, std::ostream& out) {
  Grouping grouping = group_blocks(r);
  bool first = true;
  for (const Group& g : grouping.groups) {
    if (g.blocks.size() < 2) continue;
    if (first)
      out << "Repeated runs (median of the runs, lowest to highest, spread = (highest - lowest) / median):\n";
    first = false;
    const Machine& m = group_machine(r, g);
    std::string name = g.program + (g.build ? std::to_string(g.build) : "");
    out << "  " << name << std::string(name.size() < 12 ? 12 - name.size() : 1, ' ') << g.blocks.size()
        << " runs on ";
    if (m.present)
      out << (m.brand.empty() ? m.vendor : m.brand) << ", " << m.processors << " processors\n";
    else
      out << "a machine the blocks do not describe\n";
    for (const Headline& h : headlines(g)) {
      std::vector<double> values;
      for (size_t bi : g.blocks) {
        double best = -1;
        for (const Figure& f : r.blocks[bi].figures)
          if (f.test == h.test && f.unit == h.unit && f.threads == h.threads && f.thread == 0 &&
              f.size_bytes == h.size)
            best = std::max(best, f.value);
        if (best >= 0) values.push_back(best);
      }
      if (values.size() < 2) continue;
      Summary s = summarize(values);
      out << "    " << h.label << ": n " << s.n << ", median " << number_text(s.median) << ", "
          << number_text(s.min) << " to " << number_text(s.max) << ", spread " << percent(s.spread) << "\n";
    }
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

}  // namespace benchlog
