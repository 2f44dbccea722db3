// What the Whetstone program prints: summary figures of a thread
// configuration, the adaptive number format, the console lines and the
// results-log block.  Pure functions of plain records and a FILE*.
#pragma once
#include <cstdint>
#include <cstdio>

#include "suite/whetstone.h"
#include "sysident/system_report.h"
#include "whetstone/whetstone.h"

constexpr const char* kWhetstoneTitle = "Single Precision 8 Thread";
constexpr int kLogColumns =
    static_cast<int>(std::size(suite::kWhetstoneTests)) - suite::kWhetstoneFirstLoopColumn;
constexpr int kNumberTextSize = 64;  // one formatted number; any float fits

// Loop behind each log column: MFLOPS 1, 2, 3, Cos, Exp, Fixpt, If, Equal.
extern const int32_t log_column_loops[kLogColumns];

// "%7.0f" above 100, "%7.1f" above 10, "%7.2f" above 1, else "%7.3f".
void format_adaptive(float value, char* out);

// (passes × threads × 100) ÷ (average seconds × 10); 0 unless total > 0.
float mwips_figure(int32_t passes, int32_t threads, float total_seconds);
// 5 × (equal × if × fixpt)^(1/3), in double, returned as single.
float vax_mips_figure(float equal_sum, float if_sum, float fixpt_sum);
// (mflops3 × mflops2 × mflops1)^(1/3), in double, returned as single.
float gmean_mflops_figure(float mflops3_sum, float mflops2_sum, float mflops1_sum);

struct ConfigSummary {
  int32_t threads;
  int32_t passes;
  float total_seconds;    // all loops, all workers
  float average_seconds;  // total ÷ threads
  float mwips;
  float vax_mips;
  float gmean_mflops;
  float column_sum[kLogColumns];  // log column order
};

// Seconds of workers 1..threads for loops 1..8, loop by loop, worker by worker.
float config_total_seconds(const WhetstoneResults& results, int32_t threads);
ConfigSummary summarise_config(const WhetstoneResults& results, int32_t threads,
                               int32_t passes, float total_seconds);

// Console.
void print_title_block(FILE* out, const char* build_description);
void print_calibration_attempt(FILE* out, float total_seconds, int32_t passes);
void print_loop_heading(FILE* out, int32_t passes, const char* build_description);
void print_thread_lines(FILE* out, const WhetstoneResults& results, int32_t loop,
                        int32_t threads);
// The MWIPS line, then "Wrong answer  " when worker 1's loop 8 result is 0.
void print_config_summary(FILE* out, const ConfigSummary& summary,
                          const WhetstoneResults& results);

// Results log, in the order of a run.
void write_log_header(FILE* log, const char* date_text, const char* build_description);
void write_log_headings(FILE* log);
void write_sse_missing(FILE* log);
// Summary row and one row per worker.
void write_config_rows(FILE* log, const ConfigSummary& summary,
                       const WhetstoneResults& results);
// One line per mismatching loop, or the all-expected line; then a blank
// line.  Returns the number of mismatches.
int write_result_check(FILE* log, const float* check_values, const double* expected_values);
// The nine machine-description lines and the end line.
void write_log_closing(FILE* log, const SystemReport& report, const char* date_text);
