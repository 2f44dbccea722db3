// Change points: binary segmentation on the maximally selected Mann-Whitney
// statistic.  Ranks make one wild run count no more than any other run, and
// the p of the best split comes from a formula, not from shuffling, so it is
// the same on every run and can be as small as a test over thousands of
// series needs.
#include "benchlog/changepoint.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace benchlog {

Split split_of(const double* v, int n, int h, int fixed);

namespace {

double median_of(const double* v, int n) {
  std::vector<double> s(v, v + n);
  std::sort(s.begin(), s.end());
  return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

// Binary segmentation of v[lo, hi): every split at or below level, and
// the splits of its two sides in turn.
void split_all(const std::vector<double>& v, int lo, int hi, double level, int h, std::vector<ChangePoint>& points) {
  if (hi - lo < 2 * h) return;
  Split s = best_split(v.data() + lo, hi - lo, h);
  if (s.at < 0 || s.p > level) return;
  int at = lo + s.at;
  points.push_back({at, 0, 0, 0, s.p});
  split_all(v, lo, at, level, h, points);
  split_all(v, at, hi, level, h, points);
}

// The points of a series judged at level, found as the history grew: the
// values since the last point are searched after each run, and a split
// found is kept, so that later runs add points but never move or remove
// one.  Then each point's medians are taken between its neighbours.
std::vector<ChangePoint> segment(const std::vector<double>& v, double level, int h, bool newest) {
  std::vector<ChangePoint> points;
  int n = static_cast<int>(v.size());
  int lo = 0;
  for (int end = 2 * h; end <= n; ++end) {
    if (end - lo < 2 * h) continue;
    Split s = best_split(v.data() + lo, end - lo, h);
    if (s.at < 0 || s.p > level) continue;
    int at = lo + s.at;
    // Two changes within a few runs: the part before this one holds the other.
    split_all(v, lo, at, level, h, points);
    points.push_back({at, 0, 0, 0, s.p});
    lo = at;
  }
  // The newest runs since the last point, where ranks cannot reach yet.
  if (newest) {
    Split s = newest_split(v.data() + lo, n - lo, h);
    if (s.at >= 0 && s.p <= level) points.push_back({lo + s.at, 0, 0, 0, s.p});
  }
  std::sort(points.begin(), points.end(), [](const ChangePoint& a, const ChangePoint& b) { return a.at < b.at; });
  for (size_t i = 0; i < points.size(); ++i) {
    int from = i ? points[i - 1].at : 0;
    int to = i + 1 < points.size() ? points[i + 1].at : n;
    ChangePoint& cp = points[i];
    cp.before = median_of(v.data() + from, cp.at - from);
    cp.after = median_of(v.data() + cp.at, to - cp.at);
    cp.ratio = cp.before != 0 ? cp.after / cp.before : std::nan("");
    // Its p with all the runs there are now, between its neighbours.
    Split now = split_of(v.data() + from, to - from, h, cp.at - from);
    if (now.at >= 0) cp.p = std::min(cp.p, now.p);
  }
  return points;
}

}  // namespace

// Exact two-sided p of the rank sum of the m values marked in `in` (doubled
// mid-ranks rank2) among all n: the share of the ways to pick m ranks whose
// sum lies at least as far out on the same side, doubled.  Counted only up
// to the observed sum, so an extreme split costs little; -1 when the count
// would take more than kExactCells steps.
static constexpr double kExactCells = 4e5;
static double exact_rank_p(const std::vector<long>& rank2, const std::vector<bool>& in, int m) {
  int n = static_cast<int>(rank2.size());
  long sum = 0, total = 0;
  for (int i = 0; i < n; ++i) {
    total += rank2[i];
    if (in[i]) sum += rank2[i];
  }
  // The lower tail of the sum, or of its mirror (rank n + 1 - r) above.
  bool low = sum * n <= static_cast<long>(m) * total;
  std::vector<long> r(rank2);
  if (!low) {
    for (long& x : r) x = 2 * (n + 1) - x;
    sum = 0;
    for (int i = 0; i < n; ++i)
      if (in[i]) sum += r[i];
  }
  if (static_cast<double>(n) * m * static_cast<double>(sum + 1) > kExactCells) return -1;
  std::vector<std::vector<double>> ways(static_cast<size_t>(m) + 1, std::vector<double>(static_cast<size_t>(sum) + 1, 0));
  ways[0][0] = 1;
  for (int i = 0; i < n; ++i) {
    long x = r[i];
    for (int j = std::min(i + 1, m); j >= 1; --j)
      for (long s = sum; s >= x; --s) ways[j][s] += ways[j - 1][s - x];
  }
  double hits = 0;
  for (long s = 0; s <= sum; ++s) hits += ways[m][s];
  // C(n, m) as a double.
  double all = 1;
  for (int k = 1; k <= m; ++k) all = all * (n - m + k) / k;
  return std::min(1.0, 2 * hits / all);
}

// The best split of v[0, n), or with fixed >= 0 the split before v[fixed],
// with its p as the best one's.
Split split_of(const double* v, int n, int h, int fixed) {
  Split best;
  h = std::max(h, 1);
  if (n < 2 * h) return best;
  // Mid-ranks and the tie correction of the rank-sum variance.
  std::vector<int> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [v](int a, int b) { return v[a] < v[b]; });
  std::vector<double> rank(static_cast<size_t>(n));
  std::vector<long> rank2(static_cast<size_t>(n));
  double tie_sum = 0;
  for (int i = 0; i < n;) {
    int j = i + 1;
    while (j < n && v[order[j]] == v[order[i]]) ++j;
    double mid = (i + 1 + j) / 2.0;
    for (int k = i; k < j; ++k) {
      rank[order[k]] = mid;
      rank2[order[k]] = i + 1 + j;
    }
    double t = j - i;
    tie_sum += t * t * t - t;
    i = j;
  }
  const double N = n;
  // Var(rank sum of the first t) = t (n - t) * unit.
  double unit = ((N + 1) - tie_sum / (N * (N - 1))) / 12;
  if (!(unit > 1e-9 * (N + 1))) return best;  // all values equal
  double w = 0;
  for (int t = 1; t < n; ++t) {
    w += rank[t - 1];
    if (t < h || n - t < h) continue;
    double d = std::fabs(w - t * (N + 1) / 2) - 0.5;  // continuity correction
    if (d <= 0) continue;
    double z = d / std::sqrt(t * (N - t) * unit);
    if (fixed < 0 ? z > best.z : t == fixed) {
      best.z = z;
      best.at = t;
    }
  }
  if (best.at < 0) return best;
  // The chance of a split at least this good among the n - 2h + 1 allowed:
  // the smaller of the Bonferroni bound and the tail of the maximum of a
  // standardised Brownian bridge over [h/n, 1 - h/n] (Siegmund), both
  // upper bounds of it.
  double z = best.z;
  double splits = n - 2 * h + 1;
  double p = std::min(1.0, splits * std::erfc(z / std::sqrt(2.0)));
  if (splits > 1) {
    double t0 = h / N, t1 = (N - h) / N;
    double span = std::log(t1 * (1 - t0) / (t0 * (1 - t1)));
    double phi = std::exp(-z * z / 2) / std::sqrt(2 * M_PI);
    p = std::min(p, phi * (z * span + 4 / z));
  }
  // The normal tail overstates the p of a split with few values on one
  // side by up to a thousandfold (a step in the last four runs): such a
  // split is counted exactly, Bonferroni over the splits.
  int small = std::min(best.at, n - best.at);
  if (p <= 0.5 && small <= 20) {
    std::vector<bool> in(static_cast<size_t>(n), false);
    for (int i = 0; i < n; ++i) in[i] = best.at == small ? i < best.at : i >= best.at;
    double exact = exact_rank_p(rank2, in, small);
    if (exact >= 0) p = std::min(p, splits * exact);
  }
  best.p = p;
  return best;
}

Split best_split(const double* v, int n, int h) { return split_of(v, n, h, -1); }

// The regularised incomplete beta function I_x(a, b) by its continued
// fraction (modified Lentz), on the side where it converges fast.
static double incomplete_beta(double a, double b, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  if (x > (a + 1) / (a + b + 2)) return 1 - incomplete_beta(b, a, 1 - x);
  double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x)) / a;
  const double tiny = 1e-300;
  double f = 1, c = 1, d = 0;
  for (int i = 0; i <= 400; ++i) {
    int m = i / 2;
    double num;
    if (i == 0) num = 1;
    else if (i % 2 == 0) num = (m * (b - m) * x) / ((a + 2 * m - 1) * (a + 2 * m));
    else num = -((a + m) * (a + b + m) * x) / ((a + 2 * m) * (a + 2 * m + 1));
    d = 1 + num * d;
    if (std::fabs(d) < tiny) d = tiny;
    d = 1 / d;
    c = 1 + num / c;
    if (std::fabs(c) < tiny) c = tiny;
    double cd = c * d;
    f *= cd;
    if (std::fabs(1 - cd) < 1e-14) break;
  }
  return front * (f - 1);
}

double student_t_p(double t, double df) {
  if (!std::isfinite(t)) return 0;
  return std::min(1.0, incomplete_beta(df / 2, 0.5, df / (df + t * t)));
}

Split newest_split(const double* v, int n, int h) {
  Split best;
  h = std::max(h, 1);
  int tried = 0;
  for (int k = 2; k < 2 * h; ++k) {
    int m = n - k;
    if (m < 2 * h) break;
    ++tried;
    double mean0 = 0, mean1 = 0;
    for (int i = 0; i < m; ++i) mean0 += v[i];
    mean0 /= m;
    for (int i = m; i < n; ++i) mean1 += v[i];
    mean1 /= k;
    double ss = 0;
    for (int i = 0; i < m; ++i) ss += (v[i] - mean0) * (v[i] - mean0);
    double sd = std::sqrt(ss / (m - 1));
    if (!(sd > 0)) continue;
    double med = median_of(v, m);
    bool above = v[m] > med, same = v[m] != med;
    for (int i = m + 1; i < n && same; ++i) same = (v[i] > med) == above && v[i] != med;
    if (!same) continue;
    double t = (mean1 - mean0) / (sd * std::sqrt(1.0 / k + 1.0 / m));
    double p = student_t_p(t, m - 1);
    if (best.at < 0 || p < best.p) {
      best.at = m;
      best.z = std::fabs(t);
      best.p = p;
    }
  }
  if (best.at >= 0) best.p = std::min(1.0, best.p * tried);
  return best;
}

std::vector<ChangePoint> change_points(const std::vector<double>& values, const ChangeOptions& opt) {
  return change_points_many({&values}, opt).front();
}

std::vector<std::vector<ChangePoint>> change_points_many(const std::vector<const std::vector<double>*>& series,
                                                         const ChangeOptions& opt, const std::vector<bool>* newest) {
  std::vector<std::vector<ChangePoint>> out(series.size());
  int h = std::max(opt.min_segment, 1);
  int shortest = std::max(opt.min_runs, 2 * h);
  std::vector<Split> first(series.size());
  std::vector<double> ps;
  for (size_t i = 0; i < series.size(); ++i) {
    const std::vector<double>& v = *series[i];
    if (static_cast<int>(v.size()) < shortest) continue;
    first[i] = best_split(v.data(), static_cast<int>(v.size()), h);
    if (newest && (*newest)[i]) {
      Split tail = newest_split(v.data(), static_cast<int>(v.size()), h);
      if (tail.at >= 0 && (first[i].at < 0 || tail.p < first[i].p)) first[i] = tail;
      first[i].p = std::min(1.0, 2 * first[i].p);
    }
    ps.push_back(first[i].p);
  }
  // Benjamini-Hochberg: the largest k whose k-th smallest p is at most
  // alpha k / m sets the level every split is judged at.
  std::sort(ps.begin(), ps.end());
  double m = static_cast<double>(ps.size());
  double level = -1;
  for (size_t k = ps.size(); k > 0; --k)
    if (ps[k - 1] <= opt.alpha * static_cast<double>(k) / m) {
      level = opt.alpha * static_cast<double>(k) / m;
      break;
    }
  if (level < 0) return out;
  for (size_t i = 0; i < series.size(); ++i)
    if (first[i].at >= 0 && first[i].p <= level) out[i] = segment(*series[i], level, h, newest && (*newest)[i]);
  return out;
}

}  // namespace benchlog
