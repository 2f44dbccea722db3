// The program table, from the suite's descriptions.
#include "benchlog/names.h"

#include <algorithm>

namespace benchlog {

namespace {

using suite::ProgramDescription;

// One program's entry: what its description says, as the rest of benchlog
// reads it.
ProgramInfo info_of(const ProgramDescription& d) {
  ProgramInfo p;
  // The entry keeps pointers and views into the description, not copies, so the description must
  // outlive it.
  p.description = &d;
  p.program = d.name;
  p.results_file = d.results_file;
  p.caption = d.caption;
  for (const suite::TestDescription& t : d.tests) p.tests.push_back(t.name);
  for (const char* u : d.units) p.units.push_back(u);
  p.headline = d.headline;
  p.headline_test = d.headline_test;
  p.headline_unit = d.headline_unit;
  p.plot = d.plot;
  // Other plot kinds keep the defaults of ProgramInfo: no panels, one column and an empty axis
  // label.
  if (d.plot == PlotKind::size_panels) {
    // A panel per MB/s test; the tests in ms are runtimes.
    for (const suite::TestDescription& t : d.tests)
      if (std::string_view(t.unit) == suite::kUnitMBs) p.plot_panels.push_back(t.name);
    p.plot_columns = d.plot_columns;
    p.plot_xlabel = d.plot_xlabel;
  }
  return p;
}

std::vector<ProgramInfo> programs_of_descriptions() {
  std::vector<ProgramInfo> v;
  // A description without a results file gets no entry, so the functions below can use
  // results_file without testing for null.
  for (const ProgramDescription* d : suite::kPrograms)
    if (d->results_file) v.push_back(info_of(*d));
  return v;
}

// Filled during static initialization, so an initializer in another source file must not count on
// programs() being ready.
const std::vector<ProgramInfo> kPrograms = programs_of_descriptions();

}  // namespace
const std::vector<ProgramInfo>& programs() { return kPrograms; }

const ProgramInfo* program_info(std::string_view program) {
  for (const ProgramInfo& p : kPrograms)
    if (program == p.program) return &p;
  return nullptr;
}

// The view returned points into the descriptions' names and not into the argument, so a Figure may
// keep it after the caller's text is gone. Tests are searched before units within each program.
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
    case HeadlineKind::single:
      // Given without looking at keys, so the caller may find no figure for it; -1 means the
      // figure has no size.
      out.push_back({p.headline_test, p.headline_unit, -1});
      break;
    case HeadlineKind::by_size: {
      // Finds the smallest and largest size among the one-thread, whole-measurement figures,
      // whatever the order of keys. Sizes 6144, 98304 and 1048576 give two headline figures, 6144
      // and 1048576; a single size gives one, and no match gives none.
      int64_t small = -1, large = -1;
      for (const FigureKey& k : keys)
        if (k.test == p.headline_test && k.unit == p.headline_unit && k.threads == 1 && k.thread == 0) {
          // A negative small means nothing was found yet, so the first match always sets it.
          if (small < 0 || k.size_bytes < small) small = k.size_bytes;
          large = std::max(large, k.size_bytes);
        }
      if (small >= 0) out.push_back({p.headline_test, p.headline_unit, small});
      if (large >= 0 && large != small) out.push_back({p.headline_test, p.headline_unit, large});
      break;
    }
    case HeadlineKind::best_of_passes:
      // Per unit, the test the figures show last (addspeed's SSE or Float),
      // else the description's first test in that unit.
      for (const char* unit : p.description->units) {
        // An entry is made for every unit even when keys is empty; the description's test then
        // serves as its name.
        std::string_view test;
        for (const suite::TestDescription& t : p.description->tests)
          if (test.empty() && unit == std::string_view(t.unit)) test = t.name;
        // There is no break on purpose: each later match replaces the earlier one, so the order of
        // keys decides the result.
        for (const FigureKey& k : keys)
          if (k.unit == unit) test = k.test;
        out.push_back({test, unit, -1});
      }
      break;
  }
  return out;
}

std::string results_file(std::string_view program) {
  const ProgramInfo* p = program_info(program);
  // The empty literal also keeps a null pointer from reaching the std::string constructor for an
  // unknown program.
  return p ? p->results_file : "";
}

std::string program_label(const std::string& program, int build) {
  return program + (build ? std::to_string(build) : "");
}

std::string results_files_text(const char* last) {
  std::string s;
  for (size_t i = 0; i < kPrograms.size(); ++i) {
    // The joining word replaces the comma before the final name only: with three files and "or"
    // the text reads "A, B or C", and a single file gets no joiner.
    if (i) s += i + 1 == kPrograms.size() ? std::string(" ") + last + " " : ", ";
    s += kPrograms[i].results_file;
  }
  return s;
}

}  // namespace benchlog
