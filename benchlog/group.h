// Repeated runs: blocks grouped by machine, program and build, with every
// figure's values across the group's blocks.  Pure functions over a
// ParseResult.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "benchlog/benchlog.h"
#include "benchlog/stats.h"

namespace benchlog {

// What names one figure within a program and build.
struct FigureKey {
  std::string_view test;
  std::string_view unit;
  int threads = 0;
  int thread = 0;
  int64_t size_bytes = -1;
  int pass = 0;
};
bool operator<(const FigureKey& a, const FigureKey& b);
bool operator==(const FigureKey& a, const FigureKey& b);
size_t hash_of(const FigureKey& k);
struct FigureKeyHash {
  size_t operator()(const FigureKey& k) const { return hash_of(k); }
};
FigureKey key_of(const Figure& f);

// The machine description as it names a machine: the nine lines without
// what changes from run to run on one machine (the free physical and
// virtual memory and the measured clock rate).  Empty without a description.
std::string machine_identity(const Machine& m);

// One figure of a group: its values in block order.
struct Series {
  FigureKey key;
  std::vector<double> values;
  Summary stats;
};

struct Group {
  std::string machine;  // machine_identity of its blocks
  std::string program;
  int build = 0;
  std::vector<size_t> blocks;  // indexes into ParseResult::blocks, in file order
  std::vector<Series> series;  // in the order the figures first appear
};

struct Grouping {
  std::vector<Group> groups;  // in the order their first blocks appear
  // Per block of the ParseResult: its group (-1 when it has no figures or
  // cannot be read), and per figure its series in that group.
  std::vector<int> block_group;
  std::vector<std::vector<int>> figure_series;
};
// Every block with figures, except unreadable ones, joins a group.
Grouping group_blocks(const ParseResult& r);

// The group's machine description: that of its latest block.
const Machine& group_machine(const ParseResult& r, const Group& g);

// For write_csv: the cells ",n,median,min,max,spread" of each figure whose
// group holds it at least twice (empty cells otherwise).  any is false when
// no figure repeats; the CSV then keeps its columns as they were.
struct RepeatColumns {
  bool any = false;
  Grouping grouping;
  static constexpr const char* kHeader = ",n,median,min,max,spread";
  std::string cells(size_t block, size_t figure) const;
};
RepeatColumns repeat_columns(const ParseResult& r);

// For write_summary: per group of at least two blocks its headline figures
// with median, range and spread, and its widest-spread figure.
void write_repeat_summary(const ParseResult& r, std::ostream& out);

}  // namespace benchlog
