// A measurement's workers: the start gate, a failed start, and the stop
// an interrupt sets while the driver waits.
#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/interrupt.h"
#include "platform/threads.h"
#include "platform/workers.h"

namespace {

struct Tally {
  std::atomic<int> runs{0};
  std::atomic<int> seen[8] = {};
};

void count_run(int k, void* context) {
  Tally* tally = static_cast<Tally*>(context);
  tally->seen[k].fetch_add(1);
  tally->runs.fetch_add(1);
}

TEST(Workers, RunOnceEachOnlyAfterTheGateOpens) {
  Tally tally;
  WorkerGroup workers;
  ASSERT_EQ(workers_start(workers, 5, count_run, &tally), 1);
  workers_wait_ready(workers);  // all parked at the gate
  EXPECT_EQ(tally.runs.load(), 0);
  workers_release(workers);
  workers_wait_done(workers);
  workers_join(workers);
  EXPECT_EQ(tally.runs.load(), 5);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(tally.seen[k].load(), k < 5 ? 1 : 0) << k;
}

TEST(Workers, FailedStartJoinsTheOthersWithoutRunningThem) {
  Tally tally;
  WorkerGroup workers;
  StartFailure failure = {0, 0};
  fail_thread_start_at(3);
  EXPECT_EQ(workers_start(workers, 5, count_run, &tally, &failure), 0);
  fail_thread_start_at(0);
  EXPECT_EQ(failure.worker, 3);
  EXPECT_EQ(failure.error, EAGAIN);
  EXPECT_EQ(tally.runs.load(), 0);
  EXPECT_EQ(workers.started, 2);
  for (int k = 0; k < 2; ++k) EXPECT_FALSE(workers.threads[k].joinable());
}

struct Spin {
  WorkerGroup* group;
  std::atomic<int> stopped{0}, gave_up{0};
};

// Worker 0 raises the interrupt flag; every worker then runs until the
// group is stopped (or 20 s have passed, which fails the test).
void spin_until_stopped(int k, void* context) {
  Spin* spin = static_cast<Spin*>(context);
  if (k == 0) raise_interrupt_flag(SIGINT);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!workers_stopping(*spin->group) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::yield();
  (workers_stopping(*spin->group) ? spin->stopped : spin->gave_up).fetch_add(1);
}

// A worker the machine has not yet run when the stop is set skips its body
// (the measurement is given up), so only worker 0 is sure to have run.
TEST(Workers, InterruptSeenWhileWaitingStopsTheWorkers) {
  clear_interrupt();
  WorkerGroup workers;
  Spin spin = {&workers};
  ASSERT_EQ(workers_start(workers, 3, spin_until_stopped, &spin), 1);
  workers_release(workers);
  workers_wait_done(workers, 10);
  workers_join(workers);
  clear_interrupt();
  EXPECT_TRUE(workers_stopping(workers));
  EXPECT_GE(spin.stopped.load(), 1);
  EXPECT_EQ(spin.gave_up.load(), 0);
}

}  // namespace
