// The memory benchmark's run: calibration, single-thread measurements,
// multi-thread measurements and the results log around them.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "guishell/shell.h"
#include "memaccess/log.h"
#include "memaccess/memtest.h"
#include "memaccess/panels.h"
#include "platform/clock.h"
#include "platform/interrupt.h"
#include "platform/contention.h"
#include "platform/progress.h"
#include "platform/results_file.h"
#include "platform/workers.h"
#include "sysident/date_text.h"
#include "sysident/stopwatch.h"
#include "sysident/system_report.h"

namespace {
// Size s of the description, its elements and the first calibration window
// (elements / divisor).
constexpr DataSize data_size(int s, int32_t divisor) {
  const suite::SizeDescription& d = suite::kHopscanSizes[s];
  const int32_t elements = d.bytes / kBytesPerElement;
  return {d.label, d.bytes, elements, elements / divisor};
}
}  // namespace

const DataSize data_sizes[kSizeCount] = {
    data_size(0, 1),  data_size(1, 4),  data_size(2, 8),  data_size(3, 16),
    data_size(4, 16), data_size(5, 16), data_size(6, 32), data_size(7, 32),
};

// Indexed by kind, and kinds start at 1, so entry 0 is a blank filler. The two leading numbers are
// the random and read_write switches that choose the filling and the kernel.
const KindTexts kind_texts[kKindCount + 1] = {
    {0, 0, "", "", "", ""},
    {0, 0, " Ser RD", " Serial RD ", " Serial RD ", " Serial RD"},
    {0, 1, " Ser RW", " Serial RW ", " Serial WR ", " Serial RW"},
    {1, 0, " Ran RD", " Random RD ", " Random RD ", " Random RD"},
    {1, 1, " Ran RW", " Random RW ", " Random RW ", " Random RW"},
};

namespace {

// aligned_alloc expects a size that is a multiple of the alignment, so the request is rounded up:
// 6145 bytes become 385 × 16 = 6160.
void* allocate_aligned(size_t bytes) { return std::aligned_alloc(16, (bytes + 15) / 16 * 16); }

}  // namespace

// The allocate and release functions must be replaced as a pair, because release_array hands the
// array to release. A null errors stream means stderr.
MemorySettings memory_settings = {0.5, 500, kSizeCount, allocate_aligned, std::free, nullptr};
// Holds the window as calibrated, before measuring moves it. The calls member is filled in after
// the single-thread measurement and may shrink from one thread count to the next.
CalibrationRecord calibration_records[kKindCount + 1][kSizeCount];
ResultTables result_tables;
char display_lines[kDisplayLines + 1][kDisplayLineSize];
int display_line_count = 0;
int size_count = 0;
int diagnostics_flag = 0;
int results_exist = 0;
int run_in_progress = 0;
// Each worker writes the element of its own number, and run_threads reads them after the join, so
// no lock is needed.
double thread_seconds[kMaxThreads];
uint32_t thread_milliseconds[kMaxThreads];

namespace {

int32_t* index_array = nullptr;
ResultsFile results = {nullptr, kResultsFileName, -1, 0};
uint32_t common_tick_start = 0;  // tick clock at the common start of the workers

void run_kernel(int kind, const ThreadWork& work, int thread) {
  if (kind_texts[kind].read_write)
    kernel_rw(index_array, work.repeat, work.start, work.end);
  else
    kernel_rd(index_array, work.repeat, work.start, work.end, result_sink,
              kSinkStride * thread);
}

struct KernelTiming {
  int kind;
};

// Restarts program_stopwatch, so it must not run while a measurement is being timed. The kernel
// uses just start, end and repeat of the temporary record.
double time_kernel_call(void* context, int32_t repeat, int32_t start, int32_t end) {
  const ThreadWork call = {start, end, 0, end, repeat, 0, 0};
  timer_begin(program_stopwatch);
  run_kernel(static_cast<KernelTiming*>(context)->kind, call, 0);
  return timer_elapsed(program_stopwatch).seconds;
}

// The margin fills elements past n that the kernels can reach. A serial filling stores n in
// element n - 1, so even one thread loads element n, which a margin of 1 covers.
void fill_array(int kind, int s, int32_t margin) {
  const int32_t n = data_sizes[s].elements;
  if (kind_texts[kind].random)
    fill_random(index_array, n + margin, n);
  else
    fill_serial(index_array, n + margin);
}

void append_display_value(int line, double value) {
  char* text = display_lines[line];
  // Appends at the current end of the text, so the caller must have written the line's label
  // first. The remaining size bounds the write, and a full line is cut rather than overrun.
  const size_t used = std::strlen(text);
  std::snprintf(text + used, kDisplayLineSize - used, "%c%8.0f", '\t', value);
}

// The first argument counts elements, which are converted to bytes here. A time of zero gives a
// rate of 0 instead of a division by zero.
double megabytes_per_second(double bytes, double seconds) {
  return seconds > 0.0 ? bytes * kBytesPerElement / kBytesPerMegabyte / seconds : 0.0;
}

// Clearing the pointer makes a second call harmless, which matters when end_as_cancelled releases
// the array and then falls into end_for_write_failure.
void release_array() {
  if (index_array) memory_settings.release(index_array);
  index_array = nullptr;
}

// "PROGRAM: text" on standard error (the program's file name).
void error_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  message_line(memory_settings.errors ? memory_settings.errors : stderr,
               program_invocation_short_name, format, args);
  va_end(args);
}

// A failure that ends the program: a box (not in auto-run mode), and the
// line on standard error.
void report_failure(const char* box_text, const char* caption, const char* format, ...) {
  if (!auto_run) warning_message(box_text, caption);
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The finished text goes through "%s", so a percent sign inside it is not taken as a format.
  error_line("%s", line);
}

int open_results_log() { return results_file_open(results, kResultsFileName); }

// 1 when everything written so far reached the file.  Called after every
// writer.
int log_written() { return results_file_written(results); }

// 1 when the log was closed with everything written; else results.error.
int close_results_log() {
  if (!results_file_close(results)) return 0;
  // Reached after a successful close, so a log that could not be written gets no contention
  // record.
  contention_save(kResultsFileName);
  return 1;
}

// A write failed: the unwritten rest is dropped, the file cut back to its
// size before the run (earlier blocks stay byte for byte), the failure
// reported and the program ended.  Returns 0 for the driver to return.
int end_for_write_failure() {
  // Copied first, so the message below reports the write error whatever the discard leaves in
  // results.
  const int error = results.error;
  release_array();
  results_file_discard(results);
  report_failure("Cannot write results file", "ERROR WILL EXIT", "Cannot write %s: %s",
                 kResultsFileName, std::strerror(error));
  quit_flag = 1;
  return 0;
}

// The end of a cancelled run: the block cut off by three line ends.
int end_as_cancelled() {
  if (interrupt_requested()) error_line("interrupted");
  release_array();
  write_cancel_tail(results.file);
  if (!close_results_log()) return end_for_write_failure();
  quit_flag = 1;
  return 0;
}

// Escape or Ctrl-C: the run ends here, with the block cut off by three
// line ends.
int cancel_check() {
  // The result has the opposite sense to the test functions: 1 means that the run has been ended
  // here and the caller must return 0.
  if (!cancel_requested()) return 0;
  end_as_cancelled();
  return 1;
}

// Single-thread measurement of kind at size s on record 0, into row kind.
void measure_single(int kind, int s) {
  // Expects calibrate_window to have prepared this record. The loop makes at least one call, then
  // continues until the target time is reached. Escape is not looked at here, so the current size
  // is completed, while an interrupt leaves the loop after the current call.
  ThreadWork& work = thread_work[0];
  const int32_t n = data_sizes[s].elements;
  work.limit = n;
  work.calls = 0;
  const uint32_t t0 = tick_clock_ms();
  timer_begin(program_stopwatch);
  ElapsedTime elapsed;
  do {
    run_kernel(kind, work, 0);
    work.calls++;
    advance_window(work);
    elapsed = timer_elapsed(program_stopwatch);
  } while (elapsed.seconds < memory_settings.target_seconds && !interrupt_requested());
  const uint32_t ms = tick_clock_ms() - t0;
  if (timers_disagree(ms, elapsed.seconds)) diagnostics_flag = 1;
  calibration_records[kind][s].calls = work.calls;
  // Converting calls first makes the whole product a double. 2000 calls × 1000 sweeps × 1536
  // elements is 3,072,000,000, too large for int32_t.
  const double bytes = static_cast<double>(work.calls) * work.repeat * work.words_per_call;
  if (result_sink[0] == 0) result_sink[0] = 1;
  result_tables.tick_ms[kind][s] = ms;
  result_tables.mbps[kind][s] = megabytes_per_second(bytes, elapsed.seconds);
  result_tables.counter_ms[kind][s] = elapsed.seconds * 1000.0;
}

// Worker t (pinned as worker t): its calls (fewer after SIGINT or
// SIGTERM), then its own clock reading against the common start.
void access_worker(int thread, void* context) {
  const int kind = *static_cast<const int*>(context);
  ThreadWork& work = thread_work[thread];
  // An interrupted worker makes fewer calls than work.calls says, which is why run_threads
  // discards the results after an interrupt.
  for (int32_t c = 0; c < work.calls && !interrupt_requested(); c++) {
    run_kernel(kind, work, thread);
    advance_window(work);
  }
  // Reading the shared stopwatch directly would have several workers writing to one object at
  // once.
  Stopwatch own = program_stopwatch;  // the common start; its reading stays here
  thread_seconds[thread] = timer_elapsed(own).seconds;
  thread_milliseconds[thread] = tick_clock_ms() - common_tick_start;
}

// Measurement kind at size s with threads threads begins (in run order:
// the single-thread kinds by size, then each thread count's).
void note_progress(int kind, int s, int threads) {
  static int k = 0;
  if (kind == kSerialRd && s == 0 && threads == 1) k = 0;
  char what[96];
  std::snprintf(what, sizeof what, "%s, %.0f KB, %d thread%s", kind_texts[kind].row_label + 1,
                data_sizes[s].bytes / 1024.0, threads, threads == 1 ? "" : "s");
  progress_measurement(++k, what);
  progress_tick();
}

// The single-thread tests: rows and display lines 1 … 4.  0 when cancelled.
int single_thread_tests() {
  for (int kind = kSerialRd; kind <= kRandomRw; kind++) {
    display_line_count = kind;
    std::snprintf(display_lines[kind], kDisplayLineSize, "%s", kind_texts[kind].display_label);
    std::snprintf(result_tables.timing_labels[kind], kTimingLabelSize, "%s",
                  kind_texts[kind].timing_label);
    write_single_label(results.file, kind);
    if (!log_written()) return end_for_write_failure();
    contention_begin();
    for (int s = 0; s < size_count; s++) {
      note_progress(kind, s, 1);
      fill_array(kind, s, 1);
      result_sink[0] = 12345;
      calibrate_window(s, kind);
      const ThreadWork& work = thread_work[0];
      calibration_records[kind][s] = {work.words_per_call, work.start, work.end,
                                      work.step,           work.repeat, 0};
      measure_single(kind, s);
      if (interrupt_requested()) return end_as_cancelled();  // cut short: not logged
      append_display_value(kind, result_tables.mbps[kind][s]);
      write_single_value(results.file, result_tables.mbps[kind][s]);
      if (!log_written()) return end_for_write_failure();
      refresh_running_log();
      if (cancel_check()) return 0;
    }
    contention_end(kind_texts[kind].row_label + 1, 1, 1);
    write_single_end(results.file, kind);
    if (!log_written()) return end_for_write_failure();
    refresh_running_log();
    sleep_ms(memory_settings.pause_ms);
  }
  return 1;
}

// 2, 4, 6 and 8 threads: rows 5 … 84, display lines 5 … 20.  0 when
// cancelled.
int multi_thread_tests() {
  int row = 5;
  int line = 5;
  for (int c = 1; c < kThreadConfigCount; c++) {
    const int threads = kThreadConfigs[c];
    write_thread_heading(results.file, threads);
    if (!log_written()) return end_for_write_failure();
    for (int kind = kSerialRd; kind <= kRandomRw; kind++) {
      display_line_count = line;
      std::snprintf(display_lines[line], kDisplayLineSize, "%s", kind_texts[kind].display_label);
      for (int t = 0; t < threads; t++)
        std::snprintf(result_tables.timing_labels[row + t], kTimingLabelSize, "%s%d",
                      kind_texts[kind].row_label, t + 1);
      contention_begin();
      for (int s = 0; s < size_count; s++) {
        note_progress(kind, s, threads);
        fill_array(kind, s, kThreadFillMargin);
        result_sink[0] = 12345;
        result_sink[kSinkStride] = 23456;
        CalibrationRecord& record = calibration_records[kind][s];
        prepare_thread_work(record, data_sizes[s].elements, threads, thread_work);
        if (!run_threads(kind, s, threads, row, line)) return 0;
        record.calls = calls_for_next_threads(record.calls, kind, thread_seconds, threads,
                                              memory_settings.target_seconds);
      }
      contention_end(kind_texts[kind].row_label + 1, threads, threads);
      write_thread_rows(results.file, result_tables, kind, threads, row, size_count);
      if (!log_written()) return end_for_write_failure();
      refresh_running_log();
      sleep_ms(memory_settings.pause_ms);
      line++;
      row += threads;
    }
  }
  return 1;
}

}  // namespace

// Every thread gets the full call count, so total work grows with the threads. Windows are shifted
// per thread and may pass the last element, which the larger fill margin allows for.
// advance_window drops the shift when it wraps to [0, step).
void prepare_thread_work(const CalibrationRecord& record, int32_t elements, int threads,
                         ThreadWork* work) {
  for (int t = 0; t < threads; t++) {
    const int32_t shift = kThreadDisplacement * t;
    work[t] = {record.start + shift, record.end + shift, record.step, elements,
               record.repeat,        record.calls,       record.words_per_call};
  }
}

// Only RW kinds are reduced, and by one halving at a time. With a target of 0.5 s, times of 1.2 s
// and 1.0 s average 1.1 s, a ratio of 2.2, so 500 calls become 250. The result stays at least 1
// when calls was 1.
int32_t calls_for_next_threads(int32_t calls, int kind, const double* seconds, int threads,
                               double target_seconds) {
  if (!kind_texts[kind].read_write) return calls;
  double sum = 0.0;
  for (int t = 0; t < threads; t++) sum += seconds[t];
  if (!(sum / threads / target_seconds > 2.0)) return calls;
  return calls / 2 < 1 ? 1 : calls / 2;
}

// Returns how many leading entries of data_sizes to run. 128 MB gives 7, which stops at the 12 MB
// entry.
int sizes_for_memory(uint32_t phys_mb) {
  if (phys_mb >= 192) return 8;
  if (phys_mb >= 32) return 7;
  return 6;
}

int timers_disagree(uint32_t ms, double seconds) {
  const double tg = ms * 0.001;
  return tg / seconds < 0.9 || seconds / tg < 0.9;
}

// Rounds down to 1536 times a power of two, with 1536 as the minimum: 10000 words give q = 6, then
// 4, so 6144. Every element count in data_sizes has the same form, so such a window divides the
// area evenly and holds whole 512-element blocks. A q of 16384 or more passes through unchanged;
// 16384 is the entire largest area.
int32_t window_for_words(int32_t words) {
  int32_t q = words / 1536;
  int32_t c = 1;
  for (int i = 0; i < 14; i++) {
    if (q < 2 * c) {
      q = c;
      break;
    }
    c *= 2;
  }
  return q * 1536;
}

// Looks for a window whose single sweep takes about 1% of the target, by timing sweeps from
// element 0 that grow by first_step. limit and calls are left for the caller to set.
void calibrate_window_with(int s, ThreadWork& work, double target, CallTimer timer,
                           void* context) {
  const int32_t n = data_sizes[s].elements;
  const double call_target = 0.01 * target;
  double counter = 0.0;
  work.start = 0;
  work.repeat = 1;
  work.step = data_sizes[s].first_step;
  int found = 0;
  for (int32_t x = 0; x < n; x += work.step) {
    work.end = x + work.step;
    const double t = timer(context, 1, 0, work.end);
    counter += 1.0;
    if (t > call_target) {
      // Scales the step count down to the call target. At 384 KB with a 0.5 s target, five steps
      // of 6144 taking 0.008 s give 0.005 / 0.008 × 5 = 3.125, so 3 steps or 18432 words, which
      // window_for_words turns into 12288.
      const double f = (call_target / t) * counter;
      const int32_t calls = static_cast<int32_t>(f);
      work.words_per_call = calls > 0 ? work.step * calls : work.end;
      found = 1;
      break;
    }
  }
  if (found) {
    work.step = window_for_words(work.words_per_call);
    work.start = 0;
    work.end = work.step;
    work.words_per_call = work.step;
    work.repeat = 1;
    return;
  }
  // The whole area in no more than 1% of the target: repeat it in one call.
  work.start = 0;
  work.end = n;
  // A step of 0 makes advance_window leave the window over the whole area.
  work.step = 0;
  work.words_per_call = n;
  work.repeat = 10;
  for (int i = 0; i < 3; i++) {
    const double t = timer(context, work.repeat, 0, n);
    if (t > call_target) {
      // Sweeps that fit into 1% of the target: 100 sweeps in 0.012 s with a 0.5 s target give 41.
      work.repeat = static_cast<int32_t>((target / (t / work.repeat)) * 0.01);
      if (work.repeat < 1) work.repeat = 1;
      break;
    }
    work.repeat *= 10;
  }
  // Three untimed-out rounds leave repeat at 10000, which is cut to 1000 here.
  if (work.repeat > 1000) work.repeat = 1000;
}

void calibrate_window(int s, int kind) {
  KernelTiming timing = {kind};
  calibrate_window_with(s, thread_work[0], memory_settings.target_seconds, time_kernel_call,
                        &timing);
  thread_work[0].limit = data_sizes[s].elements;
}

int run_threads(int kind, int s, int threads, int first_row, int line) {
  // Threads start at normal priority, the default on Linux: nothing to set.
  WorkerGroup workers;
  StartFailure failure = {0, 0};
  // The workers get the address of the parameter kind, which stays valid because this function
  // joins them before it returns normally.
  if (!workers_start(workers, threads, access_worker, &kind, &failure)) {
    char text[64];
    std::snprintf(text, sizeof text, "Cannot start worker thread %d of %d", failure.worker,
                  threads);
    report_failure(text, "ERROR WILL EXIT", "cannot start worker thread %d of %d: %s",
                   failure.worker, threads, std::strerror(failure.error));
    end_as_cancelled();
    return 0;
  }
  // Waiting until all workers are ready keeps thread creation out of the measured time. Both
  // clocks must be started before the release, since the workers measure from them.
  workers_wait_ready(workers);
  // The measurement: from the gate opening to the last worker done.
  common_tick_start = tick_clock_ms();
  timer_begin(program_stopwatch);
  workers_release(workers);
  workers_wait_done(workers);
  // A worker that overran the wait is still sweeping the array: join every
  // one before its results are read and the array is refilled.
  workers_join(workers);
  if (interrupt_requested()) {
    end_as_cancelled();  // cut short: not logged
    return 0;
  }

  // The displayed total adds up each worker's own rate, taken over its own time since the common
  // start. It is not the combined data divided by the slowest worker's time.
  double total = 0.0;
  for (int t = 0; t < threads; t++) {
    const int row = first_row + t;
    const ThreadWork& work = thread_work[t];
    const double bytes = static_cast<double>(work.repeat) * work.calls * work.words_per_call;
    if (result_sink[kSinkStride * t] == 0) result_sink[kSinkStride * t] = 1;
    const double mbps = megabytes_per_second(bytes, thread_seconds[t]);
    result_tables.mbps[row][s] = mbps;
    result_tables.counter_ms[row][s] = thread_seconds[t] * 1000.0;
    result_tables.tick_ms[row][s] = thread_milliseconds[t];
    if (timers_disagree(thread_milliseconds[t], thread_seconds[t])) diagnostics_flag = 1;
    total += mbps;
  }
  append_display_value(line, total);
  refresh_running_log();
  return cancel_check() ? 0 : 1;
}

int memory_test_run() {
  if (!open_results_log()) {
    const int error = results.error;
    report_failure("Cannot open results file", "ERROR WILL EXIT", "Cannot open results file %s: %s",
                   kResultsFileName, std::strerror(error));
    quit_flag = 1;
    return 0;
  }
  char date_text[kDateTextSize];
  current_date_text(date_text);
  contention_run_start("hopscan", shell_program_name(), date_text);
  write_log_header(results.file, date_text);
  if (!log_written()) return end_for_write_failure();

  size_count = sizes_for_memory(static_cast<uint32_t>(system_report.phys_mb));
  if (size_count > memory_settings.max_sizes) size_count = memory_settings.max_sizes;
  const size_t bytes = static_cast<size_t>(data_sizes[size_count - 1].bytes) + kAllocationMargin;
  index_array = static_cast<int32_t*>(memory_settings.allocate(bytes));
  if (!index_array) {
    report_failure(" Cannot allocate memory", " ERROR WILL EXIT", "Cannot allocate memory");
    write_allocation_failure(results.file);
    if (!close_results_log()) return end_for_write_failure();
    quit_flag = 1;
    return 0;
  }
  results_exist = 1;
  progress_run_start(shell_program_name(), kThreadConfigCount * kKindCount * size_count);
  std::memset(&result_tables, 0, sizeof result_tables);
  std::memset(display_lines, 0, sizeof display_lines);
  display_line_count = 0;

  if (!single_thread_tests() || !multi_thread_tests()) return 0;

  identify_system();  // the closing lines show the machine after the run
  release_array();
  if (auto_run) dialog_remove(kRunningLogSlot);
  current_date_text(date_text);
  write_closing_lines(results.file, date_text, system_report, diagnostics_flag, result_tables,
                      size_count);
  if (!close_results_log()) return end_for_write_failure();
  run_in_progress = 0;
  if (!auto_run) show_test_panel();
  return 1;
}
