// Which blocks are shown: the latest of each program and build, or the
// most complete one (what the plots show).
#include "benchlog/benchlog.h"

#include <tuple>

namespace benchlog {

namespace {

// Rank: complete 3, cancelled 2, cut 1; later blocks win among equals.
int rank(const Block& b) {
  if (b.figures.empty()) return 0;
  if (b.status == Status::complete) return 3;
  if (b.status == Status::cancelled) return 2;
  return 1;
}

// How complete a block is, compared in order: complete before the rest,
// then the most figures, then the latest start.
std::tuple<bool, size_t, std::string> completeness(const Block& b) {
  return std::make_tuple(b.status == Status::complete, b.figures.size(), b.start);
}

}  // namespace

void keep_latest(LatestBlocks& l, Block&& b) {
  if (b.figures.empty()) return;
  auto key = std::make_pair(b.program, b.build);
  auto it = l.at.find(key);
  if (it == l.at.end()) {
    l.at[key] = l.kept.blocks.size();
    l.kept.blocks.push_back(std::move(b));
  } else if (rank(b) >= rank(l.kept.blocks[it->second])) {
    l.kept.blocks[it->second] = std::move(b);
  }
}

std::vector<const Block*> latest_blocks(const ParseResult& r) {
  std::map<std::pair<std::string, int>, const Block*> best;
  std::vector<std::pair<std::string, int>> order;
  for (const Block& b : r.blocks) {
    if (b.figures.empty()) continue;
    auto key = std::make_pair(b.program, b.build);
    auto it = best.find(key);
    if (it == best.end()) {
      order.push_back(key);
      best[key] = &b;
    } else if (rank(b) >= rank(*it->second)) {
      it->second = &b;
    }
  }
  std::vector<const Block*> out;
  for (auto& k : order) out.push_back(best[k]);
  return out;
}

std::vector<const Block*> plotted_blocks(const ParseResult& r) {
  std::vector<const Block*> out;
  std::map<std::pair<std::string, int>, size_t> at;
  for (const Block& b : r.blocks) {
    if (b.figures.empty()) continue;
    auto [it, fresh] = at.emplace(std::make_pair(b.program, b.build), out.size());
    if (fresh) out.push_back(&b);
    else if (completeness(b) >= completeness(*out[it->second])) out[it->second] = &b;
  }
  return out;
}

void keep_most_complete(LatestBlocks& l, Block&& b) {
  if (b.figures.empty()) return;
  auto [it, fresh] = l.at.emplace(std::make_pair(b.program, b.build), l.kept.blocks.size());
  if (fresh) l.kept.blocks.push_back(std::move(b));
  else if (completeness(b) >= completeness(l.kept.blocks[it->second])) l.kept.blocks[it->second] = std::move(b);
}

}  // namespace benchlog
