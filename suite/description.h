// What the suite knows about each of its programs, in one place for the
// programs, their frame and benchlog: plain constexpr records, one header
// a program (suite/whetstone.h, ...), listed together in suite/programs.h.
#pragma once
#include <climits>
#include <cstdint>
#include <iterator>
#include <span>

// The captions' closing sentence for programs whose thread 0 is the whole.
#define SUITE_WHOLE_NOTE                                                                                  \
  " Thread \"all\" is the whole measurement (all its threads together); thread k is the k-th thread's " \
  "own figure."

namespace suite {

// The units the figures are in, as the results files and benchlog name them.
inline constexpr const char* kUnitMBs = "MB/s";
inline constexpr const char* kUnitMs = "ms";
inline constexpr const char* kUnitMflops = "MFLOPS";
inline constexpr const char* kUnitMips = "MIPS";
inline constexpr const char* kUnitMwips = "MWIPS";
inline constexpr const char* kUnitMops = "MOPS";

// One test or mode, in the order the program runs and prints them.
struct TestDescription {
  const char* name;  // the results file's column heading and benchlog's figure name ("Inc32wds")
  const char* unit;  // its main unit ("MB/s")
  // The column heading where it differs from the name: whetstone's two
  // heading lines ("MFLOPS" over "Gmean"); the panel's shorter heading.
  const char* column = nullptr;
  const char* column2 = nullptr;
  const char* panel = nullptr;
  // The processor feature the test needs ("SSE2"); without it the test is
  // not run, its MB/s column reads 0 and its milliseconds are not printed.
  const char* needs = nullptr;
};

// One data size of a run, with the heading that names it ("1536 KB").
struct SizeDescription {
  int32_t bytes;
  const char* label;
};

// What an option letter sets (the frame's OptionTargets).
enum class OptionTarget { auto_run, detail, log_name, min_time_ms, repeat_count, size_count, set_count };

inline constexpr int kUnbounded = INT_MAX;

// One command-line option: a letter, alone or with the word after it as
// its value; a number outside [low, high] is clamped (and named).
struct OptionDescription {
  char letter;
  OptionTarget target;
  const char* value_name;  // "n", "name"; nullptr for a letter alone
  const char* help;        // the usage line's text
  int low = 0, high = kUnbounded;
  int default_value = 0;   // shown in the usage line when not 0
};

// What a program's headline shows: one figure (whetstone's MWIPS), one test
// at the smallest and the largest size measured with one thread (hopscan,
// strider), or a floating-point and an integer test, each the best of its
// passes (addspeed).
enum class Headline { none, single, by_size, best_of_passes };

// How a plot draws one block: the headline figure against the thread count,
// one MB/s-by-size panel per test with a curve per thread count, or the rate
// of every thread of each scenario beside the test run alone.
enum class Plot { by_threads, size_panels, scenario_bars };

struct ProgramDescription {
  const char* name;          // "strider"; the commands are strider32 and strider64
  int builds;                // 1: a 32- and a 64-bit command; 0: the name alone (sysreport)
  const char* results_file;  // the file it appends its blocks to; nullptr: none
  // A block's title line, blanks trimmed, starts with title (and holds
  // title_also when that is set).
  const char* title;
  const char* title_also;
  int leading_blanks;  // empty lines of a block before its marker line
  // What the figures measure, in the README's words (the report's caption).
  const char* caption;
  std::span<const TestDescription> tests;
  std::span<const char* const> units;  // every unit its figures may have
  std::span<const SizeDescription> sizes;
  std::span<const int> threads;  // the thread counts of its sets or scenarios
  std::span<const OptionDescription> options;
  Headline headline;
  const char* headline_test;  // single, by_size (best_of_passes: found among the figures)
  const char* headline_unit;
  Plot plot;
  int plot_columns;         // size_panels: panels per row
  const char* plot_xlabel;  // size_panels: the size axis's label
  // One run with the default options, in seconds, on a quiet 15-processor
  // machine (Debian 12): the 64-bit command's, then the 32-bit one's (a
  // program of one build: the first). The suite runner's estimate on a
  // machine that has no run of its own yet.
  int stated_seconds[2];
};

// The option of a letter (upper case); nullptr when the program has none.
constexpr const OptionDescription* find_option(const ProgramDescription& p, char letter) {
  for (const OptionDescription& o : p.options)
    if (o.letter == letter) return &o;
  return nullptr;
}

// The tests a block always shows, and those that need a processor feature.
constexpr int optional_tests(const ProgramDescription& p) {
  int n = 0;
  for (const TestDescription& t : p.tests) n += t.needs != nullptr;
  return n;
}

}  // namespace suite
