// A measurement's workers: start, gate, bounded waits, join (see workers.h).
#include "platform/workers.h"

#include <cerrno>
#include <chrono>

#include "platform/interrupt.h"
#include "platform/progress.h"
#include "platform/threads.h"

namespace {

// Runs one measurement's threads through a start gate, using three counting semaphores in the
// shared WorkerGroup. Each worker releases ready, waits on start, runs the body unless stop is
// set, then releases done. The driver calls workers_start first, then workers_release,
// workers_wait_done and workers_join. The semaphore waits are bounded and their outcomes ignored,
// so only the join proves that a worker has ended.
std::chrono::milliseconds limit_of(const WorkerGroup& group) {
  return std::chrono::milliseconds(group.wait_limit_ms);
}

void worker_main(WorkerGroup* group, int k) {
  pin_current_worker(k);
  group->ready.release(1);
  (void)group->start.try_acquire_for(limit_of(*group));  // a late start still runs
  // stop was written before the gate opened.
  if (!workers_stopping(*group)) group->body(k, group->context);
  group->done.release(1);
}

}  // namespace

int workers_start(WorkerGroup& group, int count, WorkerBody body, void* context,
                  StartFailure* failure) {
  group.body = body;
  group.context = context;
  group.started = 0;
  // 64 is both the size of the threads array and the semaphores' declared maximum.
  if (count > kMaxGroupWorkers) count = kMaxGroupWorkers;
  while (group.started < count) {
    if (!start_thread(group.threads[group.started], worker_main, &group, group.started)) {
      if (failure) *failure = {group.started + 1, errno};
      // Set before the gate opens, so the workers already made skip the body; started counts only
      // those, so the join covers exactly them.
      group.stop.store(1);
      workers_release(group);
      workers_join(group);
      return 0;
    }
    ++group.started;
  }
  return 1;
}

void workers_wait_ready(WorkerGroup& group) {
  for (int k = 0; k < group.started; ++k) (void)group.ready.try_acquire_for(limit_of(group));
}

void workers_release(WorkerGroup& group) { group.start.release(group.started); }

void workers_wait_done(WorkerGroup& group, int interrupt_look_ms) {
  for (int k = 0; k < group.started; ++k) {
    if (interrupt_look_ms <= 0) {
      (void)group.done.try_acquire_for(limit_of(group));
      continue;
    }
    // With a limit of 50000 and steps of 300, the last step is cut to 200.
    for (int waited = 0; waited < group.wait_limit_ms; waited += interrupt_look_ms) {
      const int left = group.wait_limit_ms - waited;
      const int step = left < interrupt_look_ms ? left : interrupt_look_ms;
      if (group.done.try_acquire_for(std::chrono::milliseconds(step))) break;
      if (interrupt_requested()) group.stop.store(1);
      progress_tick();
    }
  }
}

void workers_join(WorkerGroup& group) {
  for (int k = 0; k < group.started; ++k)
    if (group.threads[k].joinable()) group.threads[k].join();
}
