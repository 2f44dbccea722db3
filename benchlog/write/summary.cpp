// The summary: the headline figures of the latest blocks, then the
// repeated runs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "benchlog/names.h"
#include "benchlog/benchlog.h"
#include "benchlog/escape.h"
#include "benchlog/group.h"
#include "benchlog/write/append.h"

namespace benchlog {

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
    std::string name = program_label(g.program, g.build);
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

namespace {

const Figure* find(const Block& b, const std::string& test, int threads, int thread, int64_t size,
                   int pass, const std::string& unit) {
  for (const Figure& f : b.figures)
    if (f.test == test && f.threads == threads && f.thread == thread && f.size_bytes == size &&
        f.pass == pass && f.unit == unit)
      return &f;
  return nullptr;
}

std::string size_text(int64_t bytes) {
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes / 1024) + " KB";
}

int max_threads(const Block& b, const std::string& test) {
  int n = 0;
  for (const Figure& f : b.figures)
    if (f.test == test && f.thread == 0 && f.threads > n) n = f.threads;
  return n;
}

}  // namespace

std::string headline_line(const Block& block) {
  const Block* b = &block;
  std::ostringstream out;
  std::string sep;
  if (b->program == "whetstone") {
    int n = max_threads(*b, "MWIPS");
    const Figure* one = find(*b, "MWIPS", 1, 0, -1, 0, "MWIPS");
    const Figure* many = find(*b, "MWIPS", n, 0, -1, 0, "MWIPS");
    if (one) out << "MWIPS " << number_text(one->value) << " with 1 thread";
    if (many && n > 1) out << ", " << number_text(many->value) << " with " << n << " threads";
  } else if (b->program == "hopscan" || b->program == "strider") {
    std::string test = b->program == "hopscan" ? "Serial RD" : "ReadAll";
    int64_t small = -1, large = -1;
    for (const Figure& f : b->figures)
      if (f.test == test && f.unit == "MB/s" && f.threads == 1) {
        if (small < 0 || f.size_bytes < small) small = f.size_bytes;
        if (f.size_bytes > large) large = f.size_bytes;
      }
    int n = max_threads(*b, test);
    out << test << " MB/s";
    for (int64_t s : {small, large}) {
      if (s < 0 || (s == large && large == small && sep.size())) continue;
      const Figure* one = find(*b, test, 1, 0, s, 0, "MB/s");
      const Figure* many = find(*b, test, n, 0, s, 0, "MB/s");
      out << sep << " " << size_text(s) << ":";
      if (one) out << " " << number_text(one->value) << " (1 thread)";
      if (many && n > 1) out << ", " << number_text(many->value) << " (" << n << " threads)";
      sep = ";";
    }
  } else if (b->program == "addspeed") {
    std::string ft = "SSE";
    for (const Figure& f : b->figures)
      if (f.unit == "MFLOPS") ft = f.test;
    auto best = [&](const std::string& test, int threads, const std::string& unit) {
      double v = -1;
      for (int p = 1; p <= 3; ++p)
        if (const Figure* f = find(*b, test, threads, 0, -1, p, unit)) v = std::max(v, f->value);
      return v;
    };
    double sf = best(ft, 1, "MFLOPS"), si = best("Integer", 1, "MIPS");
    double tf = best(ft, 8, "MFLOPS"), ti = best("Integer", 8, "MIPS");
    out << "best of 3 passes: " << ft << " " << number_text(sf) << " MFLOPS, Integer "
        << number_text(si) << " MIPS alone";
    if (tf >= 0 && ti >= 0)
      out << "; 8 threads in total " << number_text(tf) << " MFLOPS, " << number_text(ti) << " MIPS";
  }
  if (b->status != Status::complete) out << " [" << b->status << "]";
  return out.str();
}

void write_summary(const ParseResult& latest, const GroupAccumulator& acc, std::ostream& out) {
  auto blocks = latest_blocks(latest);
  if (blocks.empty()) {
    out << "No results to summarise.\n";
    return;
  }
  out << "Headline figures (the latest block of each program):\n";
  for (const Block* b : blocks) {
    std::string name = program_label(b->program, b->build);
    out << "  " << name << std::string(name.size() < 12 ? 12 - name.size() : 1, ' ') << headline_line(*b) << "\n";
  }
  write_repeat_summary(acc, out);
}

void write_summary(const ParseResult& r, std::ostream& out) {
  GroupAccumulator acc;
  for (const Block& b : r.blocks) group_add(acc, b);
  group_finish(acc);
  write_summary(r, acc, out);
}

}  // namespace benchlog
