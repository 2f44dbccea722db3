// Prints the power table of the change search on generated histories
// (tests/generated_history.h): per planted shift, noise and shifted cache
// levels, over 20 seeds, how many histories had the shift reported within
// 3 and 5 runs after it, the median runs until then, and the false events
// per history, with the pooled search and with figures alone.
// Usage: changes_power [SEEDS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tests/generated_history.h"

// Each row of settings becomes one line of a Markdown table. For a row, every seed gives one plan,
// which is evaluated with pooling on and then off; the outcomes are tallied into hit counts, a
// median and a false-event rate, so the last two columns compare the two searches on the same
// plans.
int main(int argc, char** argv) {
  int seeds = argc > 1 ? std::atoi(argv[1]) : 20;
  struct Row {
    // Shift and noises are fractions, so 0.05 prints as 5 %.
    double shift, figure_noise, run_noise;
    // Both ends are inclusive and index level_names, whose empty entry 0 lets levels count from 1.
    int from, to;
    int busy_every;
  } rows[] = {
      {0, 0.05, 0, 4, 4, 0},     {0, 0.05, 0.03, 4, 4, 0},  {0, 0.05, 0, 4, 4, 5},
      {0.05, 0.02, 0, 4, 4, 0},  {0.05, 0.05, 0, 4, 4, 0},  {0.05, 0.05, 0, 3, 3, 0},
      {0.05, 0.05, 0, 2, 4, 0},  {0.05, 0.05, 0.03, 4, 4, 0}, {0.05, 0.05, 0, 4, 4, 5},
      {0.05, 0.10, 0, 4, 4, 0},  {0.10, 0.05, 0, 4, 4, 0},  {0.10, 0.05, 0, 3, 3, 0},
      {0.10, 0.05, 0.03, 4, 4, 0}, {0.10, 0.05, 0, 4, 4, 5}, {0.10, 0.10, 0, 4, 4, 0},
      {0.25, 0.05, 0, 4, 4, 0},  {0.25, 0.10, 0.05, 4, 4, 0},
  };
  const char* level_names[] = {"", "L1", "L2", "L3", "RAM"};
  std::printf("| shift | noise per figure | noise per run | levels shifted (figures) | busy runs | pooled: within 3 / 5 runs, median runs, false events per history | figures alone: the same |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const Row& r : rows) {
    int figures = 0;
    for (int64_t kb : generated::kSizesKb) {
      int lv = generated::level_of(kb);
      if (lv >= r.from && lv <= r.to) figures += 35;
    }
    // Adding 0.5 before the cast rounds to the nearest percent, where truncation alone could turn
    // 28.999 into 28. The temporary strings behind c_str() live until the printf call ends.
    std::printf("| %s | %.0f %% | %.0f %% | %s%s%s (%d) | %s |", r.shift == 0 ? "none" : (std::to_string(static_cast<int>(r.shift * 100 + 0.5)) + " %").c_str(),
                r.figure_noise * 100, r.run_noise * 100, level_names[r.from], r.from == r.to ? "" : " to ",
                r.from == r.to ? "" : level_names[r.to], figures,
                r.busy_every ? ("1 in " + std::to_string(r.busy_every) + ", 20 % slower, marked").c_str() : "none");
    // Pooled comes first to match the header's column order.
    for (bool pools : {true, false}) {
      benchlog::EventOptions opt;
      opt.pools = pools;
      int in3 = 0, in5 = 0, falses = 0;
      std::vector<int> found;
      for (int s = 1; s <= seeds; ++s) {
        generated::Plan p;
        p.shift = r.shift;
        p.figure_noise = r.figure_noise;
        p.run_noise = r.run_noise;
        p.levels_from = r.from;
        p.levels_to = r.to;
        p.busy_every = r.busy_every;
        p.seed = static_cast<unsigned>(s);
        generated::Outcome o = generated::evaluate(p, opt, 15);
        // A runs_to_find of 0 or less counts as not found. A find after 2 runs counts in both in3
        // and in5.
        in3 += o.runs_to_find > 0 && o.runs_to_find <= 3;
        in5 += o.runs_to_find > 0 && o.runs_to_find <= 5;
        // 99 stands for not found and must stay above the 15 passed to evaluate, so that misses
        // sort last.
        found.push_back(o.runs_to_find > 0 ? o.runs_to_find : 99);
        falses += o.false_events;
      }
      std::sort(found.begin(), found.end());
      // For an even count this takes the upper middle value: with 20 seeds, index 10, the eleventh
      // smallest.
      int med = found[found.size() / 2];
      // With no shift planted there is nothing to find, so only the false events are printed.
      if (r.shift == 0)
        std::printf(" —, —, —, %.2f |", static_cast<double>(falses) / seeds);
      else
        std::printf(" %d / %d of %d, %s, %.2f |", in3, in5, seeds, med == 99 ? "> 15" : std::to_string(med).c_str(),
                    static_cast<double>(falses) / seeds);
    }
    std::printf("\n");
    // Flushing shows each finished row at once even when the output is piped.
    std::fflush(stdout);
  }
  return 0;
}
