// Calibration, thread driver and main routine of the Whetstone program.
#include "whetstone/driver.h"

#include <chrono>
#include <semaphore>
#include <thread>

#include "platform/clock.h"
#include "platform/console.h"
#include "sysident/date_text.h"
#include "whetstone/recipe.h"
#include "whetstone/report.h"

DriverSettings driver_settings = {20.0f, 1000, console_read_key, nullptr};

namespace {

using Semaphore = std::counting_semaphore<100>;

constexpr std::chrono::milliseconds kWaitLimit{kWaitLimitMs};

// Worker k: wait for the start, run the current loop as thread k, report done.
void worker_routine(int32_t thread, Semaphore* start, Semaphore* done) {
  (void)start->try_acquire_for(kWaitLimit);  // outcome not examined
  run_loop(thread);
  done->release(1);
}

}  // namespace

float run_calibration_attempt(WhetstoneSettings& settings, void*) {
  float total = 0.0f;
  for (int32_t loop = 1; loop <= kLoopCount; loop++) {
    settings.current_loop = loop;
    run_loop(0);
    total += whetstone_results.seconds[loop][0];
  }
  return total;
}

void calibrate(WhetstoneSettings& settings, float target_seconds, CalibrationAttempt attempt,
               void* context, FILE* console) {
  float total = 0.0f;
  for (int a = 1; a <= kCalibrationAttempts; a++) {
    total = attempt(settings, context);
    print_calibration_attempt(console, total, settings.passes);
    settings.recording_mode += 1;  // only the first attempt records check values
    if (total > kCalibrationThreshold) break;
    settings.passes *= kCalibrationGrowth;
  }
  // passes is at most 5^10, exact as a single, so passes × 20 rounds once
  // exactly as the integer product converted to single would.
  if (total > 0.0f) {
    float scaled = static_cast<float>(settings.passes) * target_seconds / total;
    if (scaled > 2.0e9f) scaled = 2.0e9f;  // a clock that barely moves: stay in range
    settings.passes = static_cast<int32_t>(scaled);
  }
  if (settings.passes < 1) settings.passes = 1;
}

void run_loop_in_workers(int32_t loop, int32_t threads) {
  whetstone_settings.current_loop = loop;
  Semaphore start(0);
  Semaphore done(0);
  std::thread workers[kMaxWorkers];
  // Threads start at normal priority, the default on Linux: nothing to set.
  for (int32_t k = 1; k <= threads; k++) {
    workers[k - 1] = std::thread(worker_routine, k, &start, &done);
  }
  for (int32_t k = 1; k <= threads; k++) start.release(1);
  for (int32_t k = 1; k <= threads; k++) (void)done.try_acquire_for(kWaitLimit);
  // A worker that overran the wait limit is still running: join every one so
  // no result is read before its worker has finished.
  for (int32_t k = 1; k <= threads; k++) workers[k - 1].join();
}

int whetstone_program(const SystemReport& report, const char* log_path) {
  FILE* console = driver_settings.console ? driver_settings.console : stdout;
  print_title_block(console, kBuildDescription);

  char date_text[kDateTextSize];
  current_date_text(date_text);

  FILE* log = fopen(log_path, "a+");
  if (log == nullptr) {
    fprintf(console, " Cannot open results file \n\n");
    fprintf(console, " Press any key\n");
    fflush(console);
    driver_settings.read_key();
    return kExitNoResultsFile;
  }
  write_log_header(log, date_text, kBuildDescription);

  int status = kExitCompleted;
  if (!report.has_sse) {
    write_sse_missing(log);
    write_sse_missing(console);
    fprintf(console, " Press any key\n");
    fflush(console);
    driver_settings.read_key();
    status = kExitNoSse;
  } else {
    write_log_headings(log);
    fprintf(console, "Calibrate\n");
    whetstone_settings.passes = 1;
    whetstone_settings.recording_mode = kRecordCheckValues;
    calibrate(whetstone_settings, driver_settings.target_seconds, run_calibration_attempt,
              nullptr, console);
    whetstone_settings.recording_mode = kRecordSpeeds;
    print_loop_heading(console, whetstone_settings.passes, kBuildDescription);

    for (int c = 0; c < kThreadConfigCount; c++) {
      const int32_t threads = kThreadConfigs[c];
      for (int32_t loop = 1; loop <= kLoopCount; loop++) {
        run_loop_in_workers(loop, threads);
        print_thread_lines(console, whetstone_results, loop, threads);
        fflush(console);
      }
      current_date_text(date_text);
      const float total = config_total_seconds(whetstone_results, threads);
      const ConfigSummary summary =
          summarise_config(whetstone_results, threads, whetstone_settings.passes, total);
      print_config_summary(console, summary, whetstone_results);
      write_config_rows(log, summary, whetstone_results);
    }
    write_result_check(log, whetstone_results.check_value, expected_check_values);
  }

  write_log_closing(log, report, date_text);
  fclose(log);
  fflush(console);
  sleep_ms(driver_settings.exit_pause_ms);
  return status;
}
