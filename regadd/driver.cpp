// The register-add driver: measurement loop, each pass's workers (a
// platform/workers group), priorities as nice values, and the run through
// its stages.
#include "regadd/driver.h"

#include <cerrno>
#include <chrono>
#include <semaphore>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "guishell/shell.h"
#include "platform/contention.h"
#include "platform/interrupt.h"
#include "platform/priority.h"
#include "platform/threads.h"
#include "platform/workers.h"
#include "regadd/report.h"
#include "sysident/stopwatch.h"
#include "sysident/system_report.h"

const AddRowInfo add_rows[kRowCount] = {
    {"Separate test", 1},
    {"Separate test", 0},
    {"Thread a1 Same Priority", 1},
    {"Thread a2 Same Priority", 0},
    {"Thread b1 Priority Norm", 1},
    {"Thread b3 Priority Norm-1", 1},
    {"Thread b2 Priority Norm-1", 0},
    {"Thread b4 Priority Norm-1", 0},
    {"Thread c1 Priority Norm", 1},
    {"Thread c3 Priority Norm", 1},
    {"Thread c5 Priority Norm", 1},
    {"Thread c2 Priority Norm", 0},
    {"Thread c4 Priority Norm", 0},
    {"Thread c6 Priority Norm", 0},
    {"Thread d1 Priority Norm", 1},
    {"Thread d3 Priority Norm", 1},
    {"Thread d5 Priority Norm", 1},
    {"Thread d7 Priority Norm", 1},
    {"Thread d2 Priority Norm", 0},
    {"Thread d4 Priority Norm", 0},
    {"Thread d6 Priority Norm", 0},
    {"Thread d8 Priority Norm", 0},
};

const AddScenario add_scenarios[kScenarioCount] = {
    {1, 0, kRowA1, 2},
    {3, 1, kRowB1, 3},
    {5, 0, kRowC1, 4},
    {7, 0, kRowD1, 5},
};

RegisterAddResults register_add_results;
int32_t test_stage = -2;
char run_started_text[kDateTextSize];
AddWorker add_workers[kWorkerCount];

namespace {

void* allocate_aligned(size_t size) {
  return std::aligned_alloc(16, (size + 15) / 16 * 16);
}

void release_memory(void* memory) { std::free(memory); }

// One measurement on the calling thread: steps of ten calls until the
// minimum time has passed; returns the seconds of the last reading.
double measure(int floating, AddOperands* operands, int has_sse, double* calls) {
  double count = 0.0;
  double seconds = 0.0;
  timer_begin(program_stopwatch);
  do {
    for (int i = 0; i < 10; ++i) {
      if (floating)
        float_add_call(operands, has_sse);
      else
        int_add_call(operands);
    }
    count += 10.0;
    seconds = timer_elapsed(program_stopwatch).seconds;
  } while (seconds < regadd_settings.measure_seconds && !interrupt_requested());
  *calls = count;
  return seconds;
}

}  // namespace

RegaddSettings regadd_settings = {1.0, 5, allocate_aligned, release_memory, nullptr, nullptr, kWaitLimitMs};

int scenario_row(const AddScenario& scenario, int worker_number) {
  int threads = scenario.workers + 1;
  if (worker_number == 0) return scenario.first_row;
  if (worker_number % 2 == 0) return scenario.first_row + worker_number / 2;
  return scenario.first_row + threads / 2 + (worker_number - 1) / 2;
}

namespace {

// What the workers of one pass share: their group and the nice value
// they run at.
struct AddPass {
  WorkerGroup group;
  int nice_value;
  // Released by each worker once it runs at its nice value.
  std::counting_semaphore<kWorkerCount> prepared{0};
};

// Worker k + 1 of a pass: takes its priority (a new thread has its maker's
// nice value, and raising one's own is always allowed), then adds until
// the pass is stopped, counting its calls.
void add_worker_body(int k, void* context) {
  AddPass& pass = *static_cast<AddPass*>(context);
  AddWorker& worker = add_workers[k];
  const int tid = current_thread_id();
  worker.tid.store(tid, std::memory_order_release);
  worker.nice_value = current_nice();
  if (pass.nice_value != worker.nice_value && set_thread_nice(tid, pass.nice_value))
    worker.nice_value = pass.nice_value;
  pass.prepared.release();
  const int integer = worker.number % 2 == 1;
  while (!workers_stopping(pass.group)) {
    if (integer)
      int_add_call(worker.operands);
    else
      float_add_call(worker.operands, worker.has_sse);
    // Only this thread writes the count while it runs; the driver reads
    // it while the pass runs and once the workers are done.
    worker.calls.store(worker.calls.load(std::memory_order_relaxed) + 1.0, std::memory_order_relaxed);
  }
}

}  // namespace

int run_worker_pass(int workers, int nice_value, AddOperands* sets, int has_sse, double* seconds,
                    double* main_calls, int scenario, int pass_number) {
  AddPass pass;
  pass.group.wait_limit_ms = regadd_settings.wait_limit_ms;
  pass.nice_value = nice_value;
  for (int n = 1; n <= workers; ++n) {
    AddWorker& worker = add_workers[n - 1];
    worker.number = n;
    worker.operands = &sets[n];
    worker.has_sse = has_sse;
    worker.calls.store(0.0);
    worker.tid.store(0);
    worker.started = 1;
  }
  StartFailure failure{};
  const int started = workers_start(pass.group, workers, add_worker_body, &pass, &failure);
  if (started) {
    workers_wait_ready(pass.group);
    workers_release(pass.group);
    // The main thread's interval starts once every worker runs at its
    // priority.
    for (int n = 1; n <= workers; ++n)
      (void)pass.prepared.try_acquire_for(std::chrono::milliseconds(pass.group.wait_limit_ms));
    // A worker's calls are counted from the start of the main thread's
    // interval to the end of the call it is in when stopped.
    double before[kWorkerCount];
    for (int n = 1; n <= workers; ++n) before[n - 1] = add_workers[n - 1].calls.load(std::memory_order_relaxed);
    *seconds = measure(1, &sets[0], has_sse, main_calls);
    if (regadd_settings.observe) regadd_settings.observe(scenario, pass_number);
    // Every worker is stopped at once, so each ends after the call it is in.
    pass.group.stop.store(1);
    workers_wait_done(pass.group);
    if (regadd_settings.observe_parked) regadd_settings.observe_parked(scenario, pass_number);
    workers_join(pass.group);
    for (int n = 1; n <= workers; ++n) {
      std::atomic<double>& calls = add_workers[n - 1].calls;
      calls.store(calls.load(std::memory_order_relaxed) - before[n - 1], std::memory_order_relaxed);
    }
  } else {
    error_message("cannot start worker thread %d of %d: %s", failure.worker, workers,
                  std::strerror(failure.error));
  }
  for (int n = 1; n <= workers; ++n) add_workers[n - 1].started = 0;
  return started;
}

int below_normal_nice(int normal) {
  int lowered = normal + regadd_settings.below_normal_step;
  return lowered > 19 ? 19 : lowered;
}

// Ends a run that cannot go on (a worker that could not start, or a stop
// signal; the pass's workers are joined by then): the operand sets are
// freed; the shell then ends the program (check_interrupt for a
// signal, quit_flag otherwise).  Returns 0, what a run that did not
// finish returns.
int end_run_early(AddOperands* sets) {
  regadd_settings.release(sets);
  quit_flag = 1;
  check_interrupt();
  return 0;
}

int run_register_tests() {
  results_saved = 0;
  // Operand sets: the main thread's first, then worker 1..7's.
  AddOperands* sets = static_cast<AddOperands*>(
      regadd_settings.allocate(sizeof(AddOperands) * (kWorkerCount + 1)));
  if (!sets) {
    if (!auto_run) warning_message("Cannot allocate memory", "ERROR WILL EXIT");
    quit_flag = 1;
    return 0;
  }
  std::memset(static_cast<void*>(sets), 0, sizeof(AddOperands) * (kWorkerCount + 1));
  current_date_text(run_started_text);
  contention_run_start("addspeed", shell_program_name(), run_started_text);
  const int has_sse = system_report.has_sse ? 1 : 0;
  const double float_ops = float_ops_per_call(has_sse);
  RegisterAddResults& results = register_add_results;
  double calls = 0.0;

  test_stage = -1;
  show_test_panel();
  contention_begin();
  for (int pass = 0; pass < kPassCount; ++pass) {
    double seconds = measure(1, &sets[0], has_sse, &calls);
    results.rates[kRowSeparateFloat][pass] = rate_from_calls(calls, float_ops, seconds);
    if (interrupt_requested()) return end_run_early(sets);
  }
  contention_end(has_sse ? "SSE" : "Float", 1, 1);
  test_stage = 0;
  show_test_panel();
  contention_begin();
  for (int pass = 0; pass < kPassCount; ++pass) {
    double seconds = measure(0, &sets[0], has_sse, &calls);
    results.rates[kRowSeparateInteger][pass] = rate_from_calls(calls, kIntOpsPerCall, seconds);
    if (interrupt_requested()) return end_run_early(sets);
  }
  contention_end("Integer", 1, 1);
  test_stage = 1;
  show_test_panel();

  const int normal = current_nice();
  const int lowered = below_normal_nice(normal);
  for (int s = 0; s < kScenarioCount; ++s) {
    const AddScenario& scenario = add_scenarios[s];
    const int nice_value = scenario.below_normal ? lowered : normal;
    contention_begin();
    for (int pass = 0; pass < kPassCount; ++pass) {
      double seconds = 0.0;
      if (!run_worker_pass(scenario.workers, nice_value, sets, has_sse, &seconds, &calls, s, pass)) {
        end_run_early(sets);
        return 0;
      }
      if (interrupt_requested()) return end_run_early(sets);

      results.rates[scenario_row(scenario, 0)][pass] = rate_from_calls(calls, float_ops, seconds);
      for (int n = 1; n <= scenario.workers; ++n) {
        const AddWorker& worker = add_workers[n - 1];
        double ops = n % 2 == 1 ? kIntOpsPerCall : float_ops;
        double worker_calls = worker.calls.load(std::memory_order_relaxed);
        results.rates[scenario_row(scenario, n)][pass] = rate_from_calls(worker_calls, ops, seconds);
      }
    }
    contention_end(nullptr, scenario.workers + 1, scenario.workers + 1);
    test_stage = scenario.stage_after;
    show_test_panel();
  }

  regadd_settings.release(sets);
  test_stage = 10;
  show_test_panel();
  return 1;
}
