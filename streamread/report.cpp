// Results file block and test panel of the bus speed benchmark.
#include "streamread/report.h"

#include <array>
#include <initializer_list>
#include <string>

#include "guishell/shell.h"

// Turns the bus test's results into text for two outputs: a block in the results file, written
// through a FILE* the caller supplies, and the rows of a panel list. Both take their column
// headings from suite::kStriderTests and their sizes from size_bytes, so a column's position is
// the mode's index in every table. A block is built up by successive calls: header, then each
// set's heading and size rows, then the end. The panel list is instead filled in one call from the
// tables in BusRunState, with panel_state deciding how much of them appears.
#define SUITE_STRINGIFY2(x) #x
// The extra level makes the preprocessor expand the argument before # quotes it: SUITE_BITS
// becomes "64" in a 64-bit build, where a single macro would give "SUITE_BITS".
#define SUITE_STRINGIFY(x) SUITE_STRINGIFY2(x)

#if SUITE_BITS == 32
const char* const kVersionText = "32 bit Version 2.0";
#else
const char* const kVersionText = "64 bit Version 2.0";
#endif
const char* const kCompilerLine =
    " Compiled by GCC " __VERSION__ " for " SUITE_STRINGIFY(SUITE_BITS) " bit Linux";
const char* const kAssemblerLine = "Read kernels and SSE2 kernel assembled by GNU as";

namespace {

const char* const kNotes[] = {
    " This version uses integer AND instructions to a single register, streaming\n",
    " data from caches or RAM. First test reads one word with a 32 word address\n",
    " increment for the next word. That is 128 bytes with 32 bit words and 256\n",
    " bytes with 64 bit words. Address increment reduces for following tests to\n",
    " one word (ReadAll). Last test reads all as 16 byte SSE2 data. With two\n",
    " threads, each reads separate data, with both threads running the same\n",
    " number of passes as before. This version uses 1, 2, 4, 6 and 8 threads.\n\n",
};

const char* const kAttribution = "Linux edition, kernels in GNU assembler";

// The column headings: the size, then each mode's name (suite/strider.h).
void write_column_headings(FILE* log) {
  // A blank plus eight characters makes each column nine wide, as in the number rows below it.
  // Names such as "Inc32wds" fill the eight exactly; a longer one would push the later headings
  // out of line.
  std::fprintf(log, " %8s", "Kbytes");
  for (const suite::TestDescription& t : suite::kStriderTests) std::fprintf(log, " %8s", t.name);
  std::fprintf(log, "\n");
}

// Tab stops of the results list, dialog units: one every 32 after the size
// for each mode, then the thread count's and the status line's.
constexpr int kPanelTabCount = kModeCount + 4;
constexpr std::array<int, kPanelTabCount> panel_tab_stops() {
  std::array<int, kPanelTabCount> stops{};
  // With seven modes this loop sets stops 0 to 7, from 33 to 33 + 32 * 7 = 257. The last three
  // follow from 257: 265, 321 and 333.
  for (int i = 0; i <= kModeCount; ++i) stops[i] = 33 + 32 * i;
  const int last = stops[kModeCount];
  stops[kModeCount + 1] = last + 8;
  stops[kModeCount + 2] = last + 64;
  stops[kModeCount + 3] = last + 76;
  return stops;
}
constexpr std::array<int, kPanelTabCount> kPanelTabStops = panel_tab_stops();
// The worked positions hold for seven modes only. For another count the first operand is true and
// the indexes 8 and 10, which might not exist, are not evaluated.
static_assert(kModeCount != 7 || (kPanelTabStops[8] == 265 && kPanelTabStops[10] == 333));

const char* const kFileNote = " Results are saved in file strider.txt.";

}  // namespace

void write_log_header(FILE* log, const char* time_stamp) {
  // The two newlines are the leading_blanks = 2 of suite::strider, and the title printed next is
  // its title field; keep the layout and the description in step.
  std::fprintf(log, "\n\n #####################################################################\n");
  std::fprintf(log, "      %s %s %s \n", suite::strider.title, kVersionText, time_stamp);
  std::fprintf(log, "%s\n", kCompilerLine);
  std::fprintf(log, "      %s\n\n", kAssemblerLine);
  for (const char* line : kNotes) std::fprintf(log, "%s", line);
  std::fprintf(log, "                    %s\n", kAttribution);
}

void write_set_heading(FILE* log, int set, int threads) {
  std::fprintf(log, "\n                    Part %d - %d Thread MBytes/Second\n\n", set, threads);
  write_column_headings(log);
  std::fprintf(log, "\n");
}

// mbps must hold kModeCount values in mode order, including a mode that was not run.
void write_size_row(FILE* log, int32_t bytes, const int* mbps) {
  std::fprintf(log, " %8d", bytes / 1024);
  for (int m = 0; m < kModeCount; ++m) std::fprintf(log, " %8d", mbps[m]);
  std::fprintf(log, "\n");
}

void write_check_message(FILE* log, const char* message) {
  std::fprintf(log, "\n  %s\n", message);
}

void write_log_end(FILE* log, const BusRunState& run, const BusSettings& settings,
                   const SystemReport& report) {
  std::fprintf(log, "\n");
  if (settings.detail_times) {
    std::fprintf(log, "   Milliseconds Tests in each Thread of Last Set\n");
    write_column_headings(log);
    // set_count must be at least 1, since the last set's thread count is at set_count - 1: 5 sets
    // read thread_counts[4].
    const int threads = thread_counts[settings.set_count - 1];
    for (int i = 1; i <= threads; ++i) {
      std::fprintf(log, "   Thread %d\n", i);
      for (int j = 0; j < settings.size_count; ++j) {
        std::fprintf(log, " %8d", size_bytes(j) / 1024);
        // The headings cover every mode, but the rows stop at mode_count, so a mode left out at
        // the end has a heading and no numbers. This differs from write_size_row, which prints all
        // kModeCount columns.
        for (int m = 0; m < run.mode_count; ++m)
          std::fprintf(log, " %8d", run.thread_ms_table[i - 1][j][m]);
        std::fprintf(log, "\n");
      }
    }
    std::fprintf(log, "\n");
  }
  for (const char* line : report.lines) std::fprintf(log, "%s\n", line);
  std::fprintf(log, "\n");
}

void fill_bus_panel(ListContent* list, const BusRunState& run, const SystemReport& report) {
  list_set_tab_stops(list, kPanelTabStops.data(), kPanelTabCount);
  // Stays -1 unless the introduction is shown. The final selection uses it only when no set is
  // shown, which is the same case.
  int note = -1;
  if (run.panel_state < 1) {
    // Lines 0 and 4 name where the description came from: not shown.
    for (int i : {1, 2, 3, 5, 6, 7, 8}) list_add_item(list, report.lines[i]);
    list_add_item(list, "  ");
    note = list_add_item(list, kFileNote);
  }
  const char tab = '\t';
  // Keeps a panel_state above kSetCount from indexing past the sets; a state of 0 or less skips
  // the loop.
  const int sets = run.panel_state > kSetCount ? kSetCount : run.panel_state;
  for (int p = 1; p <= sets; ++p) {
    std::string line = " Kbytes";
    // Each strider test must set panel, because appending a null pointer to a std::string is
    // undefined.
    for (const suite::TestDescription& t : suite::kStriderTests) line = line + tab + t.panel;
    list_add_item(list, (line + "  Threads").c_str());
    list_add_item(list, "  ");
    for (int j = 0; j < run.rows_done[p - 1]; ++j) {
      // Sixteen bytes suffice for the longest int: tab, blank, the 11 characters of -2147483648
      // and the terminator make 14.
      char number[16];
      std::snprintf(number, sizeof number, " %8d", size_bytes(j) / 1024);
      line = number;
      for (int m = 0; m < kModeCount; ++m) {
        std::snprintf(number, sizeof number, "%c %8d", tab, run.mbps_table[p][j][m]);
        line += number;
      }
      // With seven modes the values use tabs 1 to 7, so these two are tabs 8 and 9. The second
      // reaches stop index 8, at 265, as long as the texts stay within their columns.
      std::snprintf(number, sizeof number, "%c %c%d", tab, tab, thread_counts[p - 1]);
      list_add_item(list, (line + number).c_str());
    }
    list_add_item(list, "  ");
  }
  int status = list_add_format(list, " %c %c %c %s", tab, tab, tab, run.status_line);
  // No set shown: the file note; one or more: the status line at the foot.
  list_select(list, sets < 1 ? note : status);
}

int fill_test_panel(PanelContent* panel) {
  ListContent* list = panel_list(panel, kPanelList);
  if (list) fill_bus_panel(list, bus_run, system_report);
  return 1;
}

// The control id is ignored, so codes 0 and 1 act alike from any control; other codes do nothing.
void test_panel_command(int, int notification) {
  if (notification == 0 || notification == 1) show_test_panel();
}
