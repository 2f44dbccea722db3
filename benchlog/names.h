// The programs whose results benchlog reads: one entry per program with
// what the rest of benchlog knows about it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "benchlog/model.h"

namespace benchlog {

// The figure names each reader gives (Figure::test and unit are views into
// these tables), in the order the results files show them.
extern const char* const kWhetstoneTests[11];  // the summary row's columns
extern const char* const kWhetstoneUnits[11];  // their units
extern const char* const kHopscanKinds[4];     // "Serial RD", ... (MB/s, and ms for the runtimes)
extern const char* const kHopscanTickKinds[4];  // the second runtime table's (ms)
extern const char* const kStriderModes[7];      // "Inc32wds", ..., "ReadAll", "128bSSE2" (MB/s, ms)
extern const char* const kAddspeedTests[3];     // "SSE" or "Float" (MFLOPS), "Integer" (MIPS)
extern const char* const kUnitMBs;  // "MB/s"
extern const char* const kUnitMs;   // "ms"
extern const char* const kUnitMflops;  // "MFLOPS"
extern const char* const kUnitMips;    // "MIPS"

// What a program's headline shows: one figure (whetstone's MWIPS), one test
// at the smallest and the largest size measured with one thread (hopscan,
// strider), or a floating-point and an integer test, each the best of its
// passes (addspeed).
enum class HeadlineKind { none, single, by_size, best_of_passes };

// How a program's plot draws one block: its headline figure against the
// thread count (whetstone's MWIPS), one MB/s-by-size panel per test with a
// curve per thread count (hopscan, strider), or the rate of every thread of
// each scenario beside the test run alone, floating point above integer
// (addspeed).
enum class PlotKind { by_threads, size_panels, scenario_bars };

struct ProgramInfo {
  const char* program;       // as in Block::program: "whetstone", ...
  const char* results_file;  // the file the program appends its blocks to
  // What the program's figures measure, in the README's words (the
  // report's caption of the figures table).
  const char* caption;
  std::vector<std::string_view> tests, units;  // the names its figures may have
  HeadlineKind headline = HeadlineKind::none;
  const char* headline_test = nullptr;  // single, by_size (best_of_passes: found among the figures)
  const char* headline_unit = nullptr;
  PlotKind plot = PlotKind::scenario_bars;
  // size_panels: the tests given a panel, in order (those measured), the
  // panels per row and the size axis's label.
  std::vector<std::string_view> plot_panels = {};
  int plot_columns = 1;
  const char* plot_xlabel = "";
};

// One figure a headline shows (its thread counts are the renderer's).
struct HeadlineFigure {
  std::string_view test, unit;
  int64_t size = -1;
};
// The figures of program's headline, found among keys (a block's figures
// or a group's series): for best_of_passes the last MFLOPS figure's test
// (else "SSE") in MFLOPS, then Integer in MIPS.
std::vector<HeadlineFigure> headline_figures(const ProgramInfo& program, const std::vector<FigureKey>& keys);

// In the order results folders are read: whetstone, hopscan, strider,
// addspeed.
const std::vector<ProgramInfo>& programs();
// The entry of a program; nullptr for a name that is none.
const ProgramInfo* program_info(std::string_view program);
// The results file of a program ("Whets.txt"); empty for an unknown one.
std::string results_file(std::string_view program);
// A program and build as users name it: "strider64" ("strider" without a build).
std::string program_label(const std::string& program, int build);
// The table's own copy of a figure's test or unit name (a figure read back
// from a store names its test by it); empty for a name no reader gives.
std::string_view figure_name(std::string_view name);
// "Whets.txt, Hoplog.txt, Strider.txt or DUZIdid.txt" (joined with last).
std::string results_files_text(const char* last);

}  // namespace benchlog
