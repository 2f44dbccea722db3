// The eight Whetstone loops in single precision: run-wide settings, the loop
// table, the recorded results and the operations that run and record a loop.
#pragma once
#include <cstdint>

constexpr int kLoopCount = 8;
constexpr int kThreadSlots = 20;      // thread 0 (calibration) and workers 1..8
constexpr int kThreadLineSize = 100;  // one per-thread console line

enum : int32_t { kKindMflops = 1, kKindMops = 2 };

// Recording modes: 1 records check values (first calibration attempt), 0
// records speeds and per-thread lines (measured runs), 2 and up only time.
enum : int32_t { kRecordSpeeds = 0, kRecordCheckValues = 1 };

// Written by the driver only while no worker runs; read-only for workers.
struct WhetstoneSettings {
  int32_t scale;           // the "x 100" of the pass counts
  int32_t passes;          // passes of every loop run
  int32_t recording_mode;  // see above
  int32_t current_loop;    // 1..8, the loop run_loop executes
};
extern WhetstoneSettings whetstone_settings;

// One loop run: initialises its variables, times `passes` passes of the loop
// with its own stopwatch and returns the loop's result value; the elapsed
// seconds (passes only) go to *elapsed.
using LoopKernel = float (*)(int32_t base_count, int32_t passes, double* elapsed);

struct LoopInfo {
  const char* name;           // 7 characters, as reported
  int32_t multiplier;         // base count = multiplier × scale
  int32_t repeat;             // the loop runs repeat × base per pass; time ÷ repeat
  int32_t ops_per_iteration;  // operations per base iteration
  int32_t kind;               // kKindMflops or kKindMops
  LoopKernel kernel;
};
// Indexed by loop number 1..8; entry 0 is unused.
extern const LoopInfo loop_table[kLoopCount + 1];

// Loop numbers are 1..8 (index 0 unused); threads 0..8 of 20 slots.  Each
// (loop, thread) slot is written only by the thread with that number.
struct WhetstoneResults {
  float check_value[kLoopCount + 1];
  float result[kLoopCount + 1][kThreadSlots];
  float seconds[kLoopCount + 1][kThreadSlots];
  float speed[kLoopCount + 1][kThreadSlots];  // MFLOPS or MOPS by loop kind
  char thread_line[kLoopCount + 1][kThreadSlots][kThreadLineSize];
};
extern WhetstoneResults whetstone_results;

// Runs the current loop once with the configured passes on the calling
// thread and records it under `thread` (0 calibration, 1..8 workers).
void run_loop(int32_t thread);

// Stores result and seconds; then, by recording mode, the check value or the
// speed and the per-thread line of (loop, thread).
void record_loop_result(const char* name, float operations, int32_t kind, float result,
                        float seconds, int32_t loop, int32_t thread, int32_t passes);

// Per-thread line: name, check value, thread, speed under MFLOPS or MOPS by
// kind, seconds and passes.  Returns 1, or 0 when the line was cut to fit
// kThreadLineSize (only absurd speeds are that wide).
int format_thread_line(char* out, const char* name, float check_value, int32_t thread,
                       int32_t kind, float speed, float seconds, int32_t passes);

// Expected check values of this build, by loop number (index 0 unused).
extern const double expected_check_values[kLoopCount + 1];
