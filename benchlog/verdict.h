// The verdict of a comparison in plain words: per input after the first,
// which programs run significantly faster or slower than on the first input
// and by how much.  Pure code over the compare table; benchlog compare, the
// report and the service's comparison page print the same sentences first.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "benchlog/compare.h"

namespace benchlog {

// One program and build of one input against the first input, over the
// whole-measurement rates both hold (the figures of the geometric means).
struct ProgramVerdict {
  std::string program;   // "strider64"
  int figures = 0;       // figures compared
  int faster = 0;        // of them significantly faster (ratio above 1)
  int slower = 0;        // significantly slower
  int thin = 0;          // fewer than 3 runs on a side: cannot be called
  double geomean = 0;    // of the ratios over all the figures
  double p_max = 0;      // the largest p among the significant ones
  int direction = 0;     // +1 faster, -1 slower, 0 no significant difference
  bool mixed = false;    // significant moves both ways, or against the mean
};

struct InputVerdict {
  size_t column = 0;
  std::vector<ProgramVerdict> programs;  // in the table's order
};

// Per input after the first, what the sentences are made of.
std::vector<InputVerdict> verdict_of(const CompareTable& t);

// What a ratio of too few runs to test is marked with: "1 run each: not
// tested", "1 and 3 runs: not tested".
std::string untested_text(int runs_a, int runs_b);

// A column's name for people: the path without a trailing slash.
std::string input_name(const CompareSource& s);

// The sentences: one per input that differs, then one for those that do
// not; with many inputs the first few that differ and a count of the rest.
// names, when given, name the inputs instead of their paths.
std::vector<std::string> verdict_sentences(const CompareTable& t, const std::vector<std::string>& names = {});

// Per input whose compared blocks were measured on a busy machine, a
// sentence ("node2's addspeed64 ran on a busy machine: 2 of 3 blocks
// marked") and the first block's reason.
struct BusySentence {
  std::string text, why;
};
std::vector<BusySentence> busy_sentences(const CompareTable& t, const std::vector<std::string>& names = {});

}  // namespace benchlog
