// The bus speed test driver: one call runs the whole benchmark (results
// file, buffers, single-thread calibration of every size and mode, then
// every size and mode with 1, 2, 4, 6 and 8 workers on their own buffers,
// the data check and the release of everything).
#pragma once
#include <cstdint>

#include "sysident/date_text.h"
#include "sysident/stopwatch.h"
#include "streamread/kernels.h"
#include "suite/strider.h"

constexpr int kSizeCount = static_cast<int>(std::size(suite::kStriderSizes));
constexpr int kSetCount = static_cast<int>(std::size(suite::kStriderThreads));
constexpr int kMaxThreads = 8;
constexpr int kResultStride = 32;  // words between two threads' result words
constexpr int kLogPathSize = 256;
constexpr int kExitDataError = 3;  // a run that found a data error

// Buffer size j in bytes, in run order (6 KB to 131070 KB), and the
// thread counts of the sets (suite/strider.h).
constexpr int32_t size_bytes(int j) { return suite::kStriderSizes[j].bytes; }
inline constexpr const int (&thread_counts)[kSetCount] = suite::kStriderThreads;

// Process-wide settings: options A, D, L, M, P, S, T set the first ones;
// the programs keep the rest at their defaults, tests lower them.
struct BusSettings {
  double min_time;        // seconds of one calibrated single-thread call
  int repeat_count;       // calibrated calls per worker
  int size_count;         // sizes run, 1..8
  int set_count;          // thread sets run, 1..5
  char log_path[kLogPathSize];
  int detail_times;       // the per-thread milliseconds block
  uint32_t end_pause_ms;  // pause before the buffers are freed
  int wait_limit_ms;      // bound of every semaphore wait
  // Called once the buffers hold the pattern (tests plant faulty words).
  void (*after_fill)(BusWord* const* buffers, intptr_t words);
};
BusSettings default_bus_settings();
extern BusSettings bus_settings;

// What the driver measured, and what the panel shows.
struct BusRunState {
  int mode;          // shared with the kernels: written only while no
  intptr_t words;    // worker exists
  intptr_t passes;
  int mode_count;    // 7 with SSE2, else 6
  intptr_t size_words[kSizeCount];
  double size_mb[kSizeCount];
  intptr_t passes_table[kSizeCount][kModeCount];
  int mbps_table[kSetCount + 1][kSizeCount][kModeCount];  // [set 1..5]
  double thread_seconds[kMaxThreads];
  int thread_ms_table[kMaxThreads][kSizeCount][kModeCount];
  int panel_state;   // -2 at start, 0 calibrating, p during and after set p
  int rows_done[kSetCount];
  const char* status_line;
  char time_stamp[kDateTextSize];
};
extern BusRunState bus_run;

// One thread's own resources.
struct alignas(64) ThreadWork {
  BusWord* buffer;
  Sse2Accumulator* accumulator;
  intptr_t sse2_blocks;
  Stopwatch watch;  // the worker's copy of the test's started stopwatch
};
extern ThreadWork thread_work[kMaxThreads];
// Thread t's integer result word is result_words[kResultStride * t].
extern BusWord result_words[kMaxThreads * kResultStride];

// One calibrated call of mode for thread (0..7) with the current words and
// passes: modes 0-5 one integer-kernel call of passes passes, mode 6
// passes calls of read_sse2 over words * word_bytes / 1024 blocks.
// The calls look at the stop flags (Ctrl-C, SIGTERM, a test given up)
// about every kWordsBetweenChecks words read and return early when one is
// set.
void run_read_test(int mode, int thread);
constexpr intptr_t kWordsBetweenChecks = intptr_t(1) << 24;
// Passes of words words between two looks (at least 1).
intptr_t passes_between_checks(intptr_t words);

// The pass-count rule after a timed calibration call of t seconds: returns
// 1 when calibration is done, 0 to time another call.  passes never grows
// beyond kMaxPasses.
constexpr intptr_t kMaxPasses = 1000000000;
int calibrate_passes(double t, double min_time, intptr_t* passes);

// Sizes that fit the machine: below 1500 MB at most 7, below 500 MB at
// most 6; a lower setting is kept.
int limit_size_count(int size_count, int32_t phys_mb);

// MBytes per second of one test: the loaded bytes of all workers over the
// slowest worker's seconds, truncated (0 when seconds is not positive).
int test_mbps(double size_mb, double increment, int repeat_count, intptr_t passes,
              int threads, double seconds);

// The data check: one message per thread (1..threads) whose result word is
// not data_pattern, then one when the AND of all lanes of all eight
// accumulators (only when check_sse2) is not sse2_pattern.  Returns the
// number of messages written.
constexpr int kCheckMessageSize = 96;
constexpr int kMaxCheckMessages = kMaxThreads + 1;
int check_read_results(const BusWord* results, int threads,
                       const Sse2Accumulator* const* accumulators, int check_sse2,
                       char messages[][kCheckMessageSize]);

// One complete run: 1 when it completed (also after a data error, which
// sets the program's exit status to kExitDataError), 0 when it did not
// start (results file not opened, memory not allocated) or stopped: a
// write that failed ("Cannot write log file", the file taken back to its
// size before the run), a worker that could not be started, or Ctrl-C /
// SIGTERM (the rows written so far flushed, the block left without its
// end).
int run_bus_test();
