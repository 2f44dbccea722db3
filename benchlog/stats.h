// Statistics of repeated figures: median, minimum, maximum and relative
// spread, and the two-sided Mann-Whitney U test.  Pure functions.
#pragma once
#include <cstddef>
#include <utility>
#include <vector>

namespace benchlog {

// n values summarised.  spread is (max - min) / median, NaN when the
// median is not positive; every field is 0 (spread NaN) when n is 0.
struct Summary {
  int n = 0;
  double median = 0, min = 0, max = 0;
  double spread = 0;
};
Summary summarize(std::vector<double> values);
// The same, sorting values in place (no copy: for a caller that reuses one
// buffer for many summaries).
Summary summarize_in(std::vector<double>& values);

// Up to this many values on each side the U test counts every split of the
// pooled values exactly (ties included); above it on either side it uses
// the normal approximation with tie and continuity correction.
constexpr size_t kExactUMax = 20;

struct UTest {
  double u = 0;      // U of the first sample: pairs (a, b) with a > b, ties 1/2
  double p = 1;      // two-sided
  bool exact = false;
};
UTest mann_whitney(const std::vector<double>& a, const std::vector<double>& b);

// The ranks of one pool of values, for testing many parts of the pool each
// against all the rest (one sort for all of them).
struct RankPool {
  std::vector<double> values;
  std::vector<double> rank;  // mid-rank of values[i] in the pool, 1-based
  double tie_sum = 0;        // sum of t^3 - t over the groups of t equal values
};
RankPool rank_pool(std::vector<double> values);
// The same for the values already in pool.values, reusing the room of pool
// and of order (scratch) from an earlier call.
void rank_values(RankPool& pool, std::vector<std::pair<double, size_t>>& order);
// values[first, first + count) of the pool against the other values.
UTest mann_whitney_in_pool(const RankPool& pool, size_t first, size_t count);
// The test by the normal bound (what the two above use when either side has
// more than kExactUMax values), from the first side's rank sum in the pool
// of both and the pool's tie sum.
UTest mann_whitney_normal(double rank_sum, size_t n1, size_t n2, double tie_sum);

// At least 3 values on each side and p <= alpha.
bool significant(const UTest& t, size_t n_a, size_t n_b, double alpha);

}  // namespace benchlog
