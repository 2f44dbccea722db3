// The register-add program's results list and results log block (pure),
// and the log's name and saved state.
#include "regadd/report.h"

#include <string_view>

#include "suite/addspeed.h"

// Renders the rates table in two forms: list rows for the panel, which grow with the run's stage,
// and a text block for the log, which prints every section whatever the stage. Both take a test's
// name and unit from row_test, and both rely on the AddRow order, where a scenario's
// floating-point rows stand directly before its integer rows. The report and the results are only
// read here. The log name and the saved flag are shared with the program's save and exit commands.
char log_file_name[kLogNameSize] = "DUZIdid.txt";
// The name array is writable because the save dialog is given it to fill, so the literal is
// repeated for a compile-time check; changing the name in one place only stops the build.
static_assert(std::string_view("DUZIdid.txt") == suite::addspeed.results_file);
// Cleared when a run starts and set once the block has been written and the file closed without
// error; while it is 0, exit offers to save.
int results_saved = 0;

#if SUITE_BITS == 32
const char* const kRegaddVersionText = "32 bit Version 1.0";
#else
const char* const kRegaddVersionText = "64 bit Version 1.0";
#endif

// One stop for each of the four tabs in a result row: three before the passes and one before the
// label.
const int kPanelTabStops[kPanelTabStopCount] = {74, 112, 150, 185};

namespace {

#if defined(__clang__)
// Clang is tested first because it defines __VERSION__ too.
#define REGADD_COMPILER "Clang " __clang_version__
#else
#define REGADD_COMPILER "GCC " __VERSION__
#endif
constexpr const char* kBuildDescription =
    "Kernels in GNU assembler (AT&T syntax), driver compiled with " REGADD_COMPILER;
constexpr const char* kAttribution = "  Linux edition, windows drawn with FLTK";

// Machine-description lines the panel shows: all but the two that name
// the methods of identification.
constexpr int kPanelReportLines[] = {1, 2, 3, 5, 6, 7, 8};

// Both are 0-based positions in the list fill_results_list builds. Before the eight-thread status
// come 7 machine lines, a blank, the heading, 2 separate rows and 2 + 4 + 6 scenario rows, which
// fill 0 to 22; the status's blank is 23 and its text 24. The 8 last rows then fill 23 to 30,
// putting the finished text at 32. Adding or removing any line above means recounting both.
constexpr int kLineEightThreadStatus = 24;
constexpr int kLineFinishedStatus = 32;

// The test of a row: SSE or Float (x87) for floating point, or Integer.
const suite::TestDescription& row_test(int is_float, int has_sse) {
  // The suite's table is indexed in the order SSE, Float, Integer; has_sse does not matter for an
  // integer row.
  return suite::kAddspeedTests[!is_float ? 2 : has_sse ? 0 : 1];
}

void add_status(ListContent* list, const char* text) {
  list_add_item(list, " ");
  list_add_item(list, text);
}

void add_panel_row(ListContent* list, int row, const RegisterAddResults& results,
                   int has_sse) {
  const suite::TestDescription& test = row_test(add_rows[row].is_float, has_sse);
  const int32_t* r = results.rates[row];
  list_add_format(list, " 32 bit %s %s %c%8d %c%8d %c%8d %c%s", test.name, test.unit, '\t', r[0], '\t', r[1],
                  '\t', r[2], '\t', add_rows[row].label);
}

// The end row is excluded, so a scenario's range can end at the next one's first row.
void add_panel_rows(ListContent* list, int first, int end, const RegisterAddResults& results,
                    int has_sse) {
  for (int row = first; row < end; ++row) add_panel_row(list, row, results, has_sse);
}

// One section of the log: its title, its floating-point rows, then its
// integer rows, and with totals the two sum lines.
struct LogSection {
  const char* title;
  int first_row;
  // Counts the rows of one kind, so a section covers twice as many: the four-thread one starts at
  // row 4 with 2 per kind, giving floating-point rows 4 and 5 and integer rows 6 and 7.
  int rows_per_kind;
  int totals;
};
constexpr LogSection kLogSections[] = {
    {"  Separate Tests\n", kRowSeparateFloat, 1, 0},
    {"  Two Threads Equal Priority\n", kRowA1, 1, 0},
    {"  Four Threads, First Normal Priority, Others Normal - 1\n", kRowB1, 2, 1},
    {"  Six Threads, All Normal Priority\n", kRowC1, 3, 1},
    {"  Eight Threads, All Normal Priority\n", kRowD1, 4, 1},
};

void write_log_row(FILE* out, const suite::TestDescription& test, const int32_t* r) {
  // The three passes are written out one by one, here as in the panel row and the totals, so
  // another kPassCount needs these formats changed as well.
  std::fprintf(out, "  32 bit %-5s %s      %8d %8d %8d\n", test.name, test.unit, r[0], r[1], r[2]);
}

void write_total(FILE* out, const suite::TestDescription& test, const RegisterAddResults& results,
                 int first, int count) {
  // Sums of the rounded rates, in 64 bits so no pass can overflow.
  long long sums[kPassCount] = {0, 0, 0};
  for (int row = first; row < first + count; ++row)
    for (int pass = 0; pass < kPassCount; ++pass) sums[pass] += results.rates[row][pass];
  std::fprintf(out, "  Total  %-5s %s      %8lld %8lld %8lld\n", test.name, test.unit, sums[0], sums[1],
               sums[2]);
}

}  // namespace

void fill_results_list(ListContent* list, const SystemReport& report, int32_t stage,
                       const RegisterAddResults& results, int has_sse) {
  list_set_tab_stops(list, kPanelTabStops, kPanelTabStopCount);
  for (int line : kPanelReportLines) list_add_item(list, report.lines[line]);
  // Before the first run the stage is -2, and only the machine lines are shown. From 0 on, each
  // stage keeps the rows of the finished tests and ends with a status naming the running one.
  if (stage == -1) add_status(list, " Floating Point Test Running");
  if (stage >= 0) {
    list_add_item(list, " ");
    list_add_format(list, " Register add speed  %c --Pass1--- %c---Pass2--- %c---Pass3--- %c ",
                    '\t', '\t', '\t', '\t');
    add_panel_row(list, kRowSeparateFloat, results, has_sse);
  }
  if (stage == 0) add_status(list, " Integer Test Running");
  if (stage >= 1) add_panel_row(list, kRowSeparateInteger, results, has_sse);
  if (stage == 1) add_status(list, " Two Thread Test Running");
  if (stage >= 2) add_panel_rows(list, kRowA1, kRowB1, results, has_sse);
  if (stage == 2) add_status(list, " Four Thread Test Running");
  if (stage >= 3) add_panel_rows(list, kRowB1, kRowC1, results, has_sse);
  if (stage == 3) add_status(list, " Six Thread Test Running");
  if (stage >= 4) add_panel_rows(list, kRowC1, kRowD1, results, has_sse);
  if (stage == 4) {
    add_status(list, " Eight Thread Test Running");
    list_select(list, kLineEightThreadStatus);
  }
  // Stage 5 already shows all rows but no status; the finished line waits for stage 10, which the
  // run sets after freeing its operand sets.
  if (stage >= 5) add_panel_rows(list, kRowD1, kRowCount, results, has_sse);
  if (stage >= 10) {
    add_status(list, " Test Finished");
    list_select(list, kLineFinishedStatus);
  }
}

void write_log_block(FILE* out, const SystemReport& report, const RegisterAddResults& results,
                     int has_sse, const char* started_text) {
  const suite::TestDescription& float_test = row_test(1, has_sse);
  const suite::TestDescription& integer_test = row_test(0, has_sse);
  std::fprintf(out, "\n\n #####################################################################\n");
  // The start time brings its own line end, so the space and line end after it form a further
  // line.
  std::fprintf(out, "   Addspeed 8 Thread Test %s %s \n", kRegaddVersionText, started_text);
  std::fprintf(out, "      %s\n\n", kBuildDescription);
  std::fprintf(out, "%s\n\n", kAttribution);
  // The log takes every machine line, including those the panel leaves out.
  for (int line = 0; line < kReportLineCount; ++line) std::fprintf(out, "%s\n", report.lines[line]);
  std::fprintf(out, "\n");
  std::fprintf(out, "  Speed adding to registers   Pass 1   Pass 2   Pass 3\n\n");
  bool first_section = true;
  for (const LogSection& section : kLogSections) {
    if (!first_section) std::fprintf(out, "\n");
    first_section = false;
    std::fprintf(out, "%s", section.title);
    const int first = section.first_row;
    const int n = section.rows_per_kind;
    for (int row = first; row < first + n; ++row)
      write_log_row(out, float_test, results.rates[row]);
    for (int row = first + n; row < first + 2 * n; ++row)
      write_log_row(out, integer_test, results.rates[row]);
    if (section.totals) {
      std::fprintf(out, "\n");
      // The label reads SSE also when the rows came from the x87 kernel.
      write_total(out, row_test(1, 1), results, first, n);
      write_total(out, integer_test, results, first + n, n);
    }
  }
  std::fprintf(out, "\n\n");
}
