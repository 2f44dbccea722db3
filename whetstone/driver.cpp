// Calibration, thread driver and main routine of the Whetstone program.
#include "whetstone/driver.h"

#include <cstdarg>
#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/contention.h"
#include "platform/interrupt.h"
#include "platform/progress.h"
#include "platform/results_file.h"
#include "platform/workers.h"
#include "platform/version.h"
#include "sysident/date_text.h"
#include "whetstone/recipe.h"
#include "whetstone/report.h"

DriverSettings driver_settings = {20.0f, 1000, console_read_key, nullptr, "whetstone", nullptr};

namespace {

// Worker k + 1 (pinned as worker k) runs the current loop as thread k + 1.
void loop_worker(int k, void*) { run_loop(k + 1); }

// "PROGRAM: text" on the error stream.
void error_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  message_line(driver_settings.errors ? driver_settings.errors : stderr,
               driver_settings.program_name, format, args);
  va_end(args);
}

// A write failed: the unwritten rest is dropped, the file cut back to its
// size before the run (earlier blocks stay byte for byte), and the failure
// reported.  Returns the exit status.
int write_failed(ResultsFile& log, FILE* console) {
  const int error = log.error;
  results_file_discard(log);
  std::fprintf(console, " Cannot write results file \n\n");
  std::fprintf(console, " Press any key\n");
  std::fflush(console);
  error_line("Cannot write %s: %s", log.path, std::strerror(error));
  driver_settings.read_key();
  return kExitFailed;
}

// A run that stops early (interrupt, a worker that cannot start): the rows
// of the finished configurations stay, flushed, and the block ends there.
int stop_run(ResultsFile& log, FILE* console, int status) {
  std::fflush(console);
  if (!results_file_close(log)) return write_failed(log, console);
  contention_save(log.path);
  return status;
}

int interrupted(ResultsFile& log, FILE* console) {
  error_line("interrupted");
  return stop_run(log, console, interrupt_exit_status());
}

}  // namespace

void print_whetstone_usage(FILE* out, const char* program_name) {
  std::fprintf(out,
               "Usage: %s [-h | --help | --version]\n"
               "Runs the eight Whetstone loops in single precision with 1, 2, 4, 6 and 8\n"
               "worker threads, each thread count calibrated to about 20 seconds of loops\n"
               "per thread, prints the speeds and appends one block to Whets.txt in the\n"
               "current directory.\n"
               "  -h, --help  print this text and exit\n"
               "  --version   print the program's version and exit\n"
               "SUITE_PIN=cores or spread in the environment pins the worker threads to\n"
               "CPUs (none or unset: no pinning).\n"
               "Exit status: 0 completed, 1 results file cannot be opened or written or a\n"
               "thread cannot be started, 2 usage error, unusable SUITE_PIN or no SSE,\n"
               "130 or 143 interrupted by SIGINT or SIGTERM.\n",
               program_name);
}

int answer_arguments(int argc, char** argv, const char* program_name, FILE* out, FILE* err) {
  if (argc <= 1) return -1;
  if (version_requested(argc, argv)) {
    print_version(out, program_name, SUITE_BITS);
    return kExitCompleted;
  }
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      print_whetstone_usage(out, program_name);
      return kExitCompleted;
    }
  }
  std::fprintf(err, "%s: unknown argument '%s'\n", program_name, argv[1]);
  print_whetstone_usage(err, program_name);
  return kExitUsage;
}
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
    progress_tick();
    total = attempt(settings, context);
    if (interrupt_requested()) return;  // the attempt was cut short: the run ends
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

int run_loop_in_workers(int32_t loop, int32_t threads, StartFailure* failure) {
  whetstone_settings.current_loop = loop;  // written before the workers start
  // Threads start at normal priority, the default on Linux: nothing to set.
  WorkerGroup workers;
  if (!workers_start(workers, threads, loop_worker, nullptr, failure)) return 0;
  // The measurement: from the gate opening to the last worker done.
  workers_release(workers);
  workers_wait_done(workers);
  workers_join(workers);
  return 1;
}

int whetstone_program(const SystemReport& report, const char* log_path) {
  FILE* console = driver_settings.console ? driver_settings.console : stdout;
  print_title_block(console, kBuildDescription);

  char date_text[kDateTextSize];
  current_date_text(date_text);

  ResultsFile log;
  if (!results_file_open(log, log_path)) {
    const int error = log.error;
    fprintf(console, " Cannot open results file \n\n");
    fprintf(console, " Press any key\n");
    fflush(console);
    error_line("Cannot open results file %s: %s", log_path, std::strerror(error));
    driver_settings.read_key();
    return kExitFailed;
  }
  contention_run_start("whetstone", driver_settings.program_name, date_text);
  write_log_header(log.file, date_text, kBuildDescription);
  if (!results_file_written(log)) return write_failed(log, console);

  int status = kExitCompleted;
  if (!report.has_sse) {
    write_sse_missing(log.file);
    if (!results_file_written(log)) return write_failed(log, console);
    write_sse_missing(console);
    fprintf(console, " Press any key\n");
    fflush(console);
    driver_settings.read_key();
    status = kExitNoSse;
  } else {
    write_log_headings(log.file);
    if (!results_file_written(log)) return write_failed(log, console);
    fprintf(console, "Calibrate\n");
    progress_run_start(driver_settings.program_name, kThreadConfigCount * kLoopCount);
    whetstone_settings.passes = 1;
    whetstone_settings.recording_mode = kRecordCheckValues;
    calibrate(whetstone_settings, driver_settings.target_seconds, run_calibration_attempt,
              nullptr, console);
    if (interrupt_requested()) return interrupted(log, console);
    whetstone_settings.recording_mode = kRecordSpeeds;
    print_loop_heading(console, whetstone_settings.passes, kBuildDescription);
    fflush(console);  // the heading shows while the first loop runs

    for (int c = 0; c < kThreadConfigCount; c++) {
      const int32_t threads = kThreadConfigs[c];
      contention_begin();
      for (int32_t loop = 1; loop <= kLoopCount; loop++) {
        char what[64];
        std::snprintf(what, sizeof what, "loop %d, %d thread%s", static_cast<int>(loop),
                      static_cast<int>(threads), threads == 1 ? "" : "s");
        progress_measurement(c * kLoopCount + loop, what);
        progress_tick();
        StartFailure failure = {0, 0};
        if (!run_loop_in_workers(loop, threads, &failure)) {
          error_line("cannot start worker thread %d of %d: %s", failure.worker, threads,
                     std::strerror(failure.error));
          return stop_run(log, console, kExitFailed);
        }
        if (interrupt_requested()) return interrupted(log, console);
        print_thread_lines(console, whetstone_results, loop, threads);
        fflush(console);
      }
      contention_end(nullptr, threads, threads);
      current_date_text(date_text);
      const float total = config_total_seconds(whetstone_results, threads);
      const ConfigSummary summary =
          summarise_config(whetstone_results, threads, whetstone_settings.passes, total);
      print_config_summary(console, summary, whetstone_results);
      write_config_rows(log.file, summary, whetstone_results);
      if (!results_file_written(log)) return write_failed(log, console);  // each finished table kept
    }
    write_result_check(log.file, whetstone_results.check_value, expected_check_values);
    if (!results_file_written(log)) return write_failed(log, console);
  }

  write_log_closing(log.file, report, date_text);
  if (!results_file_close(log)) return write_failed(log, console);
  contention_save(log.path);
  fflush(console);
  sleep_ms(driver_settings.exit_pause_ms);
  return status;
}
