// The measuring workers of one measurement, started together: each worker
// is pinned (worker k of the SUITE_PIN plan), reports ready, waits at the
// start gate, runs its part unless the group was stopped, and reports
// done.  The driver starts them, may wait until all are parked at the
// gate, opens it, waits for them and joins every one, also one that
// overran the wait bound, so no result is read and no buffer reused while
// a worker still runs.  Every wait, the driver's and the workers', is
// bounded by wait_limit_ms: a machine that stalls a thread for longer
// still ends the measurement.
#pragma once
#include <atomic>
#include <semaphore>
#include <thread>

constexpr int kWaitLimitMs = 50000;
constexpr int kMaxGroupWorkers = 64;

// The part of worker k (0-based); context is the driver's.
using WorkerBody = void (*)(int worker, void* context);

// Which worker could not be created, and why.
struct StartFailure {
  int worker;  // 1-based
  int error;   // an errno value
};

// One measurement's workers.  Made fresh for each measurement.
struct WorkerGroup {
  WorkerBody body = nullptr;
  void* context = nullptr;
  int wait_limit_ms = kWaitLimitMs;
  int started = 0;
  // Set when the measurement is given up (a worker could not be started,
  // or workers_wait_done saw an interrupt): a worker not yet released does
  // nothing, a running one may look at it through workers_stopping.
  std::atomic<int> stop{0};
  std::counting_semaphore<kMaxGroupWorkers> ready{0};
  std::counting_semaphore<kMaxGroupWorkers> start{0};
  std::counting_semaphore<kMaxGroupWorkers> done{0};
  std::thread threads[kMaxGroupWorkers];
};

// Starts count workers running body(k, context), parked at the gate.
// 1 when all started.  0 when worker number failure->worker could not be
// made: the ones made before it were released to do nothing and joined,
// and failure (when given) says which and why.
int workers_start(WorkerGroup& group, int count, WorkerBody body, void* context,
                  StartFailure* failure = nullptr);
// Waits until every started worker has been pinned and reached the gate.
void workers_wait_ready(WorkerGroup& group);
// Opens the gate for every started worker.
void workers_release(WorkerGroup& group);
// Waits until every started worker reported done, each wait bounded.  With
// interrupt_look_ms > 0 the wait goes in steps of that length and an
// interrupt (Ctrl-C, SIGTERM) sets the group's stop flag, so workers that
// look at it end early.
void workers_wait_done(WorkerGroup& group, int interrupt_look_ms = 0);
// Joins every started worker (no bound: a worker that overran the waits
// is waited for here).
void workers_join(WorkerGroup& group);
// 1 once the group was stopped; what a running worker looks at.
inline int workers_stopping(const WorkerGroup& group) {
  return group.stop.load(std::memory_order_relaxed);
}
