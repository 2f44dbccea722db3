// The summary: the headline figures of the latest blocks, then the
// repeated runs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "benchlog/contention.h"
#include "benchlog/names.h"
#include "benchlog/benchlog.h"
#include "benchlog/contention.h"
#include "benchlog/escape.h"
#include "benchlog/group.h"
#include "benchlog/write/append.h"

namespace benchlog {

namespace {

// Writes the plain-text summary: one headline line per program from its latest block, then
// statistics over the runs of each group with at least two blocks. headlines picks what to report
// for a group, repeat_headlines reduces each pick to one value per block before summarizing, and
// headline_line does the similar job for a single block. The overloads taking only a ParseResult
// build a GroupAccumulator themselves, adding every block and then calling group_finish, before
// handing over to those that take a ready one.
std::string describe(const FigureKey& k) {
  std::string s(k.test);
  if (k.unit != k.test) s += " " + std::string(k.unit);
  if (k.size_bytes >= 0) s += " " + size_text(k.size_bytes);
  s += ", " + std::to_string(k.threads) + (k.threads == 1 ? " thread" : " threads");
  if (k.thread) s += ", thread " + std::to_string(k.thread);
  if (k.pass) s += ", pass " + std::to_string(k.pass);
  return s;
}

// Takes a fraction, so 0.034 prints as "3.4%"; NaN, where no spread exists, prints as "-".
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

// Lists what to look up, without checking that figures exist: a 1-thread entry is added even if
// none was measured, and repeat_headlines drops it for lack of values. The many-thread entry uses
// the highest count found for the test and is left out when that is 1 or less.
std::vector<Headline> headlines(const Group& g) {
  std::vector<Headline> h;
  const ProgramInfo* p = program_info(g.program);
  if (p == nullptr) return h;
  std::vector<FigureKey> keys;
  keys.reserve(g.series.size());
  for (const Series& s : g.series) keys.push_back(s.key);
  std::vector<HeadlineFigure> figs = headline_figures(*p, keys);
  if (p->headline == HeadlineKind::best_of_passes) {
    for (int threads : {1, 8})
      for (const HeadlineFigure& f : figs) {
        // This key only serves to build the label. Thread 0, size -1 and pass 0 make describe
        // leave those parts out, and the note about passes is appended instead.
        FigureKey k{f.test, f.unit, threads, 0, -1, 0};
        h.push_back({describe(k) + ", best of the passes", f.test, f.unit, threads, -1});
      }
    return h;
  }
  for (const HeadlineFigure& f : figs) {
    int n = 0;
    for (const Series& s : g.series)
      if (s.key.test == f.test && s.key.thread == 0) n = std::max(n, s.key.threads);
    auto add = [&](int threads) {
      FigureKey k{f.test, f.unit, threads, 0, f.size, 0};
      h.push_back({describe(k), f.test, f.unit, threads, f.size});
    };
    add(1);
    if (n > 1) add(n);
  }
  return h;
}

}  // namespace

// Gives one line per headline that has values from at least two blocks, since a median and spread
// of one run say nothing about repetition.
std::vector<std::string> repeat_headlines(const Group& g) {
  std::vector<std::string> lines;
  // Indexed by the block's position in the group, which is what s.at holds.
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
    // Pads the name to 12 columns; a longer name still gets one space.
    out << "  " << name << std::string(name.size() < 12 ? 12 - name.size() : 1, ' ') << g.blocks.size()
        << " runs on " << terminal_text(label) << "\n";
    for (const std::string& line : repeat_headlines(g)) out << "    " << line << "\n";
    // The noisiest rate figure, and the typical spread of all of them.
    const Series* widest = nullptr;
    std::vector<double> spreads;
    for (const Series& s : g.series) {
      // Times in ms are left out, as are series with fewer than two runs. Per-thread and per-pass
      // series do count here, unlike in the headlines above.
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

// Returns the first figure matching on every field, or null. The pointer refers into the block's
// own figures and holds only while they stay unchanged.
const Figure* find(const Block& b, const std::string& test, int threads, int thread, int64_t size,
                   int pass, const std::string& unit) {
  for (const Figure& f : b.figures)
    if (f.test == test && f.threads == threads && f.thread == thread && f.size_bytes == size &&
        f.pass == pass && f.unit == unit)
      return &f;
  return nullptr;
}


int max_threads(const Block& b, const std::string& test) {
  int n = 0;
  for (const Figure& f : b.figures)
    if (f.test == test && f.thread == 0 && f.threads > n) n = f.threads;
  return n;
}

}  // namespace

// Chooses the wording by the program's headline kind. An unknown program has kind none and yields
// only the status note, if any. The code indexes figs directly, so headline_figures has to give at
// least one entry for a single headline and two for best_of_passes.
std::string headline_line(const Block& block) {
  const Block* b = &block;
  std::ostringstream out;
  const ProgramInfo* p = program_info(b->program);
  std::vector<FigureKey> keys;
  keys.reserve(b->figures.size());
  for (const Figure& f : b->figures) keys.push_back(key_of(f));
  std::vector<HeadlineFigure> figs = p ? headline_figures(*p, keys) : std::vector<HeadlineFigure>();
  HeadlineKind kind = p ? p->headline : HeadlineKind::none;
  if (kind == HeadlineKind::single) {
    const HeadlineFigure& h = figs[0];
    int n = max_threads(*b, std::string(h.test));
    const Figure* one = find(*b, std::string(h.test), 1, 0, -1, 0, std::string(h.unit));
    const Figure* many = find(*b, std::string(h.test), n, 0, -1, 0, std::string(h.unit));
    if (one) out << h.test << " " << number_text(one->value) << " with 1 thread";
    // When n is 1, many is the same figure as one, so the n > 1 test keeps it from being printed
    // twice.
    if (many && n > 1) out << ", " << number_text(many->value) << " with " << n << " threads";
  } else if (kind == HeadlineKind::by_size) {
    std::string test = p->headline_test, unit = p->headline_unit;
    int n = max_threads(*b, test);
    out << test << " " << unit;
    std::string sep;
    for (const HeadlineFigure& h : figs) {
      const Figure* one = find(*b, test, 1, 0, h.size, 0, unit);
      const Figure* many = find(*b, test, n, 0, h.size, 0, unit);
      out << sep << " " << size_text(h.size) << ":";
      if (one) out << " " << number_text(one->value) << " (1 thread)";
      if (many && n > 1) out << ", " << number_text(many->value) << " (" << n << " threads)";
      sep = ";";
    }
  } else if (kind == HeadlineKind::best_of_passes) {
    // Passes are numbered 1 to 3, and a missing one is skipped. The result is -1 when no pass has
    // the figure.
    auto best = [&](const HeadlineFigure& h, int threads) {
      double v = -1;
      for (int pass = 1; pass <= 3; ++pass)
        if (const Figure* f = find(*b, std::string(h.test), threads, 0, -1, pass, std::string(h.unit)))
          v = std::max(v, f->value);
      return v;
    };
    const HeadlineFigure &fl = figs[0], &in = figs[1];
    double sf = best(fl, 1), si = best(in, 1), tf = best(fl, 8), ti = best(in, 8);
    out << "best of 3 passes: " << fl.test << " " << number_text(sf) << " " << fl.unit << ", " << in.test << " "
        << number_text(si) << " " << in.unit << " alone";
    // The 8-thread part needs both figures, so it is dropped whole if either is missing.
    if (tf >= 0 && ti >= 0)
      out << "; 8 threads in total " << number_text(tf) << " " << fl.unit << ", " << number_text(ti) << " "
          << in.unit;
  }
  // A stopped block explains why it stopped, any other incomplete one shows its status, and a
  // complete block gets no note.
  if (b->status == Status::stopped)
    out << " [" << stop_reason(*b) << "]";
  else if (b->status != Status::complete)
    out << " [" << b->status << "]";
  return out.str();
}

// acc must already be finished by group_finish. When latest has no blocks to show, the repeated
// runs are not written either.
void write_summary(const ParseResult& latest, const GroupAccumulator& acc, std::ostream& out) {
  auto blocks = latest_blocks(latest);
  if (blocks.empty()) {
    out << "No results to summarise.\n";
    return;
  }
  out << "Headline figures (the latest block of each program):\n";
  for (const Block* b : blocks) {
    std::string name = program_label(b->program, b->build);
    const std::string busy = busy_words(*b);
    out << "  " << name << std::string(name.size() < 12 ? 12 - name.size() : 1, ' ') << headline_line(*b)
        << (busy.empty() ? "" : " [BUSY: " + terminal_text(busy) + "]") << "\n";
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
