// Repeated runs: blocks grouped by machine, program and build, with every
// figure's values across the group's blocks.  Pure functions, over a
// ParseResult or over blocks as they are read.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "benchlog/benchlog.h"
#include "benchlog/stats.h"

namespace benchlog {

// FigureKey (what names one figure within a program and build) is the model's (model.h).

// The machine description without what changes from run to run on one
// machine (the free physical and virtual memory and the measured clock
// rate): the nine lines as json's groups show them.  Empty without a
// description.  Which blocks share a machine is machine_id's (model.h).
std::string machine_identity(const Machine& m);

// One figure of a group: its values in block order.
struct Series {
  FigureKey key;
  std::vector<double> values;
  Summary stats;
  std::vector<uint32_t> at = {};  // per value, its block's position in the group's blocks
};

struct Group {
  std::string machine;  // machine_id(...).key of its blocks
  MachineId id;         // its first block's
  std::string program;
  int build = 0;
  std::vector<size_t> blocks;  // positions among all the blocks read (from 0), in order
  std::vector<Series> series;  // in the order the figures first appear
  // Its first block's description: what names the machine (brand,
  // processors, ...) is the same in all of its blocks; the system line and
  // the measured clock may differ.
  Machine first;
};

// Groups gathered as the blocks come, so that json, csv and summary of a
// large input hold only the figures' values and the blocks' positions.
struct GroupAccumulator {
  std::vector<Group> groups;  // in the order their first blocks appear
  size_t blocks = 0;          // blocks added so far
  std::map<std::tuple<std::string, std::string, int>, int> index;
  std::vector<std::unordered_map<FigureKey, int, FigureKeyHash>> series_index;
  // Per group the series of each figure of its last block: the blocks of
  // one program list their figures in the same order, so most figures are
  // found without hashing.
  std::vector<std::vector<int>> last_order;
};
// The series of f in group gi, looked up (-1 when none) or, with add, made.
int series_of(GroupAccumulator& acc, int gi, size_t fi, const Figure& f, bool add);
// Adds the next block (every block read counts for the positions); returns
// its group, -1 when it has no figures or cannot be read.  figure_series,
// when given, gets per figure its series (-1 for a figure the block
// already had: the first counts).
int group_add(GroupAccumulator& acc, const Block& b, std::vector<int>* figure_series = nullptr);
// The statistics of every series, once all blocks are added.
void group_finish(GroupAccumulator& acc);

struct Grouping {
  std::vector<Group> groups;  // in the order their first blocks appear
  // Per block of the ParseResult: its group (-1 when it has no figures or
  // cannot be read), and per figure its series in that group.
  std::vector<int> block_group;
  std::vector<std::vector<int>> figure_series;
};
// Every block with figures joins a group.
Grouping group_blocks(const ParseResult& r);

// For csv: the cells ",n,median,min,max,spread" of each figure whose group
// holds it at least twice (empty cells otherwise), from the groups of a
// first reading of the same inputs; the blocks are then given again in
// the same order.  any is false when no figure repeats; the CSV then keeps
// its columns as they were.
struct RepeatColumns {
  bool any = false;
  GroupAccumulator groups;                 // finished
  std::vector<std::vector<std::string>> cells;  // per group and series, its cells
  std::vector<std::vector<size_t>> stamp;  // per group and series: 1 + position of the last block given cells
  size_t next = 0;                         // position of the next block
  bool contention = false;                 // the contention columns too
  static constexpr const char* kHeader = ",n,median,min,max,spread";
};
RepeatColumns repeat_columns(GroupAccumulator finished);
RepeatColumns repeat_columns(const ParseResult& r);
// The next block's group (-1 for none); then its figures' cells in order.
int repeat_block(RepeatColumns& c, const Block& b);
void append_repeat_cells(RepeatColumns& c, int group, size_t fi, const Figure& f, std::string& o);

// One CSV block with the repeat columns (when c.any).
void csv_block(const Block& b, std::ostream& out, RepeatColumns& c);
// The document's "groups" member (after "errors"): one entry per group of
// at least two blocks; nothing when no block repeats.
void json_groups(const GroupAccumulator& acc, std::ostream& out);

// For summary: per group of at least two blocks its headline figures with
// median, range and spread, and its widest-spread figure.
void write_repeat_summary(const GroupAccumulator& acc, std::ostream& out);
// The group's headline figures over its blocks: "LABEL: n N, median M, LOW
// to HIGH, spread S%" each (none for a figure fewer than 2 blocks hold).
std::vector<std::string> repeat_headlines(const Group& g);
void write_repeat_summary(const ParseResult& r, std::ostream& out);
// The headline figures of the latest blocks, then the repeated runs.
void write_summary(const ParseResult& latest, const GroupAccumulator& acc, std::ostream& out);

}  // namespace benchlog
