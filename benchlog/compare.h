// The comparison of two or more inputs (files or directories, each possibly
// holding repeated runs) as data: one function computes the table, separate
// functions render it as text or CSV.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "benchlog/benchlog.h"
#include "benchlog/group.h"

namespace benchlog {

// A block an input contributes, for the listing.
struct CompareBlock {
  std::string file;
  int line = 0;
  std::string program;
  int build = 0;
  std::string start;
  Status status = Status::complete;
  std::string busy;  // why its machine was busy (the contention mark), empty when quiet or unjudged
};

// One input reduced to what a comparison needs: per program and build the
// group of blocks it compares (the one with the most blocks, the latest
// among equals), so the parsed input can be dropped.
struct CompareSource {
  std::string name;            // the path as given
  Machine machine;             // the machine most of the chosen blocks ran on
  int machines = 0;            // different machines among the chosen blocks
  std::vector<CompareBlock> blocks;
  struct Part {
    std::string program;
    int build = 0;
    std::vector<Series> series;
  };
  std::vector<Part> parts;
};
CompareSource compare_source(const ParseResult& r, const std::string& name);

// One figure of one input.
struct CompareCell {
  bool present = false;
  Summary stats;             // n, median, min, max, spread of its values
  double ratio = 0;          // median over the first input's; NaN when either median is not positive
  // Two inputs: the U test of A against B (on the second cell only).  More
  // inputs: this input against all the others together.  p is NaN when
  // not computed (a side without values).
  double p = 0;
  bool significant = false;  // p <= alpha with at least 3 values on each side
  bool outlier = false;      // 3+ inputs: significantly below the median of all inputs by more than the threshold
  // The U test of this input against the first one (what its ratio is
  // judged by; with two inputs the same as p and significant).
  double p_first = 0;
  bool significant_first = false;
  // About 95 % interval of the ratio to the first input (3 or more values a
  // side; NaN otherwise): the pairwise ratios' order statistics at the U
  // test's bounds, so it agrees with the test.
  double ratio_lo = std::nan(""), ratio_hi = std::nan("");
};
// "−28.7 % ± 2.0 %": the change of a ratio in percent, with half its
// interval's width; the change alone without an interval.
std::string change_text(const CompareCell& c);

struct CompareRow {
  std::string program;
  int build = 0;
  FigureKey key;
  std::vector<CompareCell> cells;  // one per input
  double median_of_inputs = 0;     // median of the present inputs' medians
};

// Geometric mean of the ratios to the first input over one program and
// build: all whole-measurement rate figures (thread 0, not "ms") with a
// positive median on both sides, and the significant ones among them.
struct CompareMean {
  std::string program;
  int build = 0;
  size_t column = 0;
  double all = 0;  // NaN when there is no figure
  int n_all = 0;
  double significant = 0;  // NaN when no figure is significant
  int n_significant = 0;
  int outliers = 0;  // 3+ inputs: figures marked on this input
};

struct CompareTable {
  std::vector<CompareSource> columns;  // the inputs, without their series
  std::vector<CompareRow> rows;        // the first input's figures in its order, then the others'
  std::vector<CompareMean> means;      // two inputs: column 1 only; more: every column
  double alpha = 0.05;
  double outlier_pct = 10;
  // Said after the verdict: inputs whose runs lie on both sides of one of
  // their machine's change events.
  std::vector<std::string> notes;
};
CompareTable compare_table(std::vector<CompareSource> inputs, const CompareOptions& opt);

// The same one input at a time (what benchlog compare does, so that only
// the figures' values of many inputs are held, not the inputs):
// compare_add for each input in order, then compare_finish once.
struct CompareBuilder {
  std::vector<CompareSource> columns;  // without their series
  // Every row's entries and values in one buffer each (not a buffer per
  // row): an entry is a column's figure, linked to the row's next.
  struct Entry {
    uint32_t column, first, count;  // its values in values
    uint32_t next;                  // the row's next entry, kNone after its last
  };
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Row {
    std::string program;
    int build = 0;
    FigureKey key;
    size_t hash = 0;  // row_hash of its key
    uint32_t first = kNone, last = kNone;  // its entries, in column order
  };
  std::vector<Row> rows;
  std::vector<Entry> entries;
  std::vector<double> values;
  // The rows by their keys' hashes (open addressing): a row's position + 1,
  // 0 where free; at most half of them taken.
  std::vector<uint32_t> slots;
  int slot_shift = 64;        // a hash's slot: its product with a constant, shifted right by this
  size_t expect_columns = 0;  // when known: room for that many inputs like the first
};
// The hash the builder files a row's (program, build, figure) under.
size_t row_hash(const std::string& program, int build, const FigureKey& key);

// A source's figures made ready to be added to many comparisons (the
// service keeps one per machine): each with its row's hash, and its values
// side by side with the others' in one buffer.
struct ComparePrepared {
  CompareSource column;               // without its series
  std::vector<std::string> programs;  // one per part of the source
  struct Figure {
    uint32_t part = 0;  // into programs
    int build = 0;
    FigureKey key;
    size_t hash = 0;                // row_hash of (program, build, key)
    uint32_t first = 0, count = 0;  // into values
  };
  std::vector<Figure> figures;  // in the source's order
  std::vector<double> values;
};
// with_column: also a copy of the source without its series.
ComparePrepared compare_prepare(const CompareSource& src, bool with_column = true);
void compare_add(CompareBuilder& b, const CompareSource& src);
void compare_add(CompareBuilder& b, const ComparePrepared& src);
CompareTable compare_finish(CompareBuilder& b, const CompareOptions& opt);

// Rows that get outlier marks: rates (milliseconds are times, where less
// is better).  Rows that count in the geometric means: whole-measurement
// rates (thread 0).
bool rate_figure(const CompareRow& row);
bool mean_figure(const CompareRow& row);

void write_compare_text(const CompareTable& t, std::ostream& out);
// Columns added to every row of compare's CSV: header (",name,...") and a
// row's cells for its program and build (column: the input of a row of
// many inputs, -1 for a row of two; program empty for rows of none).
struct CompareCsvExtra {
  std::string header;
  std::function<std::string(const std::string& program, int build, int column)> cells;
};
void write_compare_csv(const CompareTable& t, std::ostream& out, const CompareCsvExtra* extra = nullptr);

}  // namespace benchlog
