// Two or more inputs side by side: the compare table (medians, ratios to the
// first input, U tests, outlier marks, geometric means) as data; the text
// and CSV forms are in write/compare.cpp.
#include "benchlog/compare.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "benchlog/contention.h"
#include "benchlog/escape.h"

namespace benchlog {

namespace {

const double kNaN = std::nan("");

}  // namespace

CompareSource compare_source(const ParseResult& r, const std::string& name) {
  CompareSource src;
  src.name = name;
  Grouping grouping = group_blocks(r);
  // Per program and build one group: one with a machine description before
  // one without (a cancelled or cut block has none), then the most
  // complete blocks, the most blocks, the latest start, the later position.
  auto rank = [&](const Group& g) {
    std::string latest;
    int complete = 0;
    for (size_t i : g.blocks) {
      latest = std::max(latest, r.blocks[i].start);
      complete += r.blocks[i].status == Status::complete;
    }
    return std::make_tuple(!g.machine.empty(), complete, g.blocks.size(), latest);
  };
  std::map<std::pair<std::string, int>, size_t> chosen;
  std::vector<std::pair<std::string, int>> order;
  for (size_t gi = 0; gi < grouping.groups.size(); ++gi) {
    const Group& g = grouping.groups[gi];
    auto key = std::make_pair(g.program, g.build);
    auto it = chosen.find(key);
    if (it == chosen.end()) {
      chosen[key] = gi;
      order.push_back(key);
    } else if (rank(g) >= rank(grouping.groups[it->second])) {
      it->second = gi;
    }
  }
  // The machine most of the chosen blocks ran on (the latest block's among
  // equals).
  std::map<std::string, std::pair<size_t, const Block*>> machines;
  for (auto& key : order) {
    Group& g = grouping.groups[chosen[key]];
    for (size_t i : g.blocks) {
      const Block& b = r.blocks[i];
      src.blocks.push_back({b.file, b.line, b.program, b.build, b.start, b.status, busy_words(b)});
      if (g.machine.empty()) continue;
      auto& m = machines[g.machine];
      ++m.first;
      if (m.second == nullptr || b.start >= m.second->start) m.second = &b;
    }
    src.parts.push_back({g.program, g.build, std::move(g.series)});
  }
  src.machines = static_cast<int>(machines.size());
  const Block* best = nullptr;
  size_t best_n = 0;
  for (auto& [id, m] : machines)
    if (m.first > best_n || (m.first == best_n && m.second->start > best->start)) {
      best = m.second;
      best_n = m.first;
    }
  if (best) src.machine = best->machine;
  return src;
}

bool rate_figure(const CompareRow& row) { return row.key.unit != "ms"; }
namespace {

// One side of a ratio interval and of a U test: its values sorted, equal
// ones once with how many there are, and how many come before each.
struct IntervalSide {
  std::vector<double> v;
  std::vector<uint64_t> w, before;  // before: one more than v, the last the total
  bool sorted = false;    // no value is NaN (else v is left as given)
  bool positive = false;  // every value above 0 (else there is no interval)
  bool plain = false;     // every value within [1e-100, 1e100]: ratios and products of them stay normal
};

void make_side(const double* x, size_t n, IntervalSide& s) {
  s.v.assign(x, x + n);
  s.w.clear();
  s.before.clear();
  s.sorted = s.positive = s.plain = true;
  for (double d : s.v) {
    s.sorted &= !std::isnan(d);
    s.positive &= d > 0;
    s.plain &= d >= 1e-100 && d <= 1e100;
  }
  if (!s.sorted) return;
  if (!std::is_sorted(s.v.begin(), s.v.end())) std::sort(s.v.begin(), s.v.end());
  size_t out = 0;
  for (size_t i = 0; i < s.v.size();) {
    size_t j = i + 1;
    while (j < s.v.size() && s.v[j] == s.v[i]) ++j;
    s.v[out++] = s.v[i];
    s.w.push_back(j - i);
    i = j;
  }
  s.v.resize(out);
  uint64_t sum = 0;
  for (uint64_t w : s.w) s.before.push_back(sum), sum += w;
  s.before.push_back(sum);
}

// The U test of b's values against a's by the normal bound, the two sides
// merged in order: b's rank sum and the tie sum are those ranking both
// together gives (mid-ranks are halves, so their sums are exact in any
// order).
UTest side_test(const IntervalSide& B, const IntervalSide& A) {
  double rank_sum = 0, tie_sum = 0;
  uint64_t at = 0;
  for (size_t i = 0, j = 0; i < B.v.size() || j < A.v.size();) {
    const double v = j == A.v.size() || (i < B.v.size() && B.v[i] <= A.v[j]) ? B.v[i] : A.v[j];
    const uint64_t in_b = i < B.v.size() && B.v[i] == v ? B.w[i++] : 0;
    const uint64_t in_a = j < A.v.size() && A.v[j] == v ? A.w[j++] : 0;
    const uint64_t t = in_b + in_a;
    const double mid = (static_cast<double>(at + 1) + static_cast<double>(at + t)) / 2;
    rank_sum += static_cast<double>(in_b) * mid;
    const double tt = static_cast<double>(t);
    tie_sum += tt * tt * tt - tt;
    at += t;
  }
  return mann_whitney_normal(rank_sum, B.before.back(), A.before.back(), tie_sum);
}

// The k-th smallest (from 0, each pair counted) of the ratios b / a over
// every pair of the two sides, as the division rounds them; NaN when not
// found this way (the caller ranks every pair instead).  Pairs are counted,
// not formed: with both sides sorted, those with b <= t * a (the product
// rounded) are, per b, the a's from some place on, found by halving.  The
// bounds on t are halved in on until few pairs lie between them; those are
// then formed and ranked.  The product's rounding (2^-53) is allowed for: a
// pair counted at t has b / a <= t (1 + 1e-15), one not counted
// b / a >= t (1 - 1e-15).  ta and from: room reused.
double kth_ratio(const IntervalSide& B, const IntervalSide& A, uint64_t k, std::vector<std::pair<double, uint64_t>>& pairs,
                 std::vector<double>& ta, std::vector<size_t>& from) {
  const size_t nb = B.v.size(), na = A.v.size();
  const uint64_t all_a = A.before[na];
  ta.resize(na);
  auto set_t = [&](double t) {
    for (size_t j = 0; j < na; ++j) ta[j] = t * A.v[j];
  };
  // How many a's have t * a below b: a fixed number of halving steps,
  // without branches to mispredict.
  auto under = [&](double b) {
    const double* first = ta.data();
    for (size_t n = na; n > 1;) {
      size_t half = n / 2;
      first = first[half] < b ? first + half : first;
      n -= half;
    }
    return static_cast<size_t>(first - ta.data()) + (*first < b);
  };
  auto count = [&](double t) {
    set_t(t);
    uint64_t c = 0;
    for (size_t i = 0; i < nb; ++i) c += B.w[i] * (all_a - A.before[under(B.v[i])]);
    return c;
  };
  // No pair is counted at lo, every pair at hi (the product's rounding is
  // far below the factors).
  double lo = B.v[0] / A.v[na - 1] * (1 - 1e-14), hi = B.v[nb - 1] / A.v[0] * (1 + 1e-14);
  uint64_t c_lo = 0, c_hi = B.before[nb] * all_a;
  // The k-th ratio lies within [lo (1 - 1e-15), hi (1 + 1e-15)].
  for (int step = 0; step < 200 && c_hi - c_lo > 48; ++step) {
    double mid = lo + (hi - lo) / 2;
    if (!(mid > lo && mid < hi) || hi - lo <= hi * 1e-13) break;
    uint64_t c = count(mid);
    if (c > k) hi = mid, c_hi = c;
    else lo = mid, c_lo = c;
  }
  // Counted at t1: below it; not counted at t2: above it.  The pairs
  // between are formed.
  const double t1 = lo * (1 - 3e-15), t2 = hi * (1 + 3e-15);
  pairs.clear();
  uint64_t below = 0;
  bool single = true;  // every pair formed counted once
  from.resize(nb);
  set_t(t2);
  for (size_t i = 0; i < nb; ++i) from[i] = under(B.v[i]);
  set_t(t1);
  for (size_t i = 0; i < nb; ++i) {
    size_t to = under(B.v[i]);
    below += B.w[i] * (all_a - A.before[to]);
    for (size_t j = from[i]; j < to; ++j) {
      pairs.emplace_back(B.v[i] / A.v[j], B.w[i] * A.w[j]);
      single &= pairs.back().second == 1;
    }
  }
  if (below > k) return std::nan("");
  if (single) {
    // Each pair one rank: the one at rank k - below in order, picked
    // without sorting the rest.
    if (k - below >= pairs.size()) return std::nan("");
    auto at = pairs.begin() + static_cast<std::ptrdiff_t>(k - below);
    std::nth_element(pairs.begin(), at, pairs.end());
    return at->first;
  }
  std::sort(pairs.begin(), pairs.end());
  for (const auto& [r, w] : pairs) {
    below += w;
    if (below > k) return r;
  }
  return std::nan("");
}

// What the intervals of a row reuse: the first input's side, made once a
// row, and the room of the others'.
struct IntervalWork {
  IntervalSide a, b;
  std::vector<std::pair<double, uint64_t>> pairs;
  std::vector<double> d, ta;
  std::vector<size_t> from;
};

// The interval of b's values over a's (work.b and work.a, made from them): of
// every pairwise log ratio, those at the ranks where the U test's normal
// bound (z 1.96) cuts.  The log is monotone, so the ranks are those of the
// ratios and only the two picked are taken the log of: the same values bit
// for bit as the log of every pair.  The ratios at those ranks are found
// by counting (kth_ratio); values it cannot take (infinite, or far from 1)
// have every pair formed and the ranks picked in place.  Fewer than 3
// values a side, a value not above 0 or very many pairs: none.
void ratio_interval(const double* b, size_t nb, const double* a, size_t na, double& lo, double& hi,
                    IntervalWork& work) {
  lo = hi = std::nan("");
  if (na < 3 || nb < 3 || na * nb > 250000 || !work.a.positive || !work.b.positive) return;
  const double m = static_cast<double>(na * nb);
  double k = std::floor(m / 2 - 1.96 * std::sqrt(m * static_cast<double>(na + nb + 1) / 12));
  size_t lo_at = k < 0 ? 0 : static_cast<size_t>(k);
  size_t hi_at = na * nb - 1 - lo_at;
  if (lo_at > hi_at) return;
  if (work.a.plain && work.b.plain) {
    double r_lo = kth_ratio(work.b, work.a, lo_at, work.pairs, work.ta, work.from),
           r_hi = kth_ratio(work.b, work.a, hi_at, work.pairs, work.ta, work.from);
    if (!std::isnan(r_lo) && !std::isnan(r_hi)) {
      lo = std::exp(std::log(r_lo));
      hi = std::exp(std::log(r_hi));
      return;
    }
  }
  std::vector<double>& d = work.d;
  d.resize(na * nb);
  for (size_t i = 0; i < nb; ++i)
    for (size_t j = 0; j < na; ++j) d[i * na + j] = b[i] / a[j];
  // inf / inf has no order: those pairs ranked by their logs as they are.
  bool ordered = true;
  for (double r : d) ordered &= !std::isnan(r);
  if (!ordered)
    for (double& r : d) r = std::log(r);
  // The low rank read first: picking the high one reorders from it on.
  std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(lo_at), d.end());
  const double low = d[lo_at];
  std::nth_element(d.begin() + static_cast<std::ptrdiff_t>(lo_at), d.begin() + static_cast<std::ptrdiff_t>(hi_at), d.end());
  lo = std::exp(ordered ? std::log(low) : low);
  hi = std::exp(ordered ? std::log(d[hi_at]) : d[hi_at]);
}

}  // namespace

std::string change_text(const CompareCell& c) {
  if (std::isnan(c.ratio)) return "";
  char buf[64];
  const double pct = (c.ratio - 1) * 100;
  std::snprintf(buf, sizeof buf, "%.1f %%", std::fabs(pct));
  std::string s = std::string(pct < 0 && std::fabs(pct) >= 0.05 ? "\u2212" : "+") + buf;
  if (!std::isnan(c.ratio_lo)) {
    std::snprintf(buf, sizeof buf, " \u00b1 %.1f %%", (c.ratio_hi - c.ratio_lo) / 2 * 100);
    s += buf;
  }
  return s;
}

bool mean_figure(const CompareRow& row) { return rate_figure(row) && row.key.thread == 0; }

size_t row_hash(const std::string& program, int build, const FigureKey& key) {
  return (std::hash<std::string>()(program) * 31 + static_cast<size_t>(build)) * 1000003 ^ hash_of(key);
}

ComparePrepared compare_prepare(const CompareSource& src, bool with_column) {
  ComparePrepared p;
  if (with_column) {
    p.column.name = src.name;
    p.column.machine = src.machine;
    p.column.machines = src.machines;
    p.column.blocks = src.blocks;
  }
  size_t figures = 0, values = 0;
  for (const CompareSource::Part& part : src.parts) {
    figures += part.series.size();
    for (const Series& s : part.series) values += s.values.size();
  }
  p.figures.reserve(figures);
  p.values.reserve(values);
  for (size_t pi = 0; pi < src.parts.size(); ++pi) {
    const CompareSource::Part& part = src.parts[pi];
    p.programs.push_back(part.program);
    for (const Series& s : part.series) {
      ComparePrepared::Figure f;
      f.part = static_cast<uint32_t>(pi);
      f.build = part.build;
      f.key = s.key;
      f.hash = row_hash(part.program, part.build, s.key);
      f.first = static_cast<uint32_t>(p.values.size());
      f.count = static_cast<uint32_t>(s.values.size());
      p.values.insert(p.values.end(), s.values.begin(), s.values.end());
      p.figures.push_back(f);
    }
  }
  return p;
}

namespace {

size_t slot_of(const CompareBuilder& b, size_t hash) {
  return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> b.slot_shift);
}

// Twice the slots, the rows filed again.
void grow_slots(CompareBuilder& b) {
  b.slot_shift = b.slots.empty() ? 64 - 9 : b.slot_shift - 1;
  b.slots.assign(size_t{1} << (64 - b.slot_shift), 0);
  size_t mask = b.slots.size() - 1;
  for (uint32_t ri = 0; ri < b.rows.size(); ++ri) {
    size_t i = slot_of(b, b.rows[ri].hash);
    while (b.slots[i]) i = (i + 1) & mask;
    b.slots[i] = ri + 1;
  }
}

// Each figure of p joins the row of its (program, build, key), made when
// it is the first, as column c.
void add_figures(CompareBuilder& b, const ComparePrepared& p, uint32_t c) {
  for (const ComparePrepared::Figure& f : p.figures) {
    const std::string& program = p.programs[f.part];
    if (2 * (b.rows.size() + 1) > b.slots.size()) grow_slots(b);
    size_t mask = b.slots.size() - 1;
    size_t i = slot_of(b, f.hash);
    for (; b.slots[i]; i = (i + 1) & mask) {
      const CompareBuilder::Row& r = b.rows[b.slots[i] - 1];
      if (r.hash == f.hash && r.build == f.build && r.key == f.key && r.program == program) break;
    }
    if (!b.slots[i]) {
      b.slots[i] = static_cast<uint32_t>(b.rows.size() + 1);
      CompareBuilder::Row& row = b.rows.emplace_back();
      row.program = program;
      row.build = f.build;
      row.key = f.key;
      row.hash = f.hash;
    }
    CompareBuilder::Row& row = b.rows[b.slots[i] - 1];
    if (row.last != CompareBuilder::kNone && b.entries[row.last].column == c) continue;
    uint32_t e = static_cast<uint32_t>(b.entries.size());
    b.entries.push_back({c, static_cast<uint32_t>(b.values.size()), f.count, CompareBuilder::kNone});
    b.values.insert(b.values.end(), p.values.begin() + f.first, p.values.begin() + f.first + f.count);
    if (row.last == CompareBuilder::kNone) row.first = e;
    else b.entries[row.last].next = e;
    row.last = e;
  }
}

// Room for the inputs to come when their number is known (each like the
// first).
void expect(CompareBuilder& b, const ComparePrepared& p) {
  if (!b.columns.empty() || b.expect_columns < 2) return;
  b.entries.reserve(b.expect_columns * p.figures.size());
  b.values.reserve(b.expect_columns * p.values.size());
}

}  // namespace

void compare_add(CompareBuilder& b, const CompareSource& src) {
  ComparePrepared p = compare_prepare(src, false);
  expect(b, p);
  add_figures(b, p, static_cast<uint32_t>(b.columns.size()));
  // The column without its series (the rows hold their values).
  b.columns.emplace_back();
  CompareSource& col = b.columns.back();
  col.name = src.name;
  col.machine = src.machine;
  col.machines = src.machines;
  col.blocks = src.blocks;
}

void compare_add(CompareBuilder& b, const ComparePrepared& src) {
  expect(b, src);
  add_figures(b, src, static_cast<uint32_t>(b.columns.size()));
  b.columns.push_back(src.column);
}

CompareTable compare_table(std::vector<CompareSource> inputs, const CompareOptions& opt) {
  CompareBuilder b;
  for (const CompareSource& src : inputs) compare_add(b, src);
  return compare_finish(b, opt);
}

namespace {

// What finishing rows reuses from row to row: the pair tests' pool and sort
// order, the intervals' room, and the row's entries with where their values
// start in pool.values (the row's values gathered in column order).
struct RowWork {
  std::vector<double> medians, scratch;
  IntervalWork interval;
  RankPool pair, pool;
  std::vector<std::pair<double, size_t>> rank_order;
  std::vector<std::pair<const CompareBuilder::Entry*, size_t>> at;
  // The row's values, each input's sorted, with the input's place in at;
  // merge: the room merging them.
  std::vector<std::pair<double, uint32_t>> sorted, merge;
  std::vector<size_t> runs;
  std::vector<double> rank_sums;
};

// Each input's rank sum among all the row's values (w.rank_sums, in the
// order of w.at) and the tie sum, as rank_values gives them: w.sorted's
// runs merged into one order, each value's mid-rank added to its input's
// sum (mid-ranks are halves, so the sums are exact in any order), the tie
// sums in the same order of values.
double rank_sums_of_runs(RowWork& w) {
  auto less = [](const std::pair<double, uint32_t>& x, const std::pair<double, uint32_t>& y) { return x.first < y.first; };
  std::vector<size_t>& runs = w.runs;  // where each run starts, and the end
  while (runs.size() > 2) {
    w.merge.resize(w.sorted.size());
    size_t kept = 0;
    for (size_t r = 0; r + 1 < runs.size(); r += 2) {
      size_t a = runs[r], m = runs[r + 1], e = r + 2 < runs.size() ? runs[r + 2] : m;
      std::merge(w.sorted.begin() + static_cast<std::ptrdiff_t>(a), w.sorted.begin() + static_cast<std::ptrdiff_t>(m),
                 w.sorted.begin() + static_cast<std::ptrdiff_t>(m), w.sorted.begin() + static_cast<std::ptrdiff_t>(e),
                 w.merge.begin() + static_cast<std::ptrdiff_t>(a), less);
      runs[kept++] = a;
    }
    runs[kept++] = runs.back();
    runs.resize(kept);
    w.sorted.swap(w.merge);
  }
  w.rank_sums.assign(w.at.size(), 0);
  double tie_sum = 0;
  const size_t n = w.sorted.size();
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && w.sorted[j].first == w.sorted[i].first) ++j;
    double mid = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2;
    for (size_t k = i; k < j; ++k) w.rank_sums[w.sorted[k].second] += mid;
    double t = static_cast<double>(j - i);
    tie_sum += t * t * t - t;
    i = j;
  }
  return tie_sum;
}

// Rows [from, to) of the table: each from its entries alone (no other row
// is read or written).
void finish_rows(CompareBuilder& b, CompareTable& t, const CompareOptions& opt, size_t from, size_t to, RowWork& w) {
  const size_t cols = b.columns.size();
  std::vector<double> &medians = w.medians, &scratch = w.scratch;
  IntervalWork& interval = w.interval;
  RankPool &pair = w.pair, &pool = w.pool;
  std::vector<std::pair<double, size_t>>& rank_order = w.rank_order;
  auto& at = w.at;
  for (size_t ri = from; ri < to; ++ri) {
    CompareBuilder::Row& in = b.rows[ri];
    CompareRow& row = t.rows[ri];
    row.program = std::move(in.program);
    row.build = in.build;
    row.key = in.key;
    row.cells.resize(cols);
    for (CompareCell& cell : row.cells) {
      cell.ratio = kNaN;
      cell.p = kNaN;
      cell.p_first = kNaN;
    }
    medians.clear();
    at.clear();
    pool.values.clear();
    w.sorted.clear();
    w.runs.clear();
    bool ordered = true;  // no value is NaN
    for (uint32_t ei = in.first; ei != CompareBuilder::kNone; ei = b.entries[ei].next) {
      const CompareBuilder::Entry& e = b.entries[ei];
      CompareCell& cell = row.cells[e.column];
      cell.present = true;
      auto from = b.values.begin() + e.first;
      scratch.assign(from, from + e.count);
      cell.stats = summarize_in(scratch);  // sorts scratch
      medians.push_back(cell.stats.median);
      w.runs.push_back(w.sorted.size());
      for (double v : scratch) {
        ordered &= !std::isnan(v);
        w.sorted.emplace_back(v, static_cast<uint32_t>(at.size()));
      }
      at.emplace_back(&e, pool.values.size());
      pool.values.insert(pool.values.end(), from, from + e.count);
    }
    w.runs.push_back(w.sorted.size());
    const CompareCell& first = row.cells[0];
    for (CompareCell& cell : row.cells)
      if (cell.present && first.present && first.stats.median > 0 && cell.stats.median > 0)
        cell.ratio = cell.stats.median / first.stats.median;
    size_t n_inputs = medians.size();
    row.median_of_inputs = medians.empty() ? kNaN : summarize_in(medians).median;
    if (n_inputs >= 2 && first.present) {
      // Each ratio is judged by the U test of its input against the first
      // (its values, then the first's, ranked together).  The first
      // column's entry is the row's first.
      auto base = pool.values.begin() + static_cast<std::ptrdiff_t>(at[0].second);
      size_t n_base = at[0].first->count;
      // The sides are made from the values sorted for the summaries: the
      // same values (a side is sorted, or not used when it holds a NaN).
      auto sorted_run = [&](size_t k) {
        scratch.resize(at[k].first->count);
        for (size_t i = 0; i < scratch.size(); ++i) scratch[i] = w.sorted[w.runs[k] + i].first;
        return scratch.data();
      };
      make_side(sorted_run(0), n_base, interval.a);
      for (size_t k = 1; k < at.size(); ++k) {
        auto [e, from] = at[k];
        CompareCell& cell = row.cells[e->column];
        auto mine = pool.values.begin() + static_cast<std::ptrdiff_t>(from);
        make_side(sorted_run(k), e->count, interval.b);
        ratio_interval(&*mine, e->count, &*base, n_base, cell.ratio_lo, cell.ratio_hi, interval);
        UTest u;
        if ((e->count > kExactUMax || n_base > kExactUMax) && e->count && n_base && interval.a.sorted &&
            interval.b.sorted) {
          u = side_test(interval.b, interval.a);  // both sides are sorted already
        } else {
          pair.values.assign(mine, mine + e->count);
          pair.values.insert(pair.values.end(), base, base + static_cast<std::ptrdiff_t>(n_base));
          rank_values(pair, rank_order);
          u = mann_whitney_in_pool(pair, 0, e->count);
        }
        cell.p_first = u.p;
        cell.significant_first = significant(u, e->count, n_base, opt.alpha);
      }
    }
    if (n_inputs >= 2) {
      // Each input against all the others together (with two inputs: A
      // against B), ranked once.
      size_t total = pool.values.size();
      // When every input's test is by the normal bound (more than the
      // exact test's values on one side), the rank sums come from merging
      // the inputs' sorted values; else the pool is ranked whole.
      bool normal = ordered;
      for (auto [e, from] : at) normal &= e->count > kExactUMax || total - e->count > kExactUMax;
      double tie_sum = normal ? rank_sums_of_runs(w) : 0;
      if (!normal) rank_values(pool, rank_order);
      double limit = row.median_of_inputs * (1 - opt.outlier_pct / 100);
      for (size_t k = 0; k < at.size(); ++k) {
        auto [e, from] = at[k];
        CompareCell& cell = row.cells[e->column];
        UTest u;
        if (!normal) u = mann_whitney_in_pool(pool, from, e->count);
        else if (e->count && total > e->count) u = mann_whitney_normal(w.rank_sums[k], e->count, total - e->count, tie_sum);
        cell.p = u.p;
        cell.significant = significant(u, e->count, total - e->count, opt.alpha);
        cell.outlier = cols >= 3 && rate_figure(row) && cell.significant && cell.stats.median < limit;
      }
    }
  }
}

}  // namespace

CompareTable compare_finish(CompareBuilder& b, const CompareOptions& opt) {
  CompareTable t;
  t.alpha = opt.alpha;
  t.outlier_pct = opt.outlier_pct;
  size_t cols = b.columns.size();
  b.slots.clear();
  const size_t n_rows = b.rows.size();
  t.rows.resize(n_rows);
  // A large comparison's rows are shared among a few threads, a block of
  // rows at a time; each row is computed as it would be alone, so the
  // table is the same whatever the threads.  Without a thread, this one
  // does them all.
  size_t threads = opt.threads ? opt.threads : n_rows * cols >= 4096 ? std::min(8u, std::thread::hardware_concurrency()) : 1;
  threads = std::max<size_t>(1, std::min<size_t>(threads, (n_rows + 7) / 8));
  std::atomic<size_t> next{0};
  auto work = [&] {
    RowWork w;
    for (size_t from; (from = next.fetch_add(8)) < n_rows;) finish_rows(b, t, opt, from, std::min(n_rows, from + 8), w);
  };
  std::vector<std::thread> helpers;
  try {
    while (helpers.size() + 1 < threads) helpers.emplace_back(work);
  } catch (const std::system_error&) {
  }
  work();
  for (std::thread& h : helpers) h.join();
  b.rows.clear();
  b.entries = {};  // their room released
  b.values = {};

  // Geometric means per program and build, in the order the rows name them.
  struct Sums {
    double log_all = 0, log_sig = 0;
    int n_all = 0, n_sig = 0, outliers = 0;
  };
  std::map<std::pair<std::string, int>, std::vector<Sums>> sums;
  std::vector<std::pair<std::string, int>> order;
  for (const CompareRow& row : t.rows) {
    auto key = std::make_pair(row.program, row.build);
    auto it = sums.find(key);
    if (it == sums.end()) {
      it = sums.emplace(key, std::vector<Sums>(cols)).first;
      order.push_back(key);
    }
    for (size_t c = 0; c < cols; ++c) {
      const CompareCell& cell = row.cells[c];
      Sums& s = it->second[c];
      // The same rows as the significant ones: whole-measurement rates.
      if (!mean_figure(row) || std::isnan(cell.ratio)) continue;
      s.outliers += cell.outlier;
      double l = std::log(cell.ratio);
      s.log_all += l;
      ++s.n_all;
      if (cols == 2 && cell.significant) {
        s.log_sig += l;
        ++s.n_sig;
      }
    }
  }
  for (auto& key : order)
    for (size_t c = cols == 2 ? 1 : 0; c < cols; ++c) {
      const Sums& s = sums[key][c];
      if (cols == 2 && s.n_all == 0) continue;  // not on both sides
      CompareMean m;
      m.program = key.first;
      m.build = key.second;
      m.column = c;
      m.n_all = s.n_all;
      m.all = s.n_all ? std::exp(s.log_all / s.n_all) : kNaN;
      m.n_significant = s.n_sig;
      m.significant = s.n_sig ? std::exp(s.log_sig / s.n_sig) : kNaN;
      m.outliers = s.outliers;
      t.means.push_back(m);
    }
  t.columns = std::move(b.columns);
  return t;
}

}  // namespace benchlog
