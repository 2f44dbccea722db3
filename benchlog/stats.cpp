// Median, spread and the Mann-Whitney U test of repeated figures.
#include "benchlog/stats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace benchlog {

Summary summarize(std::vector<double> values) { return summarize_in(values); }

Summary summarize_in(std::vector<double>& values) {
  Summary s;
  s.spread = std::nan("");
  s.n = static_cast<int>(values.size());
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  s.min = values.front();
  s.max = values.back();
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  if (s.median > 0) s.spread = (s.max - s.min) / s.median;
  return s;
}

RankPool rank_pool(std::vector<double> values) {
  RankPool pool;
  pool.values = std::move(values);
  std::vector<std::pair<double, size_t>> order;
  rank_values(pool, order);
  return pool;
}

void rank_values(RankPool& pool, std::vector<std::pair<double, size_t>>& order) {
  const std::vector<double>& values = pool.values;
  size_t n = values.size();
  // Each value with its place, sorted by value (the pairs themselves, not
  // places looked up: a comparison's pools are ranked many times).
  order.resize(n);
  for (size_t i = 0; i < n; ++i) order[i] = {values[i], i};
  auto less = [](const std::pair<double, size_t>& a, const std::pair<double, size_t>& b) { return a.first < b.first; };
  if (n <= 16) {
    // A comparison's pools are mostly this small: sorted in place.
    for (size_t i = 1; i < n; ++i)
      for (size_t j = i; j > 0 && less(order[j], order[j - 1]); --j) std::swap(order[j], order[j - 1]);
  } else {
    std::sort(order.begin(), order.end(), less);
  }
  pool.rank.resize(n);
  pool.tie_sum = 0;
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && order[j].first == order[i].first) ++j;
    // Positions i..j-1 (ranks i+1..j) hold equal values: each gets the mean rank.
    double mid = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2;
    for (size_t k = i; k < j; ++k) pool.rank[order[k].second] = mid;
    double t = static_cast<double>(j - i);
    pool.tie_sum += t * t * t - t;
    i = j;
  }
}

namespace {

// Twice a mid-rank: mid-ranks are whole or halves, so this is a whole
// number, exact in the double (lround would give the same, slower).
long doubled(double rank) { return static_cast<long>(2 * rank); }

// Exact two-sided p: the share of all ways to pick k of the pooled ranks
// whose rank sum lies at least as far from its mean as the observed one.
// Ranks are doubled so that mid-ranks are whole numbers.
double exact_p(const std::vector<long>& rank2, const std::vector<bool>& in_sample, size_t k) {
  size_t n = rank2.size();
  long observed = 0, max_sum = 0;
  for (size_t i = 0; i < n; ++i)
    if (in_sample[i]) observed += rank2[i];
  std::vector<long> sorted = rank2;
  std::sort(sorted.rbegin(), sorted.rend());
  for (size_t i = 0; i < k; ++i) max_sum += sorted[i];
  // counts[j][s]: ways to choose j of the ranks seen so far with sum s.
  std::vector<std::vector<double>> counts(k + 1, std::vector<double>(static_cast<size_t>(max_sum) + 1, 0));
  counts[0][0] = 1;
  for (size_t i = 0; i < n; ++i) {
    long r = rank2[i];
    for (size_t j = std::min(k, i + 1); j >= 1; --j)
      for (long s = max_sum; s >= r; --s) counts[j][s] += counts[j - 1][s - r];
  }
  long mean2 = static_cast<long>(k) * static_cast<long>(n + 1);  // the mean of the doubled sum
  long dev = std::labs(observed - mean2);
  double hit = 0, all = 0;
  for (long s = 0; s <= max_sum; ++s) {
    double c = counts[k][s];
    all += c;
    if (std::labs(s - mean2) >= dev) hit += c;
  }
  return all > 0 ? std::min(1.0, hit / all) : 1.0;
}

}  // namespace

UTest mann_whitney_in_pool(const RankPool& pool, size_t first, size_t count) {
  UTest t;
  size_t n = pool.rank.size();
  size_t n1 = count, n2 = n - count;
  if (n1 == 0 || n2 == 0) return t;
  double w1 = 0;
  for (size_t i = first; i < first + count; ++i) w1 += pool.rank[i];
  double a = static_cast<double>(n1);
  t.u = w1 - a * (a + 1) / 2;
  if (std::min(n1, n2) == 1 && n1 <= kExactUMax && n2 <= kExactUMax) {
    // One value on the smaller side: the exact count below reduces to the
    // share of the pooled ranks that lie at least as far from the mean as
    // that value's (the compare of many single runs asks this most often).
    size_t pick = first;                          // the one value: the sample's,
    if (n1 != 1) pick = first == 0 ? count : 0;  // or the one outside it
    long mean2 = static_cast<long>(n + 1);
    long dev = std::labs(doubled(pool.rank[pick]) - mean2);
    size_t hit = 0;
    for (double r : pool.rank) hit += std::labs(doubled(r) - mean2) >= dev;
    t.p = std::min(1.0, static_cast<double>(hit) / static_cast<double>(n));
    t.exact = true;
    return t;
  }
  if (n1 <= kExactUMax && n2 <= kExactUMax) {
    // The smaller side is picked: the complement's rank sum lies as far
    // from its own mean, so the p-value is the same and the count shorter.
    bool first_side = n1 <= n2;
    std::vector<long> rank2(n);
    std::vector<bool> in_sample(n);
    for (size_t i = 0; i < n; ++i) {
      rank2[i] = doubled(pool.rank[i]);
      bool in_first = i >= first && i < first + count;
      in_sample[i] = in_first == first_side;
    }
    t.p = exact_p(rank2, in_sample, std::min(n1, n2));
    t.exact = true;
    return t;
  }
  return mann_whitney_normal(w1, n1, n2, pool.tie_sum);
}

UTest mann_whitney_normal(double rank_sum, size_t n1, size_t n2, double tie_sum) {
  UTest t;
  double a = static_cast<double>(n1), b = static_cast<double>(n2), total = static_cast<double>(n1 + n2);
  t.u = rank_sum - a * (a + 1) / 2;
  double mean = a * b / 2;
  double var = a * b / 12 * ((total + 1) - tie_sum / (total * (total - 1)));
  if (var <= 0) return t;  // every value equal: no difference at all
  double z = std::max(0.0, std::fabs(t.u - mean) - 0.5) / std::sqrt(var);
  t.p = std::min(1.0, std::erfc(z / std::sqrt(2.0)));
  return t;
}

UTest mann_whitney(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> all(a);
  all.insert(all.end(), b.begin(), b.end());
  return mann_whitney_in_pool(rank_pool(std::move(all)), 0, a.size());
}

bool significant(const UTest& t, size_t n_a, size_t n_b, double alpha) {
  return n_a >= 3 && n_b >= 3 && t.p <= alpha;
}

}  // namespace benchlog
