// The contention sampler: reads /proc, keeps one run's records and appends
// them to contention.jsonl beside the results file (see contention.h).
// Samples are taken on the driver's thread outside every timed interval.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <ctime>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/contention.h"
#include "platform/interrupt.h"
#include "platform/progress.h"
#include "platform/results_file.h"
#include "platform/threads.h"

ContentionSettings contention_settings = {1, 100, 1, nullptr};

namespace {

constexpr int kMaxRecords = 64;

struct Record {
  char test[32];
  int has_test;
  int threads;
  ContentionFigures figures;
};

struct RunState {
  char program[16];
  char label[64];
  char start[32];
  long pid;
  int count;
  Record records[kMaxRecords];
  ContentionSample begin;
  int begun;
  int allowed[kContentionMaxCpus];  // the processors this process may use
  int allowed_count;
};
RunState run_state = {};

// The file's text into buf (NUL-terminated, cut at size - 1); 1 or 0.
int read_text(const char* path, char* buf, size_t size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t n = 0;
  while (n + 1 < size) {
    const ssize_t k = read(fd, buf + n, size - 1 - n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    n += static_cast<size_t>(k);
  }
  close(fd);
  buf[n] = '\0';
  return n > 0;
}

double monotonic_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// 100 dependent adds per iteration; the loop counter runs beside them.
void dependent_adds(uintptr_t iterations) {
  uintptr_t chain = 0;
  asm volatile(
      "1:\n"
      ".rept 100\n"
      "add $1, %0\n"
      ".endr\n"
      "dec %1\n"
      "jnz 1b\n"
      : "+r"(chain), "+r"(iterations)
      :
      : "cc");
}

void error_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void error_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  message_line(contention_settings.warnings ? contention_settings.warnings : stderr,
               run_state.label, format, args);
  va_end(args);
}

// CPU ticks of every process but this one, by process id.
void other_process_ticks(std::unordered_map<long, uint64_t>* ticks) {
  ticks->clear();
  DIR* proc = opendir("/proc");
  if (!proc) return;
  const long self = static_cast<long>(getpid());
  char path[64], text[1024];
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (!end || *end || pid <= 0 || pid == self) continue;
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    uint64_t t = 0;
    if (read_text(path, text, sizeof text) && parse_self_stat(text, &t)) (*ticks)[pid] = t;
  }
  closedir(proc);
}

// The process's processors as they were before pinning: a pinned main
// thread's own mask is one processor, and busy time counted on it alone
// would leave the workers' time as negative "others".
void read_allowed_cpus() {
  run_state.allowed_count = 0;
  static int cpus[CPU_SETSIZE];
  const int count = process_cpu_list(cpus, CPU_SETSIZE);
  for (int i = 0; i < count; ++i)
    if (cpus[i] < kContentionMaxCpus) run_state.allowed[run_state.allowed_count++] = cpus[i];
}

// Looks at the machine for window_ms and warns when it is busy.
void warn_when_busy(int window_ms) {
  std::unordered_map<long, uint64_t> before, after;
  ContentionSample a, b;
  other_process_ticks(&before);
  if (!contention_sample(&a, 0)) return;
  sleep_ms(static_cast<uint32_t>(window_ms));
  if (!contention_sample(&b, 0)) return;
  other_process_ticks(&after);
  const ContentionFigures f =
      contention_between(a, b, 8, run_state.allowed, run_state.allowed_count, run_state.allowed,
                         run_state.allowed_count, sysconf(_SC_CLK_TCK));
  if (!machine_busy(f, 8, kContentionDefaults)) return;
  int processes = 0;
  for (const auto& [pid, t] : after) {
    auto was = before.find(pid);
    if (was != before.end() && t > was->second) ++processes;
  }
  char line[160];
  format_busy_warning(processes, f.others_cpus, line, sizeof line);
  error_line("%s", line);
}

}  // namespace

// Many short trials: the best is one no interrupt or host preemption
// touched, so the reading is steady on a quiet core.
double core_clock_mhz(uintptr_t iterations, int trials) {
  double best = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const double start = monotonic_seconds();
    dependent_adds(iterations);
    const double seconds = monotonic_seconds() - start;
    const double mhz = seconds > 0 ? static_cast<double>(iterations) * 100.0 / seconds * 1e-6 : 0;
    if (mhz > best) best = mhz;
  }
  return best;
}

int contention_sample(ContentionSample* out, int measure_clock) {
  static char text[65536];  // /proc/stat with its interrupt lines; driver thread only
  std::memset(out, 0, sizeof *out);
  out->mhz = measure_clock ? core_clock_mhz() : 0;
  out->seconds = monotonic_seconds();
  if (!read_text("/proc/stat", text, sizeof text) || !parse_proc_stat(text, &out->stat)) return 0;
  if (!read_text("/proc/self/stat", text, sizeof text) || !parse_self_stat(text, &out->own_ticks))
    return 0;
  out->pressure_us = read_text("/proc/pressure/cpu", text, sizeof text) ? parse_cpu_pressure(text) : -1;
  return 1;
}

void contention_run_start(const char* program, const char* label, const char* date_text) {
  std::snprintf(run_state.program, sizeof run_state.program, "%s", program);
  std::snprintf(run_state.label, sizeof run_state.label, "%s", label);
  if (!iso_from_date_text(date_text, run_state.start, sizeof run_state.start))
    run_state.start[0] = '\0';
  run_state.pid = static_cast<long>(getpid());
  run_state.count = 0;
  run_state.begun = 0;
  if (!contention_settings.enabled) return;
  read_allowed_cpus();
  if (contention_settings.busy_window_ms > 0) warn_when_busy(contention_settings.busy_window_ms);
}

void contention_begin() {
  run_state.begun = contention_settings.enabled &&
                    contention_sample(&run_state.begin, contention_settings.measure_clock);
}

void contention_end(const char* test, int threads, int used) {
  if (!run_state.begun || run_state.count >= kMaxRecords) return;
  run_state.begun = 0;
  ContentionSample end;
  if (!contention_sample(&end, contention_settings.measure_clock)) return;
  // Steal on the processors the threads could run on: the pinned ones, or
  // the process's allowed set.
  int pinned[kContentionMaxCpus];
  int pinned_count = 0;
  const PinPlan& plan = pin_plan();
  if (plan.mode != kPinNone) {
    for (int t = 0; t < used && t < plan.worker_count; ++t) pinned[pinned_count++] = plan.cpu[t];
    if (pinned_count < used) pinned[pinned_count++] = plan.main_cpu;
  }
  Record& r = run_state.records[run_state.count++];
  r.has_test = test != nullptr;
  std::snprintf(r.test, sizeof r.test, "%s", test ? test : "");
  r.threads = threads;
  r.figures = contention_between(run_state.begin, end, used, run_state.allowed,
                                 run_state.allowed_count, pinned_count ? pinned : run_state.allowed,
                                 pinned_count ? pinned_count : run_state.allowed_count,
                                 sysconf(_SC_CLK_TCK));
}

void contention_path_beside(const char* results_path, char* out, size_t size) {
  const char* slash = std::strrchr(results_path, '/');
  if (!slash)
    std::snprintf(out, size, "%s", kContentionFileName);
  else
    std::snprintf(out, size, "%.*s/%s", static_cast<int>(slash - results_path), results_path,
                  kContentionFileName);
}

// The stop line of a run a signal stopped into line; its length, 0 when
// the run was not stopped.
size_t stop_line(const ContentionKey& key, char* line, size_t size) {
  const int sig = interrupt_signal_number();
  if (sig == 0 || run_state.start[0] == '\0') return 0;
  const time_t at = static_cast<time_t>(interrupt_time());
  tm local;
  char when[32] = "";
  if (localtime_r(&at, &local)) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
  char reached[192];
  progress_reached(reached, sizeof reached);
  return format_stop_line(key, sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : "signal", when,
                          reached, line, size);
}

int contention_save(const char* results_path) {
  const int stopped = interrupt_signal_number() != 0 && run_state.start[0] != '\0';
  if (run_state.count == 0 && !stopped) return 1;
  char path[4200];
  contention_path_beside(results_path, path, sizeof path);
  const char* slash = std::strrchr(results_path, '/');
  const char* file = slash ? slash + 1 : results_path;
  ResultsFile side;
  if (!results_file_open(side, path)) {
    error_line("Cannot write %s: %s", path, std::strerror(side.error));
    return 0;
  }
  char line[2048];
  for (int i = 0; i < run_state.count; ++i) {
    const Record& r = run_state.records[i];
    const ContentionKey key = {run_state.program, SUITE_BITS, file, run_state.start, run_state.pid,
                               r.has_test ? r.test : nullptr, r.threads};
    const size_t n = format_contention_line(key, r.figures, line, sizeof line);
    if (n) std::fwrite(line, 1, n, side.file);
  }
  const ContentionKey run_key = {run_state.program, SUITE_BITS, file, run_state.start, run_state.pid,
                                 nullptr, 0};
  if (const size_t n = stop_line(run_key, line, sizeof line)) std::fwrite(line, 1, n, side.file);
  if (!results_file_close(side)) {
    error_line("Cannot write %s: %s", path, std::strerror(side.error));
    return 0;
  }
  return 1;
}
