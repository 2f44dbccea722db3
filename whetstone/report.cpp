// Summary figures, console lines and the results-log block.
#include "whetstone/report.h"

#include <cmath>
#include <cstring>

// Entry c is the loop whose speeds fill log column c. The order must match the kCol indexes below,
// which pick column sums by position: kColMflops3 is 2, and entry 2 is loop 6.
const int32_t log_column_loops[kLogColumns] = {1, 2, 6, 5, 8, 4, 3, 7};

namespace {
// Indexes into log_column_loops / ConfigSummary::column_sum.
enum { kColMflops1, kColMflops2, kColMflops3, kColCos, kColExp, kColFixpt, kColIf, kColEqual };

void write_adaptive(FILE* log, float value) {
  char text[kNumberTextSize];
  format_adaptive(value, text);
  fputs(text, log);
}
}  // namespace

void format_adaptive(float value, char* out) {
  // The thresholds are strict, so exactly 100 prints as 100.0 and exactly 1 as 1.000. NaN and
  // negative values fail every comparison and keep three decimals. The format is chosen before
  // rounding: 99.96 takes one decimal and prints as 100.0.
  const double v = static_cast<double>(value);
  const char* format = "%7.3f";
  if (v > 100.0) {
    format = "%7.0f";
  } else if (v > 10.0) {
    format = "%7.1f";
  } else if (v > 1.0) {
    format = "%7.2f";
  }
  snprintf(out, kNumberTextSize, format, v);
}

float mwips_figure(int32_t passes, int32_t threads, float total_seconds) {
  // Written as a negated comparison so that a NaN total also returns 0, along with zero and
  // negative totals.
  if (!(total_seconds > 0.0f)) return 0.0f;
  const float average = total_seconds / static_cast<float>(threads);
  // The numerator is multiplied in int32_t before the conversion, so passes × threads must stay at
  // or below 21474836. Example: 1000 passes on 8 threads with 80 seconds in total average 10
  // seconds, giving 800000 ÷ 100 = 8000.
  return static_cast<float>(passes * threads * 100) / (average * 10.0f);
}

float vax_mips_figure(float equal_sum, float if_sum, float fixpt_sum) {
  // Widening each factor first keeps the product of three large sums within range. One zero sum
  // makes the whole figure 0.
  const double product = static_cast<double>(equal_sum) * static_cast<double>(if_sum) *
                         static_cast<double>(fixpt_sum);
  return static_cast<float>(5.0 * pow(product, 1.0 / 3.0));
}

float gmean_mflops_figure(float mflops3_sum, float mflops2_sum, float mflops1_sum) {
  const double product = static_cast<double>(mflops3_sum) * static_cast<double>(mflops2_sum) *
                         static_cast<double>(mflops1_sum);
  return static_cast<float>(pow(product, 1.0 / 3.0));
}

float config_total_seconds(const WhetstoneResults& results, int32_t threads) {
  float total = 0.0f;
  for (int32_t loop = 1; loop <= kLoopCount; loop++) {
    // Counting starts at 1 to leave out slot 0, which holds the calibration times. The sum is
    // single precision, so changing the order of addition can change its last digits.
    for (int32_t k = 1; k <= threads; k++) total += results.seconds[loop][k];
  }
  return total;
}

ConfigSummary summarise_config(const WhetstoneResults& results, int32_t threads,
                               int32_t passes, float total_seconds) {
  ConfigSummary s{};
  s.threads = threads;
  s.passes = passes;
  s.total_seconds = total_seconds;
  // Needs at least one thread, since the division has no guard.
  s.average_seconds = total_seconds / static_cast<float>(threads);
  s.mwips = mwips_figure(passes, threads, total_seconds);
  for (int c = 0; c < kLogColumns; c++) {
    float sum = 0.0f;
    // A column is the sum of the workers' separate speeds, not total operations over total time.
    for (int32_t k = 1; k <= threads; k++) sum += results.speed[log_column_loops[c]][k];
    s.column_sum[c] = sum;
  }
  // Both means read column_sum, so they must follow the loop that fills it.
  s.vax_mips = vax_mips_figure(s.column_sum[kColEqual], s.column_sum[kColIf],
                               s.column_sum[kColFixpt]);
  s.gmean_mflops = gmean_mflops_figure(s.column_sum[kColMflops3], s.column_sum[kColMflops2],
                                       s.column_sum[kColMflops1]);
  return s;
}

void print_title_block(FILE* out, const char* build_description) {
  fprintf(out, "\n %s Whetstone Benchmark \n\n", kWhetstoneTitle);
  fprintf(out, " %s\n\n", build_description);
}

void print_calibration_attempt(FILE* out, float total_seconds, int32_t passes) {
  fprintf(out, "%11.5f Seconds %10.0lf   Passes (x 100)\n", static_cast<double>(total_seconds),
          static_cast<double>(passes));
}

void print_loop_heading(FILE* out, int32_t passes, const char* build_description) {
  fprintf(out, "\nUse %d  passes (x 100)\n", passes);
  print_title_block(out, build_description);
  fprintf(out, "\nLoop             Result      Thread   MFLOPS      MOPS  Seconds    Passes\n\n");
}

void print_thread_lines(FILE* out, const WhetstoneResults& results, int32_t loop,
                        int32_t threads) {
  // Each worker formats its line into its own slot, and only in kRecordSpeeds mode; printing them
  // here gives worker order whichever thread finished first.
  for (int32_t k = 1; k <= threads; k++) fprintf(out, "%s\n", results.thread_line[loop][k]);
}

void print_config_summary(FILE* out, const ConfigSummary& summary,
                          const WhetstoneResults& results) {
  fprintf(out, "\nMWIPS");
  // The widths continue the thread lines' columns: 5 + 39 = 44 is where an MFLOPS speed ends, and
  // 19 more reach 63, the end of the seconds.
  fprintf(out, "%39.3f%19.3f\n\n", static_cast<double>(summary.mwips),
          static_cast<double>(summary.average_seconds));
  if (results.result[8][1] == 0.0f) fprintf(out, "Wrong answer  ");
}

void write_log_header(FILE* log, const char* date_text, const char* build_description) {
  fprintf(log, " ********************************************************\n\n");
  fprintf(log, " Whetstone %s Benchmark %s\n", kWhetstoneTitle, date_text);
  // Pushes the title and date out of the stdio buffer early, so they are in the log even if the
  // run later ends abnormally.
  fflush(log);
  fprintf(log, " %s\n\n", build_description);
}

void write_log_headings(FILE* log) {
  // Each column's heading on two lines, as wide as its numbers.
  for (const suite::TestDescription& t : suite::kWhetstoneTests) fprintf(log, "%7s", t.column);
  fprintf(log, "\n");
  for (const suite::TestDescription& t : suite::kWhetstoneTests) fprintf(log, "%7s", t.column2);
  fprintf(log, "\n\n");
}

void write_sse_missing(FILE* log) {
  fprintf(log, " Cannot run SSE Instructions Not Available\n\n");
}

void write_config_rows(FILE* log, const ConfigSummary& summary,
                       const WhetstoneResults& results) {
  // These three figures must stay in the order of the heading entries that precede the loop
  // columns in kWhetstoneTests.
  write_adaptive(log, summary.gmean_mflops);
  write_adaptive(log, summary.vax_mips);
  write_adaptive(log, summary.mwips);
  for (int c = 0; c < kLogColumns; c++) write_adaptive(log, summary.column_sum[c]);
  fprintf(log, "\n");
  for (int32_t k = 1; k <= summary.threads; k++) {
    // The label is 13 + 6 + 2 = 21 characters, the width of the three summary figures, so worker
    // speeds line up under the column sums.
    fprintf(log, "             Thread%2d", k);
    for (int c = 0; c < kLogColumns; c++) {
      write_adaptive(log, results.speed[log_column_loops[c]][k]);
    }
    fprintf(log, "\n");
  }
  fprintf(log, "\n");
}

int write_result_check(FILE* log, const float* check_values, const double* expected_values) {
  int mismatches = 0;
  for (int loop = 1; loop <= kLoopCount; loop++) {
    char recorded[kNumberTextSize];
    char expected[kNumberTextSize];
    snprintf(recorded, sizeof recorded, "%24.17f", static_cast<double>(check_values[loop]));
    snprintf(expected, sizeof expected, "%24.17f", expected_values[loop]);
    // Comparing text at 17 decimals still exposes a last-bit difference: near 1.0, neighbouring
    // floats differ by about 0.00000006. A NaN prints as text that matches no expected number, so
    // it counts as a mismatch.
    if (strcmp(recorded, expected) != 0) {
      fprintf(log, " Test %d Non-standard result was %s instead of %s\n", loop, recorded,
              expected);
      mismatches++;
    }
  }
  if (mismatches == 0) fprintf(log, "\n  Initial Numeric results were as expected\n");
  fprintf(log, "\n");
  return mismatches;
}

void write_log_closing(FILE* log, const SystemReport& report, const char* date_text) {
  for (int i = 0; i < kReportLineCount; i++) fprintf(log, "%s\n", report.lines[i]);
  fprintf(log, "\n");
  // Nothing is flushed here, so these last lines may stay buffered until the log is flushed or
  // closed.
  fprintf(log, "                   End of Test %s\n", date_text);
  fprintf(log, "\n");
}
