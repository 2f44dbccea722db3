// Grouping of repeated blocks by machine, program and build, and the
// statistics that summary, json and csv show for them.
#include "benchlog/group.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <tuple>
#include <unordered_map>

#include "benchlog/escape.h"

namespace benchlog {

// Sorts blocks into groups as they arrive and gathers the values of each figure per group.
// group_add finds or makes the block's group, then has series_of resolve each figure to a series,
// first by its place in the preceding block, then by hash. The accumulator's groups, series_index
// and last_order share one index, the group number, and so must grow together. Statistics are
// filled in by group_finish, which has to follow the last group_add; group_blocks runs the whole
// sequence over a ParseResult.
bool operator<(const FigureKey& a, const FigureKey& b) {
  return std::tie(a.test, a.unit, a.threads, a.thread, a.size_bytes, a.pass) <
         std::tie(b.test, b.unit, b.threads, b.thread, b.size_bytes, b.pass);
}

namespace {

// Names are views of the readers' tables: the same view is the same name.
bool same_name(std::string_view a, std::string_view b) {
  return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

}  // namespace

bool operator==(const FigureKey& a, const FigureKey& b) {
  return a.threads == b.threads && a.thread == b.thread && a.size_bytes == b.size_bytes && a.pass == b.pass &&
         same_name(a.test, b.test) && same_name(a.unit, b.unit);
}

size_t hash_of(const FigureKey& k) {
  // Hashes the names' text, not their addresses, because operator== also accepts equal text stored
  // in two places.
  size_t h = std::hash<std::string_view>()(k.test);
  for (size_t v : {std::hash<std::string_view>()(k.unit), static_cast<size_t>(k.threads), static_cast<size_t>(k.thread),
                   static_cast<size_t>(k.size_bytes), static_cast<size_t>(k.pass)})
    h = h * 1000003 ^ v;
  return h;
}

FigureKey key_of(const Figure& f) { return {f.test, f.unit, f.threads, f.thread, f.size_bytes, f.pass}; }

std::string machine_identity(const Machine& m) {
  if (!m.present) return "";
  size_t size = 0;
  for (const std::string& line : m.lines) size += line.size() + 1;
  std::string id;
  id.reserve(size);
  for (size_t i = 0; i < m.lines.size(); ++i) {
    std::string_view line = m.lines[i];
    if (i == 2) {
      // "  brand Measured 2445 MHz": the clock is measured anew each run.
      size_t at = line.rfind(" Measured");
      // The 9 characters of " Measured" stay and the rate goes: "  brand Measured 2445 MHz"
      // becomes "  brand Measured". Searching from the end keeps a brand that holds the same word
      // whole.
      if (at != std::string_view::npos) line = line.substr(0, at + 9);
    } else if (i == 7 || i == 8) {
      // "  Memory 24103 MB, Free 22559 MB"
      size_t at = line.find(", Free");
      if (at != std::string_view::npos) line = line.substr(0, at);
    }
    id += line;
    id += '\n';
  }
  return id;
}

int series_of(GroupAccumulator& acc, int gi, size_t fi, const Figure& f, bool add) {
  Group& g = acc.groups[gi];
  std::vector<int>& order = acc.last_order[gi];
  // last_order is only a guess, so the full key is checked before it is used; a miss falls through
  // to the hash lookup.
  if (fi < order.size() && order[fi] >= 0) {
    const FigureKey& k = g.series[order[fi]].key;
    if (k.threads == f.threads && k.thread == f.thread && k.size_bytes == f.size_bytes && k.pass == f.pass &&
        k.test == f.test && k.unit == f.unit)
      return order[fi];
  }
  auto& index = acc.series_index[gi];
  FigureKey key = key_of(f);
  auto it = index.find(key);
  int s = -1;
  if (it != index.end()) {
    s = it->second;
  } else if (add) {
    s = static_cast<int>(g.series.size());
    index.emplace(key, s);
    g.series.emplace_back();
    g.series.back().key = key;
  }
  // Remembered even when -1, which the check above rejects, so the next block's figure at this
  // place goes to the hash lookup.
  if (fi >= order.size()) order.resize(fi + 1, -1);
  order[fi] = s;
  return s;
}

int group_add(GroupAccumulator& acc, const Block& b, std::vector<int>* figure_series) {
  // Counted before the test for figures, so that positions number every block given, including
  // those that join no group.
  size_t bi = acc.blocks++;
  if (figure_series) figure_series->clear();
  if (b.figures.empty()) return -1;
  MachineId id = machine_id(b);
  auto [it, added] = acc.index.emplace(std::make_tuple(id.key, b.program, b.build),
                                       static_cast<int>(acc.groups.size()));
  if (added) {
    acc.groups.emplace_back();
    Group& g = acc.groups.back();
    g.machine = std::get<0>(it->first);
    g.id = std::move(id);
    g.program = b.program;
    g.build = b.build;
    g.first = b.machine;
    acc.series_index.emplace_back();
    acc.last_order.emplace_back();
  }
  int gi = it->second;
  Group& g = acc.groups[gi];
  uint32_t at = static_cast<uint32_t>(g.blocks.size());
  g.blocks.push_back(bi);
  if (figure_series) figure_series->assign(b.figures.size(), -1);
  for (size_t fi = 0; fi < b.figures.size(); ++fi) {
    int s = series_of(acc, gi, fi, b.figures[fi], true);
    // Taken only after series_of returns, since adding a series may reallocate g.series.
    Series& se = g.series[s];
    if (!se.at.empty() && se.at.back() == at) continue;  // the same figure twice in one block: the first counts
    se.values.push_back(b.figures[fi].value);
    se.at.push_back(at);
    if (figure_series) (*figure_series)[fi] = s;
  }
  return gi;
}

void group_finish(GroupAccumulator& acc) {
  for (Group& g : acc.groups)
    for (Series& s : g.series) s.stats = summarize(s.values);
}

Grouping group_blocks(const ParseResult& r) {
  Grouping out;
  GroupAccumulator acc;
  out.block_group.resize(r.blocks.size());
  out.figure_series.resize(r.blocks.size());
  for (size_t bi = 0; bi < r.blocks.size(); ++bi)
    out.block_group[bi] = group_add(acc, r.blocks[bi], &out.figure_series[bi]);
  group_finish(acc);
  // Moved out only after group_finish has written the statistics into these same groups.
  out.groups = std::move(acc.groups);
  return out;
}

}  // namespace benchlog
