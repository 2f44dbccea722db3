// Thread creation seam and CPU pinning (see threads.h).
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// 0 means no failure is armed; a positive n makes the n-th start from now the refused one.
std::atomic<int> starts_until_failure{0};

PinPlan current_plan = {kPinNone, 0, {}, -1};

constexpr int kObserved = 64;
std::atomic<int> observed_cpu[kObserved];
std::atomic<int> observed_count[kObserved];

void observe(int t, const cpu_set_t& set) {
  // Workers numbered outside the tables are not recorded; the readers below apply the same range.
  if (t < 0 || t >= kObserved) return;
  int first = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) {
      first = c;
      break;
    }
  observed_cpu[t].store(first + 1, std::memory_order_relaxed);  // 0 = never seen
  observed_count[t].store(CPU_COUNT(&set), std::memory_order_relaxed);
}

cpu_set_t single_cpu(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return set;
}

}  // namespace

int thread_start_permitted() {
  int left = starts_until_failure.load();
  while (left > 0) {
    // A failed exchange reloads left, so concurrent starters each take a different count. Armed
    // with 3, the starts see 3, 2 and 1: the first two are permitted, the third is refused, and at
    // 0 all later ones pass.
    if (starts_until_failure.compare_exchange_weak(left, left - 1)) return left != 1;
  }
  return 1;
}

void fail_thread_start_at(int n) { starts_until_failure.store(n > 0 ? n : 0); }

int make_pin_plan(const char* value, const int* allowed, int allowed_count, int max_workers,
                  PinPlan* plan, char* error, int error_size) {
  *plan = PinPlan{kPinNone, 0, {}, -1};
  if (!value || !*value || std::strcmp(value, "none") == 0) return 1;
  int step = 0;
  if (std::strcmp(value, "cores") == 0) {
    plan->mode = kPinCores;
    step = 1;
  } else if (std::strcmp(value, "spread") == 0) {
    plan->mode = kPinSpread;
    step = 2;
  } else {
    std::snprintf(error, error_size,
                  "SUITE_PIN=%.40s is not known (use none, cores or spread)", value);
    plan->mode = kPinNone;
    return 0;
  }
  // Workers beyond the 64th get no entry in the plan; pin_current_worker leaves their mask as it
  // is.
  if (max_workers > 64) max_workers = 64;
  // Rounded up, because the last CPU taken needs no gap after it: 5 allowed CPUs with step 2 give
  // (5 + 1) / 2 = 3, at indexes 0, 2 and 4.
  int usable = (allowed_count + step - 1) / step;  // CPUs 0, step, 2*step, ... of the set
  if (usable < max_workers) {
    std::snprintf(error, error_size,
                  "SUITE_PIN=%s needs %d CPUs for %d threads, the process may use %d",
                  value, (max_workers - 1) * step + 1, max_workers, allowed_count);
    *plan = PinPlan{kPinNone, 0, {}, -1};
    return 0;
  }
  plan->worker_count = max_workers;
  // t * step indexes the allowed list and is not a CPU number: with CPUs 4, 5, 6, 7 allowed,
  // "spread" puts two workers on 4 and 6.
  for (int t = 0; t < max_workers; ++t) plan->cpu[t] = allowed[t * step];
  int next = max_workers * step;
  // The main thread gets the next CPU in the pattern if there is one, else it shares worker 0's.
  // With 6 allowed CPUs and "cores", 4 workers leave it index 4; with "spread", 3 workers make
  // next 6, so it falls back to index 0.
  plan->main_cpu = next < allowed_count ? allowed[next] : allowed[0];
  return 1;
}

// The CPUs the process could use before any pinning: a second start in
// the same process (tests) plans from these, not from the main thread's
// pinned mask, and an unpinned plan gives the main thread all of them back.
namespace {

cpu_set_t process_cpus;
int process_cpus_known = 0;
int main_thread_pinned = 0;

// The mask before the first pinning; re-read while nothing is pinned, so a
// caller that narrowed the mask itself (a test on one CPU) is respected.
void remember_process_cpus() {
  // Once pinned, the main thread's mask holds a single CPU; reading it now would overwrite the
  // saved set and leave nothing to restore.
  if (main_thread_pinned) return;
  CPU_ZERO(&process_cpus);
  process_cpus_known = sched_getaffinity(0, sizeof process_cpus, &process_cpus) == 0;
}

void release_main_thread() {
  // Thread id 0 means the calling thread, so this has to run on the main thread, the one pin_setup
  // pinned.
  if (main_thread_pinned && process_cpus_known)
    sched_setaffinity(0, sizeof process_cpus, &process_cpus);
  main_thread_pinned = 0;
}

}  // namespace

int pin_setup(const char* program_name, int max_workers) {
  const char* value = std::getenv("SUITE_PIN");
  // Must come before the pinning below, which narrows the mask this call saves.
  remember_process_cpus();
  int allowed[CPU_SETSIZE];
  int count = 0;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (process_cpus_known && CPU_ISSET(c, &process_cpus)) allowed[count++] = c;
  char error[160];
  PinPlan plan;
  if (!make_pin_plan(value, allowed, count, max_workers, &plan, error, sizeof error)) {
    std::fprintf(stderr, "%s: %s\n", program_name, error);
    return 0;
  }
  // A plain struct without a lock: replace it only while no worker is reading it in
  // pin_current_worker. A refused plan returns above and leaves the previous one in force.
  current_plan = plan;
  if (plan.mode != kPinNone) {
    cpu_set_t main_set = single_cpu(plan.main_cpu);
    // A failed call is not an error for the caller; the thread then keeps its mask.
    if (sched_setaffinity(0, sizeof main_set, &main_set) == 0) main_thread_pinned = 1;
  } else {
    release_main_thread();
  }
  return 1;
}

const PinPlan& pin_plan() { return current_plan; }

int process_cpu_list(int* out, int max) {
  remember_process_cpus();
  int count = 0;
  for (int c = 0; c < CPU_SETSIZE && count < max; ++c)
    if (process_cpus_known && CPU_ISSET(c, &process_cpus)) out[count++] = c;
  return count;
}

void pin_current_worker(int t) {
  const pthread_t th = pthread_self();
  if (current_plan.mode != kPinNone && t >= 0 && t < current_plan.worker_count) {
    cpu_set_t set = single_cpu(current_plan.cpu[t]);
    pthread_setaffinity_np(th, sizeof set, &set);
  }
  cpu_set_t seen;
  CPU_ZERO(&seen);
  // The mask is read back from the kernel, not copied from the plan, so the observations show
  // where the worker may really run, also when it was not pinned.
  if (pthread_getaffinity_np(th, sizeof seen, &seen) == 0) observe(t, seen);
}

int worker_observed_cpu(int t) {
  // Undoes the + 1 of observe, so a worker never seen gives 0 - 1 = -1, the same answer as a
  // number out of range.
  return t >= 0 && t < kObserved ? observed_cpu[t].load(std::memory_order_relaxed) - 1 : -1;
}

int worker_observed_cpu_count(int t) {
  return t >= 0 && t < kObserved ? observed_count[t].load(std::memory_order_relaxed) : 0;
}

void clear_pin_observations() {
  for (int t = 0; t < kObserved; ++t) {
    observed_cpu[t].store(0, std::memory_order_relaxed);
    observed_count[t].store(0, std::memory_order_relaxed);
  }
}

void reset_pin_plan() {
  current_plan = PinPlan{kPinNone, 0, {}, -1};
  // Gives the main thread its saved CPUs back; the recorded observations stay until
  // clear_pin_observations.
  release_main_thread();
}
