// Change points of a series of repeated figures: where its level moved.
// Binary segmentation on the maximally selected Mann-Whitney statistic,
// with an analytic p for the best split of each segment; many series of
// one machine are tested together (Benjamini-Hochberg), so that a history
// of thousands of figures does not turn noise into changes.  Pure code.
#pragma once
#include <vector>

namespace benchlog {

struct ChangeOptions {
  // The false discovery rate over the series tested together (for one
  // series alone: its p threshold).
  double alpha = 0.01;
  int min_segment = 4;  // values on each side of a point at least
  int min_runs = 8;     // shorter series are not searched
};

// The newest runs of a series of pooled figures (a mean of many figures'
// log deviations, near normal): the last k values, 2 <= k < 2 min_segment,
// against the values before them (at least 2 min_segment), by Student's t
// with the spread of the earlier values alone.  Every newest value must lie
// on the same side of the earlier values' median, so one wild run cannot
// make a change.  at is n - k for the best k, p its two-sided p times the
// k tried (-1 and 1 when none can be tried or none qualifies).  It finds a
// step 2 or 3 runs after it, where a rank test cannot yet reach a small p.


struct ChangePoint {
  int at = 0;             // index of the first value after the change
  double before = 0;      // median of the values from the previous point (or the start)
  double after = 0;       // median of the values up to the next point (or the end)
  double ratio = 0;       // after / before; NaN when before is 0
  double p = 1;           // of the split within the segment it was found in
};

// The best split of v[0, n) with at least min_segment values a side: at is
// the index of the first value after it (-1 when none can be made or the
// values do not differ), z its standardised rank sum and p the chance that
// a series without change shows a split at least this good anywhere.
struct Split {
  int at = -1;
  double z = 0;
  double p = 1;
};
Split best_split(const double* v, int n, int min_segment);
Split newest_split(const double* v, int n, int min_segment);
// The two-sided p of Student's t with df degrees of freedom.
double student_t_p(double t, double df);

// The points of one series tested alone.
std::vector<ChangePoint> change_points(const std::vector<double>& values, const ChangeOptions& opt);

// The points of many series tested together: the first split of each
// series is judged by the Benjamini-Hochberg procedure at rate alpha over
// all series searched, every further split in a series at the level that
// procedure reached.  Returns the points per series, in order.
// newest, when given, names per series those also searched by
// newest_split (pooled series): their first p is twice the smaller of the
// two tests' p, and the newest runs after their last point are searched
// once the history ends.
std::vector<std::vector<ChangePoint>> change_points_many(const std::vector<const std::vector<double>*>& series,
                                                         const ChangeOptions& opt,
                                                         const std::vector<bool>* newest = nullptr);

}  // namespace benchlog
