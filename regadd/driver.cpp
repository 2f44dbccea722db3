// The register-add driver: measurement loop, workers and their parking,
// priorities as nice values, and the run through its stages.
#include "regadd/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "guishell/shell.h"
#include "platform/contention.h"
#include "platform/interrupt.h"
#include "platform/priority.h"
#include "platform/threads.h"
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

int create_thread(AddWorker* worker) {
  worker->tid.store(0);
  worker->retire.store(0);
  if (!start_thread(worker->thread, worker_loop, worker)) {
    worker->started = 0;
    worker->start_error = errno;
    return 0;
  }
  worker->started = 1;
  worker->start_error = 0;
  // The thread pins itself and publishes its id before anything else;
  // priorities need the id.
  while (worker->tid.load(std::memory_order_acquire) == 0) worker->tid.wait(0);
  // A new thread starts with the nice value of the thread that made it.
  worker->nice_value = current_nice();
  return 1;
}

}  // namespace

RegaddSettings regadd_settings = {1.0, 5, allocate_aligned, release_memory, nullptr, nullptr};

int scenario_row(const AddScenario& scenario, int worker_number) {
  int threads = scenario.workers + 1;
  if (worker_number == 0) return scenario.first_row;
  if (worker_number % 2 == 0) return scenario.first_row + worker_number / 2;
  return scenario.first_row + threads / 2 + (worker_number - 1) / 2;
}

void worker_loop(AddWorker* worker) {
  pin_current_worker(worker->number - 1);
  worker->tid.store(current_thread_id(), std::memory_order_release);
  worker->tid.notify_all();
  const int integer = worker->number % 2 == 1;
  for (;;) {
    int state = worker->state.load(std::memory_order_acquire);
    if (state != kWorkerRunning) {
      if (state == kWorkerParkAsked) {
        worker->state.store(kWorkerParked, std::memory_order_release);
        worker->state.notify_all();
      }
      // Sleeps in the kernel (futex) until the driver changes the state.
      while (worker->state.load(std::memory_order_acquire) == kWorkerParked)
        worker->state.wait(kWorkerParked, std::memory_order_acquire);
      if (worker->retire.load(std::memory_order_acquire)) break;
      continue;  // the driver may already have asked again
    }
    if (integer)
      int_add_call(worker->operands);
    else
      float_add_call(worker->operands, worker->has_sse);
    // Only this thread writes the count while it runs; the driver resets
    // and reads it only while the worker is parked.
    worker->calls.store(worker->calls.load(std::memory_order_relaxed) + 1.0,
                        std::memory_order_relaxed);
    if (!worker->keep_running.load(std::memory_order_acquire)) break;
  }
}

int start_worker(AddWorker* worker, int number, AddOperands* operands, int has_sse,
                 WorkerState initial_state) {
  worker->number = number;
  worker->operands = operands;
  worker->has_sse = has_sse;
  worker->calls.store(0.0);
  worker->keep_running.store(1);
  worker->state.store(initial_state);
  return create_thread(worker);
}

void ask_to_park(AddWorker* worker) {
  if (!worker->started) return;
  worker->state.store(kWorkerParkAsked, std::memory_order_release);
}

void await_parked(AddWorker* worker) {
  if (!worker->started) return;
  int state;
  while ((state = worker->state.load(std::memory_order_acquire)) != kWorkerParked)
    worker->state.wait(state, std::memory_order_acquire);
}

void park_worker(AddWorker* worker) {
  ask_to_park(worker);
  await_parked(worker);
}

void park_workers(int count) {
  // Every worker is asked before any acknowledgement is awaited, so each
  // stops after the call it is in, not after the earlier ones have parked.
  for (int n = 1; n <= count; ++n) ask_to_park(&add_workers[n - 1]);
  for (int n = 1; n <= count; ++n) await_parked(&add_workers[n - 1]);
}

void resume_worker(AddWorker* worker) {
  if (!worker->started) return;
  worker->state.store(kWorkerRunning, std::memory_order_release);
  worker->state.notify_all();
}

void set_worker_priority(AddWorker* worker, int nice_value) {
  if (!worker->started || nice_value == worker->nice_value) return;
  if (nice_value < worker->nice_value) {
    // Linux lets an unprivileged thread raise its nice value but never
    // lower it again: the record gets a fresh thread, made by the main
    // thread at its normal priority, which takes over the same number,
    // count and operand set and starts parked.
    worker->retire.store(1, std::memory_order_release);
    resume_worker(worker);
    worker->thread.join();
    worker->started = 0;
    worker->state.store(kWorkerParked);
    if (!create_thread(worker)) return;
    if (nice_value <= worker->nice_value) return;
  }
  if (set_thread_nice(worker->tid.load(), nice_value)) worker->nice_value = nice_value;
}

void stop_worker(AddWorker* worker) {
  if (!worker->started) return;
  resume_worker(worker);
  worker->keep_running.store(0, std::memory_order_release);
  worker->thread.join();
  worker->started = 0;
}

int below_normal_nice(int normal) {
  int lowered = normal + regadd_settings.below_normal_step;
  return lowered > 19 ? 19 : lowered;
}

// Ends a run that cannot go on (a worker that could not start, or a stop
// signal): every started worker is stopped and joined before the operand
// sets are freed; the shell then ends the program (check_interrupt for a
// signal, quit_flag otherwise).  Returns 0, what a run that did not
// finish returns.
int end_run_early(AddOperands* sets) {
  for (int n = 1; n <= kWorkerCount; ++n) stop_worker(&add_workers[n - 1]);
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
  for (int n = 1; n <= kWorkerCount; ++n) {
    AddWorker* worker = &add_workers[n - 1];
    if (!start_worker(worker, n, &sets[n], has_sse, kWorkerRunning)) {
      error_message("cannot start worker thread %d of %d: %s", n, kWorkerCount,
                    std::strerror(worker->start_error));
      end_run_early(sets);
      return 0;
    }
    set_worker_priority(worker, normal);
    park_worker(worker);
  }

  for (int s = 0; s < kScenarioCount; ++s) {
    const AddScenario& scenario = add_scenarios[s];
    const int nice_value = scenario.below_normal ? lowered : normal;
    contention_begin();
    for (int pass = 0; pass < kPassCount; ++pass) {
      // Priority and reset while parked, so no call is lost or counted twice.
      for (int n = 1; n <= scenario.workers; ++n) {
        AddWorker* worker = &add_workers[n - 1];
        set_worker_priority(worker, nice_value);
        worker->calls.store(0.0, std::memory_order_relaxed);
      }
      for (int n = 1; n <= scenario.workers; ++n) resume_worker(&add_workers[n - 1]);
      double seconds = measure(1, &sets[0], has_sse, &calls);
      if (regadd_settings.observe) regadd_settings.observe(s, pass);
      park_workers(scenario.workers);
      if (regadd_settings.observe_parked) regadd_settings.observe_parked(s, pass);
      if (interrupt_requested()) return end_run_early(sets);

      results.rates[scenario_row(scenario, 0)][pass] = rate_from_calls(calls, float_ops, seconds);
      for (int n = 1; n <= scenario.workers; ++n) {
        const AddWorker& worker = add_workers[n - 1];
        double ops = n % 2 == 1 ? kIntOpsPerCall : float_ops;
        double worker_calls = worker.started ? worker.calls.load(std::memory_order_relaxed) : 0.0;
        results.rates[scenario_row(scenario, n)][pass] = rate_from_calls(worker_calls, ops, seconds);
      }
    }
    contention_end(nullptr, scenario.workers + 1, scenario.workers + 1);
    test_stage = scenario.stage_after;
    show_test_panel();
  }

  for (int n = 1; n <= kWorkerCount; ++n) stop_worker(&add_workers[n - 1]);
  regadd_settings.release(sets);
  test_stage = 10;
  show_test_panel();
  return 1;
}
