// The Whetstone program's main routine: calibration of the pass count, the
// thread driver that runs each loop in 1, 2, 4, 6 and 8 workers, and the
// console report and results log around them.
#pragma once
#include <cstdint>
#include <cstdio>

#include "sysident/system_report.h"
#include "whetstone/whetstone.h"

constexpr const char* kResultsLog = "Whets.txt";
constexpr int kThreadConfigCount = 5;
constexpr int32_t kThreadConfigs[kThreadConfigCount] = {1, 2, 4, 6, 8};
constexpr int kMaxWorkers = 8;
constexpr int kWaitLimitMs = 50000;  // every semaphore wait, driver and workers
constexpr int kCalibrationAttempts = 10;
constexpr double kCalibrationThreshold = 0.2;  // seconds; a longer attempt ends calibration
constexpr int32_t kCalibrationGrowth = 5;

// Exit statuses: a completed run is 0 whatever the result check says.
enum : int { kExitCompleted = 0, kExitNoResultsFile = 1, kExitNoSse = 2 };

// Program settings; tests lower the target and the pause and replace the key
// read and the console.  The program itself offers no option for them.
struct DriverSettings {
  float target_seconds;    // calibrated passes make one thread's loops total this
  uint32_t exit_pause_ms;  // pause before exit
  int (*read_key)();       // key press on the error paths
  FILE* console;           // nullptr: standard output
};
extern DriverSettings driver_settings;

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

// Runs the loop in workers 1..threads released together; returns once every
// worker has finished and been joined.
void run_loop_in_workers(int32_t loop, int32_t threads);

// Everything after identification: console report, the log block appended to
// log_path, calibration and measurement.  Returns the exit status.
int whetstone_program(const SystemReport& report, const char* log_path);
