// Hoplog.txt writers.
#include "memaccess/log.h"

#include "suite/hopscan.h"

#if SUITE_BITS == 32
// Appends one run to the log as fixed-width text: an 11-character label, then 8 characters per
// size. The header comes first and already opens the single-thread section; each of its rows is
// then built from a label, one value per size and an end. Thread headings and row blocks follow,
// then the closing lines. The writers return nothing, so a failed write shows only in the stream's
// error state.
const char* const kBuildDescription =
    " 32 bit build, GNU C++ " __VERSION__ ", i686 integer code without SSE";
#else
const char* const kBuildDescription = " 64 bit build, GNU C++ " __VERSION__ ", x86-64";
#endif

namespace {

constexpr const char* kAttribution = " Linux edition, windows drawn with FLTK";
constexpr const char* kMipsNote =
    "           For approximate speed in MIPS divide MBytes/Second by 3.2";

}  // namespace

void write_log_header(FILE* log, const char* date_text) {
  std::fprintf(log, "\n #####################################################################\n");
  std::fprintf(log, " Hopscan 8 Thread Write/Read Test %s %s \n", kVersionText, date_text);
  std::fprintf(log, "%s\n\n", kBuildDescription);
  std::fprintf(log, " The program uses the same code for serial and random use via a complex\n");
  std::fprintf(log, " indexing structure and comprises Read (RD) and Read/Write (RW) tests.\n");
  std::fprintf(log, " They are run to use data from L1 cache, L2 cache and RAM, firstly as a\n");
  std::fprintf(log, " single thread then using 2, 4, 6, and 8 threads.\n\n");
  std::fprintf(log, "%s\n\n", kAttribution);
  std::fprintf(log,
               "               ------------------ MBytes Per Second At --------------------\n");
  // Blank label column, as wide as " Serial RD " or " Serial RD" plus a thread digit.
  std::fprintf(log, "%11s", "");
  // Heads are written for every size, even when a run measures fewer and its rows end earlier.
  for (const suite::SizeDescription& size : suite::kHopscanSizes) std::fprintf(log, "%8s", size.label);
  std::fprintf(log, "\n");
  std::fprintf(log, " 1 Thread\n");
  std::fflush(log);
}

void write_single_label(FILE* log, int kind) { std::fprintf(log, "%s", kind_texts[kind].log_label); }

void write_single_value(FILE* log, double mbps) { std::fprintf(log, "%8.0f", mbps); }

void write_single_end(FILE* log, int kind) {
  std::fprintf(log, "\n");
  if (kind == kRandomRw) std::fprintf(log, "\n");
  std::fflush(log);
}

void write_thread_heading(FILE* log, int threads) { std::fprintf(log, " %d Threads\n", threads); }

// Rows of one block are consecutive: with first_row 5, thread 2 is read from row 6. A one-digit
// thread number keeps the columns aligned.
void write_thread_rows(FILE* log, const ResultTables& tables, int kind, int threads,
                       int first_row, int sizes) {
  for (int t = 1; t <= threads; t++) {
    std::fprintf(log, "%s%d", kind_texts[kind].row_label, t);
    for (int s = 0; s < sizes; s++) std::fprintf(log, "%8.0f", tables.mbps[first_row + t - 1][s]);
    std::fprintf(log, "\n");
  }
  std::fprintf(log, " Total     ");
  for (int s = 0; s < sizes; s++) {
    // Sums the unrounded speeds, so the total can differ from the printed rows: 100.4 and 100.4
    // print as 100 each but total 201.
    double total = 0.0;
    for (int t = 0; t < threads; t++) total += tables.mbps[first_row + t][s];
    std::fprintf(log, "%8.0f", total);
  }
  std::fprintf(log, "\n\n");
  std::fflush(log);
}

void write_closing_lines(FILE* log, const char* date_text, const SystemReport& report,
                         int diagnostics, const ResultTables& tables, int sizes) {
  std::fprintf(log, "\n                     End of test %s\n", date_text);
  std::fprintf(log, "%s\n\n", kMipsNote);
  for (int i = 0; i < kReportLineCount; i++) std::fprintf(log, "%s\n", report.lines[i]);
  std::fprintf(log, "\n");
  // Both clocks' tables use the same rows and labels, so they can be compared line by line. Row 0
  // is skipped because results start at 1.
  if (diagnostics) {
    std::fprintf(log, " Runtime Milliseconds QueryPerformanceCounter\n");
    for (int r = 1; r <= kResultRows; r++) {
      std::fprintf(log, "%s", tables.timing_labels[r]);
      for (int s = 0; s < sizes; s++) std::fprintf(log, "%8.0f", tables.counter_ms[r][s]);
      std::fprintf(log, "\n");
    }
    std::fprintf(log, " Runtime Milliseconds timeGetTime\n");
    for (int r = 1; r <= kResultRows; r++) {
      std::fprintf(log, "%s", tables.timing_labels[r]);
      for (int s = 0; s < sizes; s++)
        std::fprintf(log, "%8d", static_cast<int>(tables.tick_ms[r][s]));
      std::fprintf(log, "\n");
    }
    std::fprintf(log, "\n");
  }
  std::fflush(log);
}

void write_cancel_tail(FILE* log) {
  // If a row is still open, the first line end closes it and the other two leave empty lines.
  std::fprintf(log, "\n\n\n");
  std::fflush(log);
}

void write_allocation_failure(FILE* log) {
  std::fprintf(log, " Cannot allocate memory\n\n");
  std::fflush(log);
}
