// The Whetstone program's main routine: calibration of the pass count, the
// thread driver that runs each loop in 1, 2, 4, 6 and 8 workers, and the
// console report and results log around them.
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/workers.h"
#include "suite/whetstone.h"
#include "sysident/system_report.h"
#include "whetstone/whetstone.h"

constexpr const char* kResultsLog = suite::whetstone.results_file;
constexpr int kThreadConfigCount = static_cast<int>(std::size(suite::kWhetstoneThreads));
inline constexpr const int32_t (&kThreadConfigs)[kThreadConfigCount] = suite::kWhetstoneThreads;
constexpr int kMaxWorkers = 8;
constexpr int kCalibrationAttempts = 10;
constexpr double kCalibrationThreshold = 0.2;  // seconds; a longer attempt ends calibration
constexpr int32_t kCalibrationGrowth = 5;

// Exit statuses: a completed run is 0 whatever the result check says; an
// interrupted run ends with interrupt_exit_status() (130 or 143).
enum : int {
  kExitCompleted = 0,
  kExitFailed = 1,          // results file cannot be opened or written, a thread cannot start
  kExitNoResultsFile = kExitFailed,
  kExitNoSse = 2,
  kExitUsage = 2,           // an argument other than -h, --help, --version; bad SUITE_PIN
};

// Program settings; tests lower the target and the pause and replace the key
// read and the console.  The program itself offers no option for them.
struct DriverSettings {
  float target_seconds;      // calibrated passes make one thread's loops total this
  uint32_t exit_pause_ms;    // pause before exit
  int (*read_key)();         // key press on the error paths
  FILE* console;             // nullptr: standard output
  const char* program_name;  // prefix of the messages on the error stream
  FILE* errors;              // nullptr: standard error
};
extern DriverSettings driver_settings;

// The usage text of -h / --help.
void print_whetstone_usage(FILE* out, const char* program_name);
// The command line: -h or --help prints the usage on out (0), --version
// the version (0), any other argument an error line and the usage on err
// (kExitUsage); returns -1 when there are no arguments and the run goes on.
int answer_arguments(int argc, char** argv, const char* program_name, FILE* out, FILE* err);

// One calibration attempt: the eight loops with settings.passes; returns the
// attempt's total seconds.
using CalibrationAttempt = float (*)(WhetstoneSettings& settings, void* context);

// The real attempt: loops 1..8 on the calling thread as thread 0, their
// recorded seconds added in loop order.  Runs on whetstone_settings.
float run_calibration_attempt(WhetstoneSettings& settings, void* context);

// Attempts with passes 1, 5, 25 ... until one exceeds 0.2 s (at most 10),
// raising the recording mode after each; then passes = passes × target ÷
// total (kept when the total is 0), at least 1.  Prints one line per attempt.
void calibrate(WhetstoneSettings& settings, float target_seconds, CalibrationAttempt attempt,
               void* context, FILE* console);

// Runs the loop in workers 1..threads released together; returns 1 once
// every worker has finished and been joined.  When worker k cannot be
// created, the workers already made are released without running the loop
// and joined, *failure (when given) tells which, and the result is 0.
int run_loop_in_workers(int32_t loop, int32_t threads, StartFailure* failure = nullptr);

// Everything after identification: console report, the log block appended to
// log_path, calibration and measurement.  Returns the exit status.
//
// Every write to the log is checked: on a failure the file is taken back to
// the size it had when opened, "Cannot write" is reported (console, and
// "PROGRAM: Cannot write FILE: reason" on the error stream) and the status
// is kExitFailed.  An interrupt (SIGINT, SIGTERM) or a worker that cannot
// be started ends the run after the configurations already finished: their
// rows stay in the log, flushed, and the block stops there (no result
// check, no machine description, no end line).
int whetstone_program(const SystemReport& report, const char* log_path);
