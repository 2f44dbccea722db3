// The register-add run: the separate floating-point and integer tests on
// the main thread, then the two-, four-, six- and eight-thread scenarios
// with fresh workers for every measurement (a platform/workers group,
// every wait bounded), three passes each, filling the results table stage by
// stage and refreshing the panel after each stage.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/priority.h"
#include "regadd/kernels.h"
#include "suite/addspeed.h"
#include "sysident/date_text.h"

constexpr int kWorkerCount = 7;
constexpr int kPassCount = suite::kAddspeedPasses;

// Rows of the results table, in the order the panel and the log print them.
enum AddRow {
  kRowSeparateFloat, kRowSeparateInteger,
  kRowA1, kRowA2,
  kRowB1, kRowB3, kRowB2, kRowB4,
  kRowC1, kRowC3, kRowC5, kRowC2, kRowC4, kRowC6,
  kRowD1, kRowD3, kRowD5, kRowD7, kRowD2, kRowD4, kRowD6, kRowD8,
  kRowCount
};

struct AddRowInfo {
  const char* label;  // the panel's row label
  int is_float;       // 1: MFLOPS of the floating-point kernel, 0: integer MIPS
};
extern const AddRowInfo add_rows[kRowCount];

// Rates from rate_from_calls, one per pass.
struct RegisterAddResults {
  int32_t rates[kRowCount][kPassCount];
};
extern RegisterAddResults register_add_results;

// -2 before the first run; -1, 0, 1, 2, 3, 4, 5 while a run goes through
// its stages; 10 when it finished.
extern int32_t test_stage;
// Local date and time of the start of the last run ("Www Mmm dd hh:mm:ss yyyy\n").
extern char run_started_text[kDateTextSize];

// The thread scenarios: the main thread runs the floating-point kernel
// beside workers 1..workers.
struct AddScenario {
  int workers;
  int below_normal;    // 1: the workers run one priority step below normal
  int first_row;       // the main thread's row; the others follow it
  int32_t stage_after;
};
constexpr int kScenarioCount = 4;
extern const AddScenario add_scenarios[kScenarioCount];
// The row of thread place (0 the main thread, else the worker's number) in
// a scenario: floating-point threads first, then the integer workers.
int scenario_row(const AddScenario& scenario, int worker_number);

// A worker of a pass; the records keep what the last pass's workers did.
struct AddWorker {
  int number;                     // 1..7: odd integer, even floating point
  int started;                    // 1 while its pass's thread exists
  // Completed kernel calls: while a pass runs all the worker's calls, after
  // it those of the main thread's interval (to the end of the last call).
  std::atomic<double> calls;
  std::atomic<int> tid;           // kernel thread id, 0 until the thread runs
  int nice_value;                 // the nice value the thread runs at
  AddOperands* operands;
  int has_sse;
};
extern AddWorker add_workers[kWorkerCount];

struct RegaddSettings {
  double measure_seconds;     // minimum length of a measurement (1.0)
  int below_normal_step;      // nice steps of "below normal" (5)
  // 16-byte-aligned storage for the operand sets, nullptr on failure.
  void* (*allocate)(size_t size);
  void (*release)(void* memory);
  // Tests: called in every scenario pass while the workers are running,
  // and again once they have stopped (before they are joined).
  void (*observe)(int scenario, int pass);
  void (*observe_parked)(int scenario, int pass);
  int wait_limit_ms;  // bound of every wait for the workers (platform/workers)
};
extern RegaddSettings regadd_settings;

// One complete run; 1 when it finished, 0 when it did not start
// (allocation failure: message unless auto-run, quit_flag set).
int run_register_tests();

// One pass of a scenario: workers 1..workers (on operand sets 1..) start
// as one platform/workers group, each at nice_value, and add while the
// main thread measures on set 0 (its seconds and calls returned); then all
// are stopped at once and joined, every wait bounded by wait_limit_ms.
// 1, or 0 when a worker could not be started (said on stderr; the others
// were joined).  scenario and pass_number go to the observe hooks.
int run_worker_pass(int workers, int nice_value, AddOperands* sets, int has_sse, double* seconds,
                    double* main_calls, int scenario, int pass_number);

// Priorities as nice values (platform/priority.h): "normal" is the nice
// value the main thread has when the run starts; "below normal" that plus
// below_normal_step, at most 19.
int below_normal_nice(int normal);
