// The verdict sentences of a comparison, from the compare table alone.
#include "benchlog/verdict.h"

#include "benchlog/names.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace benchlog {

namespace {

// Inputs named one by one before the rest are counted.
constexpr size_t kNamedInputs = 8;
// Programs whose differences lie within this many percent points share a
// clause ("30 % slower on strider64 and strider32").
constexpr double kJoinPoints = 5;

// Joins as a sentence would: "a", "a and b", "a, b and c". An empty list gives an empty string, so
// callers check for that first.
std::string list_text(const std::vector<std::string>& names) {
  std::string s;
  for (size_t i = 0; i < names.size(); ++i)
    s += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return s;
}

// The format must take exactly one double. Output longer than the buffer is cut at 47 characters,
// not overrun.
std::string number(double v, const char* format) {
  char buf[48];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// "30 % slower", "12 % faster", "2.3 times as fast"; the size of a
// geometric mean g of ratios.
std::string how_much(double g) {
  // Ratios above 1 mean faster. From 2 up the ratio itself is told, below that its distance from
  // 1: 2.3 gives "2.3 times as fast", 0.7 gives "30 % slower". Under half a percent would round to
  // "0 %", hence "less than 1".
  if (g >= 2) return number(g, "%.1f") + " times as fast";
  double pct = std::fabs(g - 1) * 100;
  std::string p = pct < 0.5 ? "less than 1" : number(pct, "%.0f");
  return p + " % " + (g > 1 ? "faster" : "slower");
}

// The smallest of 0.001, 0.01 and alpha that p stays under.
std::string p_bound(double p, double alpha) {
  // The test b < alpha keeps the printed bound from exceeding alpha. With alpha 0.05, p = 0.004
  // prints 0.01 and p = 0.03 prints 0.05; with alpha 0.005, p = 0.003 passes over 0.01 and prints
  // 0.005.
  for (double b : {0.001, 0.01})
    if (p <= b && b < alpha) return number(b, "%g");
  return number(alpha, "%g");
}

// One or more programs that moved the same way by about the same amount. log_sum holds each
// program's log mean times its figures, so exp(log_sum / figures) weights programs by how many
// figures they have.
struct Clause {
  std::vector<std::string> programs;
  int figures = 0, significant = 0, direction = 0;
  double log_sum = 0;  // over the figures, for the joint geometric mean
  double p_max = 0;
};

}  // namespace

// Trailing slashes go, but a lone "/" stays: "runs/a//" becomes "runs/a".
std::string input_name(const CompareSource& s) {
  std::string n = s.name;
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n;
}

// Gives one entry per column after the first, in column order, even when it shares no figure with
// the first; its programs are then empty. Programs stand in the order their rows first appear.
std::vector<InputVerdict> verdict_of(const CompareTable& t) {
  std::vector<InputVerdict> out;
  for (size_t c = 1; c < t.columns.size(); ++c) {
    InputVerdict v;
    v.column = c;
    std::map<std::string, size_t> index;
    // Runs parallel to v.programs: both grow together, and the same index serves both.
    std::vector<double> log_sums;
    // The rows of one program and build mostly follow each other: its
    // entry is looked up when they change.
    const CompareRow* last = nullptr;
    size_t at = 0;
    for (const CompareRow& row : t.rows) {
      // A row may have fewer cells than there are columns. As c is at least 1, passing this check
      // also guarantees that cells[0], read below, exists.
      if (!mean_figure(row) || c >= row.cells.size()) continue;
      const CompareCell& cell = row.cells[c];
      // A single NaN would turn the program's whole log sum into NaN.
      if (std::isnan(cell.ratio)) continue;
      if (!last || row.build != last->build || row.program != last->program) {
        std::string name = program_label(row.program, row.build);
        // If the label is already known, emplace leaves the map alone and returns the old index,
        // so rows of a program that do not follow each other still land in one entry.
        auto [it, fresh] = index.emplace(name, v.programs.size());
        if (fresh) {
          v.programs.push_back({});
          v.programs.back().program = name;
          log_sums.push_back(0);
        }
        at = it->second;
        last = &row;
      }
      // Taken only after the push_back above, which may move the vector's elements.
      ProgramVerdict& p = v.programs[at];
      ++p.figures;
      // Logs make opposite ratios cancel: 2 and 0.5 average to 1, not 1.25.
      log_sums[at] += std::log(cell.ratio);
      // A thin figure still counts towards figures and the geometric mean.
      if (cell.stats.n < 3 || row.cells[0].stats.n < 3) ++p.thin;
      if (!cell.significant_first) continue;
      (cell.ratio > 1 ? p.faster : p.slower) += 1;
      // Covers the significant figures of both directions.
      p.p_max = std::max(p.p_max, cell.p_first);
    }
    for (size_t i = 0; i < v.programs.size(); ++i) {
      ProgramVerdict& p = v.programs[i];
      // An entry is made only for a row that is then counted, so figures is at least 1 here.
      p.geomean = std::exp(log_sums[i] / p.figures);
      // A direction counts when more figures moved significantly that way
      // than chance alone gives (alpha of the figures): the direction of
      // the mean, or mixed when both do or only the other one does.
      double chance = t.alpha * p.figures;
      // With alpha 0.05 and 20 figures chance is 1, so two figures must move one way; with 10
      // figures it is 0.5 and one is enough.
      bool up = p.faster > chance, down = p.slower > chance;
      if (up && !down && p.geomean > 1) p.direction = 1;
      else if (down && !up && p.geomean < 1) p.direction = -1;
      else p.mixed = up || down;
    }
    out.push_back(std::move(v));
  }
  return out;
}

// Starts at column 0, unlike the verdicts: load on the first input distorts every ratio taken
// against it.
std::vector<BusySentence> busy_sentences(const CompareTable& t, const std::vector<std::string>& names) {
  std::vector<BusySentence> out;
  for (size_t c = 0; c < t.columns.size(); ++c) {
    const CompareSource& s = t.columns[c];
    std::vector<std::string> parts;
    std::string why;
    std::map<std::string, std::pair<int, int>> counts;  // program: marked, blocks
    std::vector<std::string> order;
    for (const CompareBlock& b : s.blocks) {
      std::string name = program_label(b.program, b.build);
      // The map sorts by name, so order keeps the blocks' sequence. The check must precede
      // counts[name], which creates the entry.
      if (!counts.count(name)) order.push_back(name);
      auto& n = counts[name];
      ++n.second;
      if (b.busy.empty()) continue;
      ++n.first;
      if (why.empty()) why = b.busy;
    }
    for (const std::string& name : order)
      if (counts[name].first)
        parts.push_back(name + " (" + std::to_string(counts[name].first) + " of " + std::to_string(counts[name].second) +
                        (counts[name].second == 1 ? " block)" : " blocks)"));
    if (parts.empty()) continue;
    std::string who = c < names.size() ? names[c] : input_name(s);
    out.push_back({who + " ran on a busy machine for " + list_text(parts) +
                       ": its ratios may show the load, not the program.",
                   why});
  }
  return out;
}

std::string untested_text(int a, int b) {
  if (a == b) return std::to_string(a) + (a == 1 ? " run" : " runs") + " each: not tested";
  return std::to_string(a) + " and " + std::to_string(b) + " runs: not tested";
}

// Sentences on single inputs come first, then the count of unnamed ones, then the grouped inputs
// without a difference and those with too few runs.
std::vector<std::string> verdict_sentences(const CompareTable& t, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  if (t.columns.size() < 2) return out;
  auto name_of = [&](size_t c) { return c < names.size() ? names[c] : input_name(t.columns[c]); };
  std::string base = name_of(0);
  std::string alpha = number(t.alpha, "%g");
  std::vector<std::string> same, thin;
  size_t differ = 0, unnamed = 0;
  for (const InputVerdict& v : verdict_of(t)) {
    std::string name = name_of(v.column);
    if (v.programs.empty()) continue;  // nothing in common with the first
    std::vector<Clause> clauses;
    std::vector<std::string> quiet, mixed, few;
    int figures = 0, thin_figures = 0, significant = 0, quiet_significant = 0, quiet_figures = 0;
    // Programs that moved, larger moves first, joined while close.
    std::vector<const ProgramVerdict*> moved;
    for (const ProgramVerdict& p : v.programs) {
      figures += p.figures;
      thin_figures += p.thin;
      significant += p.faster + p.slower;
      // A program lands in the first case that fits: few needs every figure thin, so one with only
      // some thin figures can still be mixed or quiet.
      if (p.direction != 0) moved.push_back(&p);
      else if (p.thin == p.figures) few.push_back(p.program);
      else if (p.mixed) mixed.push_back(p.program + " (" + std::to_string(p.faster) + " figures faster, " +
                                                        std::to_string(p.slower) + " slower)");
      else {
        quiet.push_back(p.program);
        quiet_significant += p.faster + p.slower;
        quiet_figures += p.figures;
      }
    }
    // Slower programs come before faster ones. Size is measured in logs, so 0.5 and 2 are equally
    // large moves.
    std::stable_sort(moved.begin(), moved.end(), [](const ProgramVerdict* a, const ProgramVerdict* b) {
      if (a->direction != b->direction) return a->direction < b->direction;
      return std::fabs(std::log(a->geomean)) > std::fabs(std::log(b->geomean));
    });
    for (const ProgramVerdict* p : moved) {
      double pct = std::fabs(p->geomean - 1) * 100;
      if (!clauses.empty()) {
        Clause& last = clauses.back();
        double last_pct = std::fabs(std::exp(last.log_sum / last.figures) - 1) * 100;
        // Compared with the clause's joint mean, not its last member: with equal figures, 30 % and
        // 26 % slower join at about 28 %, and 22 % then starts a new clause. A program at 2 or
        // more always starts its own.
        if (last.direction == p->direction && std::fabs(last_pct - pct) <= kJoinPoints && p->geomean < 2) {
          last.programs.push_back(p->program);
          last.figures += p->figures;
          last.significant += p->direction > 0 ? p->faster : p->slower;
          last.log_sum += std::log(p->geomean) * p->figures;
          last.p_max = std::max(last.p_max, p->p_max);
          continue;
        }
      }
      Clause c;
      c.programs = {p->program};
      c.figures = p->figures;
      c.significant = p->direction > 0 ? p->faster : p->slower;
      c.direction = p->direction;
      c.log_sum = std::log(p->geomean) * p->figures;
      c.p_max = p->p_max;
      clauses.push_back(c);
    }
    // The words follow the counts: figures significant alone, no more
    // than chance gives, are said as such, not as "no difference".
    auto chance_words = [&](int sig, int of) {
      return std::to_string(sig) + " of " + std::to_string(of) + " figures significant at p ≤ " + alpha +
             ", no more than chance gives";
    };
    if (clauses.empty() && mixed.empty()) {
      if (thin_figures == figures) thin.push_back(name);
      else if (significant == 0) same.push_back(name);
      else if (++differ <= kNamedInputs)
        out.push_back(name + " shows no difference from " + base + " beyond chance (" +
                      chance_words(significant, figures) + ").");
      else ++unnamed;
      continue;
    }
    // Shares its count with the beyond-chance sentences above, so at most kNamedInputs inputs get
    // a sentence of their own.
    ++differ;
    if (differ > kNamedInputs) {
      ++unnamed;
      continue;
    }
    std::string s;
    for (size_t i = 0; i < clauses.size(); ++i) {
      const Clause& c = clauses[i];
      double g = std::exp(c.log_sum / c.figures);
      if (i > 0) s += i + 1 == clauses.size() ? " and " : ", ";
      s += how_much(g);
      // Only the first clause names the two inputs, and its wording picks the link: "2.3 times as
      // fast as", but "30 % slower than".
      if (i == 0) s = name + " is " + s + (g >= 2 ? " as " : " than ") + base;
      s += " on " + list_text(c.programs) + " (" + std::to_string(c.significant) + " of " + std::to_string(c.figures) +
           " figures significant, p ≤ " + p_bound(c.p_max, t.alpha) + ")";
    }
    if (!mixed.empty()) s += (s.empty() ? name + " against " + base + ": mixed" : "; mixed") + (" on " + list_text(mixed));
    // Clauses or mixed programs have already filled s, so a leading semicolon is right here.
    if (!few.empty()) s += "; too few runs to tell on " + list_text(few) + " (fewer than 3 a side)";
    if (!quiet.empty())
      s += (quiet_significant ? "; no difference beyond chance " : "; no significant difference ") +
           (quiet.size() <= 3 ? "on " + list_text(quiet) : std::string("elsewhere")) +
           (quiet_significant ? " (" + chance_words(quiet_significant, quiet_figures) + ")" : "");
    out.push_back(s + ".");
  }
  if (unnamed)
    out.push_back("And " + std::to_string(unnamed) + " more inputs differ from " + base + ".");
  // Past kNamedInputs names only their number is given, which fits the plural verb the callers
  // choose for more than one.
  auto group = [&](const std::vector<std::string>& names, const std::string& tail) {
    if (names.empty()) return;
    std::string who = names.size() <= kNamedInputs ? list_text(names) : std::to_string(names.size()) + " inputs";
    out.push_back(who + tail);
  };
  group(same, (same.size() == 1 ? " shows" : " show") + std::string(" no significant difference from ") + base +
                  " (p > " + alpha + " or fewer than 3 runs a side on every figure).");
  group(thin, std::string(thin.size() == 1 ? " has" : " have") + " too few runs to tell from " + base +
                  " (fewer than 3 runs a side): the ratios are raw, not tested.");
  // Reached when no other input had a program in common with the first.
  if (out.empty()) out.push_back("No figure is shared with " + base + ": nothing to compare.");
  return out;
}

}  // namespace benchlog
