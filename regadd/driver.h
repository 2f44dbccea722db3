// The register-add run: the separate floating-point and integer tests on
// the main thread, then the two-, four-, six- and eight-thread scenarios
// with seven workers created once per run and parked between
// measurements, three passes each, filling the results table stage by
// stage and refreshing the panel after each stage.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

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

// Worker parking: the driver asks, the worker stops at the end of its
// current call, acknowledges and sleeps on the state word.
enum WorkerState : int { kWorkerRunning = 0, kWorkerParkAsked = 1, kWorkerParked = 2 };

struct AddWorker {
  int number;                     // 1..7: odd integer, even floating point
  std::thread thread;
  int started;                    // 1 while a thread runs for this record
  int start_error;                // errno of the last failed creation, else 0
  std::atomic<int> keep_running;  // 0: end after the current call
  std::atomic<int> retire;        // 1: end while parked (thread being replaced)
  std::atomic<int> state;         // WorkerState
  std::atomic<double> calls;      // completed kernel calls since the last reset
  std::atomic<int> tid;           // kernel thread id, 0 until the thread runs
  int nice_value;                 // the nice value the thread was given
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
  // and again once they are parked.
  void (*observe)(int scenario, int pass);
  void (*observe_parked)(int scenario, int pass);
};
extern RegaddSettings regadd_settings;

// One complete run; 1 when it finished, 0 when it did not start
// (allocation failure: message unless auto-run, quit_flag set).
int run_register_tests();

// The thread function of an AddWorker.
void worker_loop(AddWorker* worker);

// Worker operations of the driver (also used by the tests).
// Sets up the record and starts its thread in the given state (running or
// parked); returns 1, or 0 when the thread could not be created.
int start_worker(AddWorker* worker, int number, AddOperands* operands, int has_sse,
                 WorkerState initial_state);
// Asks the worker to stop after its current call and waits until it has.
void park_worker(AddWorker* worker);
// Parks workers 1..count: asks all of them first, then awaits each.
void park_workers(int count);
// Lets a parked worker continue its call loop.
void resume_worker(AddWorker* worker);
// Gives a parked worker the nice value: raised in place, lowered (which an
// unprivileged thread may not do) by a fresh thread for the same record.
void set_worker_priority(AddWorker* worker, int nice_value);
// Resumes the worker, lets it finish its call and waits until it ended.
void stop_worker(AddWorker* worker);

// Priorities as nice values (platform/priority.h): "normal" is the nice
// value the main thread has when the run starts; "below normal" that plus
// below_normal_step, at most 19.
int below_normal_nice(int normal);
