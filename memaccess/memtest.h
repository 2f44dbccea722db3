// The memory access benchmark's run: sizes and test kinds, calibration of a
// kernel call, the half-second single-thread measurements, the 2- to
// 8-thread measurements, the result tables and display lines, and the
// settings a run uses.  memory_test_run is the shell's run operation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "memaccess/kernels.h"
#include "suite/hopscan.h"

constexpr int kSizeCount = static_cast<int>(std::size(suite::kHopscanSizes));
constexpr int kKindCount = suite::kHopscanKindCount;
constexpr int kThreadConfigCount = static_cast<int>(std::size(suite::kHopscanThreads));
inline constexpr const int (&kThreadConfigs)[kThreadConfigCount] = suite::kHopscanThreads;
constexpr int kResultRows = 84;   // rows 1 … 84
constexpr int kDisplayLines = 20; // lines 1 … 20
constexpr int kDisplayLineSize = 256;
constexpr int kTimingLabelSize = 20;
constexpr int32_t kBytesPerElement = 4;
constexpr double kBytesPerMegabyte = 1000000.0;
constexpr int32_t kAllocationMargin = 16384;  // bytes beyond the largest size
constexpr int32_t kThreadFillMargin = 2560;   // elements filled beyond N
constexpr int32_t kThreadDisplacement = 128;  // elements between threads' windows
constexpr const char* kResultsFileName = suite::hopscan.results_file;

#if SUITE_BITS == 32
constexpr const char* kVersionText = "32 bit Ver. 2.0";
#else
constexpr const char* kVersionText = "64 bit Ver. 2.0";
#endif

struct DataSize {
  const char* label;  // column head
  int32_t bytes;
  int32_t elements;    // N
  int32_t first_step;  // first calibration window, elements
};
extern const DataSize data_sizes[kSizeCount];

enum TestKind { kSerialRd = 1, kSerialRw = 2, kRandomRd = 3, kRandomRw = 4 };

struct KindTexts {
  int random;                // 1: random layout, 0: serial
  int read_write;            // 1: kernel_rw, 0: kernel_rd
  const char* display_label; // " Ser RD"
  const char* log_label;     // " Serial RD " (single-thread log row)
  const char* timing_label;  // " Serial RD " (runtime table, single thread)
  const char* row_label;     // " Serial RD" (multi-thread rows, + thread number)
};
extern const KindTexts kind_texts[kKindCount + 1];  // index 1 … 4

// Stored settings; tests lower the time target and the pauses.
struct MemorySettings {
  double target_seconds;  // one single-thread measurement; calls aim at 1% of it
  uint32_t pause_ms;      // after each completed test
  int max_sizes;          // at most this many sizes (8; tests lower it)
  // The index array, 16-byte aligned; nullptr when it cannot be had.
  void* (*allocate)(size_t bytes);
  void (*release)(void* block);
  FILE* errors;  // "PROGRAM: ..." messages; nullptr: standard error
};
extern MemorySettings memory_settings;

// What one single-thread test of a kind and size used; the multi-thread
// tests of the same kind and size copy it.
struct CalibrationRecord {
  int32_t words_per_call;
  int32_t start;
  int32_t end;
  int32_t step;
  int32_t repeat;
  int32_t calls;
};
extern CalibrationRecord calibration_records[kKindCount + 1][kSizeCount];

// Indexed by result row (1 … 84) and size index.
struct ResultTables {
  double mbps[kResultRows + 1][kSizeCount];
  double counter_ms[kResultRows + 1][kSizeCount];  // performance counter
  uint32_t tick_ms[kResultRows + 1][kSizeCount];   // millisecond tick clock
  char timing_labels[kResultRows + 1][kTimingLabelSize];
};
extern ResultTables result_tables;

// Lines 1 … 20: label, then "\t%8.0f" per measured size.
extern char display_lines[kDisplayLines + 1][kDisplayLineSize];
extern int display_line_count;  // lines shown: the one being filled, 20 at the end
extern int size_count;          // sizes of the current run

extern int diagnostics_flag;  // option D or a timer disagreement: runtime tables
extern int results_exist;     // a run has allocated its array
extern int run_in_progress;   // set by the shell, cleared at the end of a run

// Each thread's times of the last multi-thread measurement.
extern double thread_seconds[kMaxThreads];
extern uint32_t thread_milliseconds[kMaxThreads];

// Sizes measured for physical memory of phys_mb MB: 8 from 192, 7 from 32,
// else 6.
int sizes_for_memory(uint32_t phys_mb);

// 1 when the tick clock's ms and the counter's seconds differ by more than
// about 10% either way.
int timers_disagree(uint32_t ms, double seconds);

// Calibrated words per call as a window of 1536 × 2^j elements: the largest
// power of two not above words / 1536 (1 for none); from 16384 units on,
// words / 1536 units unchanged.
int32_t window_for_words(int32_t words);

// Seconds one kernel call with repeat over [start, end) took.
using CallTimer = double (*)(void* context, int32_t repeat, int32_t start, int32_t end);

// The calibration rule on work (record 0) for size s, with call times from
// timer: window growth until a call exceeds 1% of target, the power-of-two
// window of 1536-element units, or the whole area with a repeat count.
void calibrate_window_with(int s, ThreadWork& work, double target, CallTimer timer,
                           void* context);
// The same, timing the kind's kernel on the current array.
void calibrate_window(int s, int kind);

// The records of threads 0 … threads − 1 for a multi-thread measurement:
// the single-thread test's record, thread t's window displaced by
// kThreadDisplacement × t elements, wrapping at elements.
void prepare_thread_work(const CalibrationRecord& record, int32_t elements, int threads,
                         ThreadWork* work);
// The calls the next thread count's measurement of this kind and size
// makes: halved (at least 1) after a Read/Write measurement whose threads
// took on average more than twice the target; unchanged otherwise.
int32_t calls_for_next_threads(int32_t calls, int kind, const double* seconds, int threads,
                               double target_seconds);

// One multi-thread measurement; 1, or 0 when the run ended: cancelled, or a
// worker could not be started (the run is then ended as a cancel ends it).
int run_threads(int kind, int s, int threads, int first_row, int line);

// The whole run: 1 when it completed, 0 when it failed to start, failed or
// was cancelled (quit_flag is then set).
//
// Escape, SIGINT and SIGTERM end the run after the current measurement, or
// within one kernel call for the signals (an unfinished measurement is not
// logged), with the block cut off by three line ends.  Every write to
// Hoplog.txt is checked: on a failure the file is taken back to the size
// it had when opened and "Cannot write" is reported (a box unless auto-run,
// and "PROGRAM: Cannot write Hoplog.txt: reason" on standard error).
int memory_test_run();
