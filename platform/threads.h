// Worker threads of the measurements: creation that reports failure instead
// of throwing, a test seam that makes the n-th creation fail, and pinning of
// the measuring threads to CPUs chosen by the SUITE_PIN setting.
#pragma once
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

// ---- creation ----

// 0 when the next thread creation must fail (the test seam below), else 1.
// Every creation path of the programs asks this first.
int thread_start_permitted();
// Test seam: the n-th thread creation from now fails (1 = the next one);
// 0 turns the seam off.
void fail_thread_start_at(int n);

// Starts fn(args...) in slot.  1 on success; 0 when the thread could not be
// created (the seam, or the system refused: EAGAIN under a process limit),
// with slot left not joinable and errno telling why (EAGAIN for the seam),
// so callers can name the reason.
template <class Fn, class... Args>
int start_thread(std::thread& slot, Fn&& fn, Args&&... args) {
  if (!thread_start_permitted()) {
    errno = EAGAIN;
    return 0;
  }
  try {
    slot = std::thread(std::forward<Fn>(fn), std::forward<Args>(args)...);
  } catch (const std::system_error& e) {
    errno = e.code().value();
    return 0;
  }
  return 1;
}

// ---- pinning ----

enum PinMode { kPinNone = 0, kPinCores = 1, kPinSpread = 2 };

// The CPUs chosen for one program run: worker t (0-based) on cpu[t], the
// main thread on main_cpu.  mode kPinNone leaves every thread as it is.
struct PinPlan {
  int mode;
  int worker_count;  // slots filled in cpu[]
  int cpu[64];
  int main_cpu;
};

// Builds the plan for a run of up to max_workers measuring threads from the
// SUITE_PIN value (null or "" or "none": no pinning; "cores": the t-th CPU
// of the allowed set; "spread": every other CPU of that set) and the
// allowed CPUs (ascending numbers).  The main thread takes the CPU after
// the last worker, or shares the first when none is left.  Returns 1, or 0
// with a message in error (an unknown value, or fewer allowed CPUs than
// the mode needs).  Pure: tests call it with any CPU list.
int make_pin_plan(const char* value, const int* allowed, int allowed_count, int max_workers,
                  PinPlan* plan, char* error, int error_size);

// Reads SUITE_PIN and the process's affinity mask, builds the plan and pins
// the calling (main) thread.  Returns 1, or 0 after printing
// "PROGRAM: <message>" on standard error; callers then exit with status 2.
int pin_setup(const char* program_name, int max_workers);

// The plan in force (mode kPinNone before pin_setup or when unset).
const PinPlan& pin_plan();
// The CPUs the process could run on before pinning narrowed the main
// thread (its current mask when nothing was pinned); their count.
int process_cpu_list(int* out, int max);

// Pins the calling thread as worker t of the plan (nothing when unpinned or
// t is past the plan), and records the CPU set it then runs on, so tests
// can see where each worker ran.
void pin_current_worker(int t);

// The lowest CPU the calling thread may run on as seen after the last
// pin_current_worker(t) for worker t, and
// how many CPUs its mask held; -1 / 0 when never pinned since
// clear_pin_observations().
int worker_observed_cpu(int t);
int worker_observed_cpu_count(int t);
void clear_pin_observations();
// Back to no pinning (tests).
void reset_pin_plan();
