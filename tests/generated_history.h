// Generated strider64 histories with log-normal noise, for the power and
// false-event checks of the change search (tests and the table that
// tests/changes_power prints).  A run is one block of every mode, size
// and thread set; each figure is its base level times
//   exp(figure_noise * N(0,1))   (each figure alone),
//   exp(run_noise * N(0,1))      (the whole run, one draw per run),
//   (1 - shift)                  (the figures of the shifted cache levels,
//                                 from run shift_at on),
// and, with busy_every = k, every k-th run (from a seeded offset) slowed
// by busy_slow as a whole and marked busy by its contention record.
// Seeded: the same history on every machine and every run.
#pragma once
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "benchlog/contention.h"
#include "benchlog/model.h"

namespace generated {

inline const char* const kModes[] = {"Inc32wds", "Inc16wds", "Inc8wds", "Inc4wds", "Inc2wds", "ReadAll", "128bSSE2"};
inline const int64_t kSizesKb[] = {6, 24, 96, 384, 768, 1536, 16380, 131070};
inline const int kThreads[] = {1, 2, 4, 6, 8};
// The cache level of each size: L1 6-24 KB, L2 96-768 KB, L3 1536 KB, RAM.
inline int level_of(int64_t kb) { return kb <= 24 ? 1 : kb <= 768 ? 2 : kb <= 1536 ? 3 : 4; }

struct Plan {
  int runs = 40;
  int shift_at = 25;          // 0-based run of the first shifted value
  double shift = 0;           // 0.05: 5 % lower
  int levels_from = 4, levels_to = 4;  // the shifted cache levels
  double figure_noise = 0.05;
  double run_noise = 0;
  int busy_every = 0;
  double busy_slow = 0.20;
  unsigned seed = 1;
};

// The history's blocks, oldest first, one hour apart.
inline std::vector<benchlog::Block> history(const Plan& p) {
  std::mt19937_64 rng(p.seed * 7919 + 17);
  std::normal_distribution<double> normal(0, 1);
  int busy_offset = p.busy_every > 0 ? static_cast<int>(rng() % static_cast<unsigned>(p.busy_every)) : 0;
  std::vector<benchlog::Block> out;
  for (int r = 0; r < p.runs; ++r) {
    benchlog::Block b;
    b.program = "strider";
    b.build = 64;
    b.file = "Strider.txt";
    b.line = 1 + 60 * r;
    b.index = r + 1;
    char date[32];
    snprintf(date, sizeof date, "2026-12-%02dT%02d:00:00", 1 + r / 24, r % 24);
    b.start = date;
    b.status = benchlog::Status::complete;
    double run = std::exp(p.run_noise * normal(rng));
    bool busy = p.busy_every > 0 && r % p.busy_every == busy_offset;
    if (busy) {
      run *= 1 - p.busy_slow;
      auto c = std::make_shared<benchlog::BlockContention>();
      c->judged = true;
      c->marks = 1;
      b.contention = c;
    }
    for (int threads : kThreads)
      for (int64_t kb : kSizesKb)
        for (size_t m = 0; m < std::size(kModes); ++m) {
          benchlog::Figure f;
          f.test = kModes[m];
          f.unit = "MB/s";
          f.threads = threads;
          f.size_bytes = kb * 1024;
          double level = 40000.0 * threads * (1 + 0.1 * static_cast<double>(m)) / (1 + static_cast<double>(kb) / 1000);
          int lv = level_of(kb);
          if (r >= p.shift_at && lv >= p.levels_from && lv <= p.levels_to) level *= 1 - p.shift;
          f.value = level * run * std::exp(p.figure_noise * normal(rng));
          b.figures.push_back(f);
        }
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace generated

#include "benchlog/changes.h"

namespace generated {

// The events of blocks [0, n) searched as benchlog changes searches them.
inline std::vector<benchlog::ChangeEvent> events_of(const std::vector<benchlog::Block>& blocks, size_t n,
                                                    const benchlog::EventOptions& opt, bool with_busy = false) {
  benchlog::ChangesBuilder b;
  b.with_busy = with_busy;
  for (size_t i = 0; i < n && i < blocks.size(); ++i) benchlog::changes_add(b, blocks[i]);
  std::vector<benchlog::MachineChanges> ms = benchlog::changes_finish(b, opt);
  return ms.empty() ? std::vector<benchlog::ChangeEvent>{} : ms[0].events;
}

struct Outcome {
  int runs_to_find = -1;  // runs after the shift until an event at it (within one run) is reported; -1: not by max_after
  int false_events = 0;   // in the whole history: events farther than the window from the shift (every event without one)
};

// Positions count the runs searched: busy runs left out shift them, so the
// shift's position is counted among the runs kept.
inline Outcome evaluate(const Plan& p, const benchlog::EventOptions& opt, int max_after, bool with_busy = false) {
  std::vector<benchlog::Block> blocks = history(p);
  auto kept_before = [&](size_t n) {
    int k = 0;
    for (size_t i = 0; i < n; ++i) k += with_busy || !blocks[i].contention;
    return k;
  };
  int shift_pos = kept_before(static_cast<size_t>(p.shift_at));
  Outcome o;
  if (p.shift != 0)
    for (int after = 1; after <= max_after && o.runs_to_find < 0; ++after) {
      size_t n = static_cast<size_t>(p.shift_at + after);
      for (const benchlog::ChangeEvent& e : events_of(blocks, n, opt, with_busy))
        if (std::abs(e.at - shift_pos) <= 1) o.runs_to_find = after;
    }
  for (const benchlog::ChangeEvent& e : events_of(blocks, blocks.size(), opt, with_busy))
    if (p.shift == 0 || std::abs(e.at - shift_pos) > opt.window) ++o.false_events;
  return o;
}

}  // namespace generated
