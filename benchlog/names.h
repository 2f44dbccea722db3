// The programs whose results benchlog reads: a view of the suite's program
// descriptions (suite/), one entry per program that keeps a results file.
#pragma once
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "benchlog/model.h"
#include "suite/programs.h"

namespace benchlog {

// The figure names each reader gives (Figure::test and unit are views into
// the descriptions' names), in the order the results files show them.
template <size_t N>
using Names = std::array<const char*, N>;
namespace names_detail {
template <size_t N, size_t... I>
constexpr Names<N> pick(std::span<const suite::TestDescription> tests, size_t first, bool units,
                        std::index_sequence<I...>) {
  return {(units ? tests[first + I].unit : tests[first + I].name)...};
}
}  // namespace names_detail
// The names (or units) of N tests from test first on.
template <size_t N>
constexpr Names<N> test_names(std::span<const suite::TestDescription> tests, size_t first = 0,
                              bool units = false) {
  return names_detail::pick<N>(tests, first, units, std::make_index_sequence<N>());
}
constexpr size_t kWhetstoneColumns = std::size(suite::kWhetstoneTests);
constexpr size_t kHopscanKindCount = suite::kHopscanKindCount;
// The summary row's columns, and their units.
inline constexpr auto kWhetstoneTests = test_names<kWhetstoneColumns>(suite::kWhetstoneTests);
inline constexpr auto kWhetstoneUnits = test_names<kWhetstoneColumns>(suite::kWhetstoneTests, 0, true);
// "Serial RD", ... (MB/s, and ms for the runtimes); the tick clock's (ms).
inline constexpr auto kHopscanKinds = test_names<kHopscanKindCount>(suite::kHopscanTests);
inline constexpr auto kHopscanTickKinds =
    test_names<kHopscanKindCount>(suite::kHopscanTests, kHopscanKindCount);
// "Inc32wds", ..., "ReadAll", "128bSSE2" (MB/s, ms)
inline constexpr auto kStriderModes = test_names<std::size(suite::kStriderTests)>(suite::kStriderTests);
// "SSE" or "Float" (MFLOPS), "Integer" (MIPS)
inline constexpr auto kAddspeedTests = test_names<std::size(suite::kAddspeedTests)>(suite::kAddspeedTests);
inline constexpr const char* kUnitMBs = suite::kUnitMBs;
inline constexpr const char* kUnitMs = suite::kUnitMs;
inline constexpr const char* kUnitMflops = suite::kUnitMflops;
inline constexpr const char* kUnitMips = suite::kUnitMips;

// What a program's headline and plot show (suite/description.h).
using HeadlineKind = suite::Headline;
using PlotKind = suite::Plot;

struct ProgramInfo {
  const suite::ProgramDescription* description;  // what the rest is read from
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
