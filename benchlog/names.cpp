// The program table.
#include "benchlog/names.h"

#include <algorithm>

namespace benchlog {

// Tests and units run in parallel: index 1 pairs "Vax MIPS" with "MIPS", index 2 "MWIPS" with
// "MWIPS". Reordering one table means reordering the other.
const char* const kWhetstoneTests[11] = {"Gmean MFLOPS", "Vax MIPS", "MWIPS",    "MFLOPS 1",
                                        "MFLOPS 2",     "MFLOPS 3", "Cos MOPS", "Exp MOPS",
                                        "Fixpt MOPS",   "If MOPS",  "Equal MOPS"};
const char* const kWhetstoneUnits[11] = {"MFLOPS", "MIPS", "MWIPS", "MFLOPS", "MFLOPS", "MFLOPS",
                                        "MOPS",   "MOPS", "MOPS",  "MOPS",   "MOPS"};
const char* const kHopscanKinds[4] = {"Serial RD", "Serial RW", "Random RD", "Random RW"};
const char* const kHopscanTickKinds[4] = {"Serial RD timeGetTime", "Serial RW timeGetTime",
                                          "Random RD timeGetTime", "Random RW timeGetTime"};
const char* const kStriderModes[7] = {"Inc32wds", "Inc16wds", "Inc8wds", "Inc4wds", "Inc2wds", "ReadAll", "128bSSE2"};
// Positions matter here: headline_figures takes index 0 as the fallback floating-point test and
// index 2 as the integer test.
const char* const kAddspeedTests[3] = {"SSE", "Float", "Integer"};
const char* const kUnitMBs = "MB/s";
const char* const kUnitMs = "ms";
const char* const kUnitMflops = "MFLOPS";
const char* const kUnitMips = "MIPS";

namespace {

// N is deduced from the array itself, so a whole table is taken without a separate count. The
// names in more follow it: the hopscan tests become the four plain kinds, then the four
// timeGetTime kinds. The views stay valid because they point at string literals.
template <size_t N>
std::vector<std::string_view> views(const char* const (&names)[N], std::vector<std::string_view> more = {}) {
  std::vector<std::string_view> v(names, names + N);
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

// A macro rather than a constant, because the compiler joins only adjacent string literals into
// one caption. The addspeed entry words its threads differently and leaves it out.
#define BENCHLOG_WHOLE                                                                                   \
  " Thread \"all\" is the whole measurement (all its threads together); thread k is the k-th thread's " \
  "own figure."

// Entries are filled by position, so their values must follow the member order of ProgramInfo;
// trailing members left out take the defaults given there. The order of the entries shows outside
// too, in programs() and results_files_text. The vector is built at run time during static
// initialization, so static initializers in other source files must not rely on it. For hopscan
// the panels list only the plain kinds, which keeps the timeGetTime tests out of the plot though
// they are valid figure names.
const std::vector<ProgramInfo> kPrograms = {
    {"whetstone", "Whets.txt",
     "The eight Whetstone loops in single precision, run by 1, 2, 4, 6 and 8 worker threads at once: MWIPS "
     "(millions of Whetstone instructions per second), Vax MIPS, MFLOPS of loops 1 to 3 and their geometric "
     "mean, and MOPS of the cos, exp, fixed-point, if and assignment loops." BENCHLOG_WHOLE,
     views(kWhetstoneTests), views(kWhetstoneUnits), HeadlineKind::single, "MWIPS", "MWIPS", PlotKind::by_threads},
    {"hopscan", "Hoplog.txt",
     "How fast one to eight threads read memory (RD), and read and write it (RW), for data areas of 6 KB to "
     "96 MB, walked serially or in pseudo-random order, in MB/s (1 MB = 1,000,000 bytes; the threads' "
     "MB/s added up). Rows in ms are the run time of each measurement (performance counter, and the "
     "millisecond tick clock as timeGetTime)." BENCHLOG_WHOLE,
     views(kHopscanKinds, views(kHopscanTickKinds)), {kUnitMBs, kUnitMs}, HeadlineKind::by_size, "Serial RD",
     kUnitMBs, PlotKind::size_panels, views(kHopscanKinds), 2, "data size"},
    {"strider", "Strider.txt",
     "How fast data streams from the caches and from RAM: every thread reads its own buffer (6 KB to "
     "131070 KB per thread) with one load per 32, 16, 8, 4 or 2 words, every word (ReadAll) or as 128-bit "
     "SSE2 data, in MB/s of the bytes actually loaded (1 MB = 1,000,000 bytes; all threads' bytes over the "
     "slowest thread's time). Rows in ms are each thread's milliseconds of the last set." BENCHLOG_WHOLE,
     views(kStriderModes), {kUnitMBs, kUnitMs}, HeadlineKind::by_size, "ReadAll", kUnitMBs, PlotKind::size_panels,
     views(kStriderModes), 2, "buffer size"},
    {"addspeed", "DUZIdid.txt",
     "Additions per second with every operand in a register: the floating-point (SSE, or x87 Float) and "
     "the integer kernel alone, then in scenarios of 2, 4, 6 and 8 threads, in MFLOPS and MIPS, three "
     "passes each. Thread \"all\" is a scenario's total; thread k is the k-th thread of the scenario.",
     views(kAddspeedTests), {kUnitMflops, kUnitMips}, HeadlineKind::best_of_passes, nullptr, nullptr,
     PlotKind::scenario_bars},
};

#undef BENCHLOG_WHOLE

}  // namespace

const std::vector<ProgramInfo>& programs() { return kPrograms; }

// The pointer leads into kPrograms, which is const and never resized, so callers may keep it while
// the program runs.
const ProgramInfo* program_info(std::string_view program) {
  for (const ProgramInfo& p : kPrograms)
    if (program == p.program) return &p;
  return nullptr;
}

// Returns the table's view, not the argument, so the result outlives the buffer that name points
// into. A text found in several lists, such as "MWIPS" as test and unit, gives the first match,
// which reads the same.
std::string_view figure_name(std::string_view name) {
  for (const ProgramInfo& p : kPrograms)
    for (const auto* list : {&p.tests, &p.units})
      for (std::string_view n : *list)
        if (n == name) return n;
  return {};
}

std::vector<HeadlineFigure> headline_figures(const ProgramInfo& p, const std::vector<FigureKey>& keys) {
  std::vector<HeadlineFigure> out;
  switch (p.headline) {
    case HeadlineKind::none:
      break;
    // The keys are not consulted here, so the figure is listed even when none of them carries it.
    case HeadlineKind::single:
      out.push_back({p.headline_test, p.headline_unit, -1});
      break;
    case HeadlineKind::by_size: {
      int64_t small = -1, large = -1;
      // Only whole measurements with one thread count, so sizes measured solely with more threads
      // do not widen the range. One-thread sizes of 6000, 12000 and 96000 bytes give small 6000
      // and large 96000.
      for (const FigureKey& k : keys)
        if (k.test == p.headline_test && k.unit == p.headline_unit && k.threads == 1 && k.thread == 0) {
          if (small < 0 || k.size_bytes < small) small = k.size_bytes;
          large = std::max(large, k.size_bytes);
        }
      if (small >= 0) out.push_back({p.headline_test, p.headline_unit, small});
      // With a single size measured, small equals large and the figure is listed once; with no
      // match both stay -1 and out stays empty.
      if (large >= 0 && large != small) out.push_back({p.headline_test, p.headline_unit, large});
      break;
    }
    case HeadlineKind::best_of_passes: {
      // The fallback holds when no key is in MFLOPS; otherwise the loop runs to the end and the
      // last such key names the test.
      std::string_view ft = kAddspeedTests[0];
      for (const FigureKey& k : keys)
        if (k.unit == kUnitMflops) ft = k.test;
      out.push_back({ft, kUnitMflops, -1});
      out.push_back({kAddspeedTests[2], kUnitMips, -1});
      break;
    }
  }
  return out;
}

std::string results_file(std::string_view program) {
  const ProgramInfo* p = program_info(program);
  return p ? p->results_file : "";
}

// Build 0 means the block does not tell, so it adds nothing to the name.
std::string program_label(const std::string& program, int build) {
  return program + (build ? std::to_string(build) : "");
}

std::string results_files_text(const char* last) {
  std::string s;
  for (size_t i = 0; i < kPrograms.size(); ++i) {
    // The word in last replaces the comma only before the final name: "or" gives "Strider.txt or
    // DUZIdid.txt", while the earlier names are joined with ", ".
    if (i) s += i + 1 == kPrograms.size() ? std::string(" ") + last + " " : ", ";
    s += kPrograms[i].results_file;
  }
  return s;
}

}  // namespace benchlog
