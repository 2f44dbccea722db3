// The bus speed test driver.  Runs on the GUI thread; workers exist only
// inside one test, each on its own buffer, result word and accumulator.
#include "streamread/driver.h"

#include <atomic>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "guishell/shell.h"
#include "platform/clock.h"
#include "platform/contention.h"
#include "platform/interrupt.h"
#include "platform/progress.h"
#include "platform/results_file.h"
#include "platform/workers.h"
#include "streamread/report.h"
#include "sysident/system_report.h"


BusSettings default_bus_settings() {
  BusSettings s = {};
  s.min_time = 0.05;
  s.repeat_count = 10;
  s.size_count = kSizeCount;
  s.set_count = kSetCount;
  std::snprintf(s.log_path, sizeof s.log_path, "%s", suite::strider.results_file);
  s.detail_times = 0;
  s.end_pause_ms = 1000;
  s.wait_limit_ms = kWaitLimitMs;
  s.after_fill = nullptr;
  return s;
}

BusSettings bus_settings = default_bus_settings();
BusRunState bus_run = {0, 0, 0, 6, {}, {}, {}, {}, {}, {}, -2, {}, " ", {}};
ThreadWork thread_work[kMaxThreads];
alignas(64) BusWord result_words[kMaxThreads * kResultStride];

namespace {

// Bytes reserved for each accumulator: two cache lines, so no two threads'
// accumulators share a line or an adjacent-line prefetch pair.
constexpr size_t kAccumulatorSpacing = 128;

// The start of the current test on program_stopwatch.  Atomic because a
// worker whose start wait ran out reads it without the semaphore's order.
std::atomic<int64_t> test_start_count{0};

// The workers of the test that runs, while it runs.  Their stop flag is
// set when the test is given up (a worker could not be started, or Ctrl-C
// or SIGTERM arrived, which the driver sees while it waits): the workers
// skip or cut short their calls.  Only the driver's thread reads the
// interrupt flag itself.
const WorkerGroup* running_workers = nullptr;
thread_local int on_driver_thread = 0;

int stop_requested() {
  return (running_workers && workers_stopping(*running_workers)) ||
         (on_driver_thread && interrupt_requested());
}

// How often the driver looks at the interrupt flag while workers run.
constexpr int kInterruptLookMs = 50;

void read_worker(int thread, void*) {
  for (int r = 0; r < bus_settings.repeat_count && !workers_stopping(*running_workers); ++r)
    run_read_test(bus_run.mode, thread);
  // Its own copy of the started stopwatch: a reading writes into the watch.
  Stopwatch& watch = thread_work[thread].watch;
  watch.start_count = test_start_count.load(std::memory_order_acquire);
  bus_run.thread_seconds[thread] = timer_elapsed(watch).seconds;
}

// One test: threads workers run the current mode together; their seconds
// land in thread_seconds.  Every worker is joined before this returns,
// also one that overran the wait bound, so no buffer is freed or reused
// while a worker still reads it.  Returns 0 when worker number (1-based)
// *failed could not be started; the others were then released at once to
// do nothing and joined.
int run_workers(int threads, int* failed) {
  // New threads start at normal priority on Linux: nothing to set.
  WorkerGroup workers;
  workers.wait_limit_ms = bus_settings.wait_limit_ms;
  running_workers = &workers;
  StartFailure failure = {0, 0};
  if (!workers_start(workers, threads, read_worker, nullptr, &failure)) {
    running_workers = nullptr;
    *failed = failure.worker;
    return 0;
  }
  // The measurement: from the gate opening to the last worker done.
  timer_begin(program_stopwatch);
  test_start_count.store(program_stopwatch.start_count, std::memory_order_release);
  workers_release(workers);
  workers_wait_done(workers, kInterruptLookMs);  // an interrupt stops the workers
  workers_join(workers);
  running_workers = nullptr;
  return 1;
}

// Ends the results file: flushed and closed, or taken back to its size
// before the run when that failed (0, with log->error set).
int close_log(ResultsFile* log) {
  if (!results_file_close(*log)) return 0;
  contention_save(log->path);
  return 1;
}

void report_write_failure(const ResultsFile& log) {
  warning_message("Cannot write log file", bus_settings.log_path);
  error_message("Cannot write %s: %s", bus_settings.log_path, std::strerror(log.error));
}

void free_buffers() {
  for (int k = kMaxThreads - 1; k >= 0; --k) {
    std::free(thread_work[k].accumulator);
    thread_work[k].accumulator = nullptr;
  }
  for (int k = kMaxThreads - 1; k >= 0; --k) {
    std::free(thread_work[k].buffer);
    thread_work[k].buffer = nullptr;
  }
}

void* aligned_block(size_t alignment, size_t bytes) {
  void* p = nullptr;
  return posix_memalign(&p, alignment, bytes) == 0 ? p : nullptr;
}

// Eight buffers of bytes each, then eight accumulators; 0 (with nothing
// left allocated) when one allocation fails.
int allocate_buffers(size_t bytes) {
  for (int k = 0; k < kMaxThreads; ++k) {
    thread_work[k].buffer = static_cast<BusWord*>(aligned_block(16, bytes));
    if (!thread_work[k].buffer) {
      free_buffers();
      return 0;
    }
  }
  // Each accumulator on cache lines of its own: a worker loads and stores
  // it once per pass, and neighbours in one line would make the threads
  // fight over it (at 6 KB a pass takes a fraction of a microsecond).
  for (int k = 0; k < kMaxThreads; ++k) {
    thread_work[k].accumulator = static_cast<Sse2Accumulator*>(
        aligned_block(k == 0 ? 1024 : kAccumulatorSpacing, kAccumulatorSpacing));
    if (!thread_work[k].accumulator) {
      free_buffers();
      return 0;
    }
  }
  return 1;
}

void fill_buffers(intptr_t words) {
  for (int k = 0; k < kMaxThreads; ++k) {
    BusWord* buffer = thread_work[k].buffer;
    for (intptr_t i = 0; i < words; ++i) buffer[i] = data_pattern;
    for (uint32_t& lane : thread_work[k].accumulator->lanes) lane = sse2_pattern;
    result_words[kResultStride * k] = data_pattern;
  }
  if (bus_settings.after_fill) {
    BusWord* buffers[kMaxThreads];
    for (int k = 0; k < kMaxThreads; ++k) buffers[k] = thread_work[k].buffer;
    bus_settings.after_fill(buffers, words);
  }
}

// 0 when an interrupt stopped it.
int calibrate_all() {
  on_driver_thread = 1;
  progress_calibration();
  for (int j = 0; j < bus_settings.size_count; ++j) {
    bus_run.words = bus_run.size_words[j];
    for (int m = 0; m < bus_run.mode_count; ++m) {
      bus_run.mode = m;
      bus_run.passes = 1;
      run_read_test(m, 0);
      for (int call = 0; call < 10 && !interrupt_requested(); ++call) {
        timer_begin(program_stopwatch);
        run_read_test(m, 0);
        double t = timer_elapsed(program_stopwatch).seconds;
        if (calibrate_passes(t, bus_settings.min_time, &bus_run.passes)) break;
        progress_tick();
      }
      if (interrupt_requested()) {
        on_driver_thread = 0;
        return 0;
      }
      bus_run.passes_table[j][m] = bus_run.passes;
    }
  }
  on_driver_thread = 0;
  return 1;
}

// What ended a set early.
enum SetEnd { kSetDone, kSetWriteFailed, kSetThreadFailed, kSetInterrupted };

SetEnd measure_set(int set, ResultsFile* log) {
  const int threads = thread_counts[set - 1];
  bus_run.panel_state = set;
  write_set_heading(log->file, set, threads);
  if (!results_file_written(*log)) return kSetWriteFailed;
  contention_begin();
  for (int j = 0; j < bus_settings.size_count; ++j) {
    bus_run.words = bus_run.size_words[j];
    bus_run.rows_done[set - 1] = j + 1;
    for (int m = 0; m < bus_run.mode_count; ++m) {
      char what[64];
      std::snprintf(what, sizeof what, "%s, %d KB, %d thread%s", read_modes[m].label,
                    static_cast<int>(size_bytes(j) / 1024), threads, threads == 1 ? "" : "s");
      progress_measurement(((set - 1) * bus_settings.size_count + j) * bus_run.mode_count + m + 1, what);
      progress_tick();
      show_test_panel();
      bus_run.passes = bus_run.passes_table[j][m];
      bus_run.mode = m;
      int failed = 0;
      if (!run_workers(threads, &failed)) {
        error_message("thread %d of %d could not be started; the run ends here", failed, threads);
        return kSetThreadFailed;
      }
      // An interrupted test measured nothing: its row is not written.
      if (interrupt_requested()) return kSetInterrupted;
      show_test_panel();
      double slowest = 0;
      for (int k = 0; k < threads; ++k)
        if (bus_run.thread_seconds[k] > slowest) slowest = bus_run.thread_seconds[k];
      bus_run.mbps_table[set][j][m] =
          test_mbps(bus_run.size_mb[j], read_modes[m].increment, bus_settings.repeat_count,
                    bus_run.passes, threads, slowest);
      for (int k = 0; k < threads; ++k)
        bus_run.thread_ms_table[k][j][m] = static_cast<int>(bus_run.thread_seconds[k] * 1000);
    }
    write_size_row(log->file, size_bytes(j), bus_run.mbps_table[set][j]);
    if (!results_file_written(*log)) return kSetWriteFailed;
    show_test_panel();
  }
  contention_end(nullptr, threads, threads);
  return kSetDone;
}

}  // namespace

intptr_t passes_between_checks(intptr_t words) {
  return words >= kWordsBetweenChecks ? 1 : kWordsBetweenChecks / (words > 0 ? words : 1);
}

void run_read_test(int mode, int thread) {
  ThreadWork& work = thread_work[thread];
  // The passes go in pieces of about kWordsBetweenChecks words, with a
  // look at the stop flags after each, so that even a call of a billion
  // passes ends soon after Ctrl-C or SIGTERM.
  const intptr_t piece = passes_between_checks(bus_run.words);
  intptr_t left = bus_run.passes;
  if (mode != kSse2Mode) {
    BusWord* result = &result_words[kResultStride * thread];
    while (left > 0) {
      const intptr_t now = left < piece ? left : piece;
      read_modes[mode].kernel(work.buffer, bus_run.words, now, result);
      left -= now;
      if (left > 0 && stop_requested()) return;
    }
    return;
  }
  work.sse2_blocks = bus_run.words * word_bytes / kSse2BlockBytes;
  while (left > 0) {
    const intptr_t now = left < piece ? left : piece;
    for (intptr_t p = 0; p < now; ++p) read_sse2(work.buffer, work.sse2_blocks, work.accumulator);
    left -= now;
    if (left > 0 && stop_requested()) return;
  }
}

int calibrate_passes(double t, double min_time, intptr_t* passes) {
  double scaled;
  int done;
  if (t > min_time) return 1;
  if (t < 0.01 * min_time) {
    scaled = static_cast<double>(*passes) * 100;
    done = 0;
  } else {
    // trunc(min_time / t) is 1 or 2 here when t is over half of min_time.
    scaled = static_cast<double>(*passes) * static_cast<double>(static_cast<intptr_t>(min_time / t));
    done = t > 0.5 * min_time;
  }
  *passes = scaled > static_cast<double>(kMaxPasses) ? kMaxPasses : static_cast<intptr_t>(scaled);
  return done;
}

int limit_size_count(int size_count, int32_t phys_mb) {
  if (phys_mb < 500 && size_count > 6) return 6;
  if (phys_mb < 1500 && size_count > 7) return 7;
  return size_count;
}

int test_mbps(double size_mb, double increment, int repeat_count, intptr_t passes,
              int threads, double seconds) {
  if (!(seconds > 0)) return 0;
  double mbps = size_mb / increment * repeat_count * static_cast<double>(passes) * threads /
                seconds;
  return mbps >= INT_MAX ? INT_MAX : static_cast<int>(mbps);
}

int check_read_results(const BusWord* results, int threads,
                       const Sse2Accumulator* const* accumulators, int check_sse2,
                       char messages[][kCheckMessageSize]) {
  int count = 0;
  for (int i = 1; i <= threads; ++i) {
    BusWord found = results[kResultStride * (i - 1)];
    if (found == data_pattern) continue;
    std::snprintf(messages[count++], kCheckMessageSize,
                  "Wrong result Expected 0x%16.16" PRIx64 " Was 0x%16.16" PRIx64 " thread %d",
                  static_cast<uint64_t>(data_pattern), static_cast<uint64_t>(found), i);
  }
  if (check_sse2) {
    uint32_t total = 0xffffffffu;
    for (int k = 0; k < kMaxThreads; ++k)
      for (uint32_t lane : accumulators[k]->lanes) total &= lane;
    if (total != sse2_pattern)
      std::snprintf(messages[count++], kCheckMessageSize,
                    "Wrong total SSE2 Expected 0x%8.8" PRIx32 " Was 0x%8.8" PRIx32, sse2_pattern,
                    total);
  }
  return count;
}

int run_bus_test() {
  current_date_text(bus_run.time_stamp);
  ResultsFile log;
  if (!results_file_open(log, bus_settings.log_path)) {
    const int open_errno = log.error;
    warning_message("Cannot open log file", bus_settings.log_path);
    error_message("Cannot open %s: %s", bus_settings.log_path, std::strerror(open_errno));
    return 0;
  }
  contention_run_start("strider", shell_program_name(), bus_run.time_stamp);
  write_log_header(log.file, bus_run.time_stamp);
  if (!results_file_written(log)) {
    close_log(&log);
    report_write_failure(log);
    return 0;
  }

  std::memset(bus_run.passes_table, 0, sizeof bus_run.passes_table);
  std::memset(bus_run.mbps_table, 0, sizeof bus_run.mbps_table);
  std::memset(bus_run.thread_seconds, 0, sizeof bus_run.thread_seconds);
  std::memset(bus_run.thread_ms_table, 0, sizeof bus_run.thread_ms_table);
  std::memset(bus_run.rows_done, 0, sizeof bus_run.rows_done);

  bus_settings.size_count = limit_size_count(bus_settings.size_count, system_report.phys_mb);
  bus_run.status_line = " ------ Test Running ------";
  for (int j = 0; j < bus_settings.size_count; ++j) {
    bus_run.size_words[j] = size_bytes(j) / word_bytes;
    bus_run.size_mb[j] = size_bytes(j) / 1000000.0;
  }

  const int largest = bus_settings.size_count - 1;
  if (!allocate_buffers(static_cast<size_t>(size_bytes(largest)))) {
    if (!auto_run) warning_message("Cannot allocate memory", "ERROR WILL EXIT");
    quit_flag = 1;
    if (!close_log(&log)) report_write_failure(log);
    return 0;
  }
  fill_buffers(bus_run.size_words[largest]);

  bus_run.panel_state = 0;
  show_test_panel();
  bus_run.mode_count = system_report.has_sse2 ? kModeCount : kModeCount - 1;
  progress_run_start(shell_program_name(),
                     bus_settings.set_count * bus_settings.size_count * bus_run.mode_count);

  SetEnd end = calibrate_all() ? kSetDone : kSetInterrupted;
  if (end == kSetDone) show_test_panel();
  for (int set = 1; set <= bus_settings.set_count && end == kSetDone; ++set)
    end = measure_set(set, &log);

  if (end != kSetDone) {
    // Stopped: the rows written so far stay, flushed, as a block without
    // its end (a write failure takes the file back instead).
    bus_run.mode = 0;
    bus_run.words = 0;
    free_buffers();
    const int closed = close_log(&log);
    if (end == kSetWriteFailed || !closed) report_write_failure(log);
    quit_flag = 1;
    return 0;
  }

  const Sse2Accumulator* accumulators[kMaxThreads];
  for (int k = 0; k < kMaxThreads; ++k) accumulators[k] = thread_work[k].accumulator;
  char messages[kMaxCheckMessages][kCheckMessageSize];
  int found = check_read_results(result_words, thread_counts[bus_settings.set_count - 1],
                                 accumulators, system_report.has_sse2, messages);
  for (int i = 0; i < found; ++i) {
    warning_message(messages[i], "DATA ERROR");
    write_check_message(log.file, messages[i]);
  }

  bus_run.status_line = " ------ Test Finished ------";
  show_test_panel();
  write_log_end(log.file, bus_run, bus_settings, system_report);
  if (!close_log(&log)) {
    bus_run.mode = 0;
    bus_run.words = 0;
    free_buffers();
    report_write_failure(log);
    quit_flag = 1;
    return 0;
  }
  if (found > 0) exit_status = kExitDataError;

  bus_run.mode = 0;
  bus_run.words = 0;
  sleep_ms(bus_settings.end_pause_ms);
  free_buffers();
  show_test_panel();
  return 1;
}
