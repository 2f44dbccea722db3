// How quiet the machine was while a program measured: samples of
// /proc/stat, /proc/self/stat and /proc/pressure/cpu taken just before a
// measurement's workers start and just after they are joined, the figures
// between two samples, the rule that marks a measurement as disturbed, and
// the line kept for it in contention.jsonl beside the results file.
//
// The arithmetic (parsing, figures, marking, the JSON line, the warning
// text) is pure; contention_sampler.cpp reads the files and keeps a run's
// records.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int kContentionMaxCpus = 256;
constexpr const char* kContentionFileName = "contention.jsonl";

// One reading of /proc/stat, in clock ticks (USER_HZ).
struct ProcStat {
  int cpus;                 // cpuN lines
  uint64_t busy;            // all processors: user + nice + system + irq + softirq
  uint64_t steal;           // all processors
  uint64_t cpu_busy[kContentionMaxCpus];   // per processor (cpuN), 0 past cpus
  uint64_t cpu_steal[kContentionMaxCpus];
  int procs_running;        // runnable tasks at the reading, the reader included
};

// 1 when text held the aggregate "cpu" line.
int parse_proc_stat(const char* text, ProcStat* out);
// utime + stime of /proc/self/stat (fields 14 and 15, after the command
// name in parentheses, which may hold blanks and parentheses); 1 or 0.
int parse_self_stat(const char* text, uint64_t* ticks);
// The "some" line's total=µs of /proc/pressure/cpu; -1 when absent.
int64_t parse_cpu_pressure(const char* text);

struct ContentionSample {
  double seconds;       // CLOCK_MONOTONIC
  ProcStat stat;
  uint64_t own_ticks;   // this process, all its threads, joined ones included
  int64_t pressure_us;  // -1 without /proc/pressure/cpu
  double mhz;           // core clock measured by dependent adds; 0 when not measured
};

// The figures of one measurement, between two samples.
struct ContentionFigures {
  double wall_s;
  int cpus;              // processors the process may run on
  int used;              // processors the measurement kept busy
  double steal_s;        // CPU seconds stolen on the processors its threads ran on
  double steal_share;    // steal_s / (wall_s × those processors)
  double others_s;       // CPU seconds of everything but this process on the cpus
  double others_cpus;    // others_s / wall_s: processors the others used
  int runnable_max;      // most runnable tasks at either sample
  double pressure_share; // share of wall_s some task waited for a processor; -1 absent
  double mhz_start, mhz_end;
};

// allowed: the processors the process may run on (others' work elsewhere
// does not compete with it); steal_cpus: those its threads ran on (the
// pinned ones, else the allowed set).  nullptr/0 takes every processor.
ContentionFigures contention_between(const ContentionSample& a, const ContentionSample& b, int used,
                                     const int* allowed, int allowed_count, const int* steal_cpus,
                                     int steal_cpu_count, long ticks_per_second);

// When a measurement counts as disturbed.  The defaults and how they were
// chosen are in docs/contention.md.
struct ContentionThresholds {
  double others_share;  // others_cpus above this share of the processors not used
  double steal_share;   // steal_share above this
  double clock_change;  // |mhz_end - mhz_start| / mhz_start above this
  double min_wall_s;    // a measurement shorter than this is too coarse to judge alone
};
constexpr ContentionThresholds kContentionDefaults = {0.25, 0.02, 0.15, 0.2};

// Why figures were disturbed: a bit each; 0 when quiet.
enum ContentionMark { kMarkOthers = 1, kMarkSteal = 2, kMarkClock = 4 };
// The marks of f (0 also when f is too short to judge: see contention_judged).
int contention_marks(const ContentionFigures& f, const ContentionThresholds& t);
int contention_judged(const ContentionFigures& f, const ContentionThresholds& t);
// "others, steal, clock" words of marks, comma separated, into out.
void contention_mark_words(int marks, char* out, size_t size);
// f and g as one interval: times and CPU seconds added, shares recomputed,
// the largest runnable count, f's start clock and g's end clock.
ContentionFigures contention_sum(const ContentionFigures& f, const ContentionFigures& g);

// The identity of one measurement's record.
struct ContentionKey {
  const char* program;  // whetstone | hopscan | strider | addspeed
  int build;            // 32 | 64
  const char* file;     // the results file's name (no folder)
  const char* start;    // the block's start, "YYYY-MM-DDTHH:MM:SS"
  long pid;             // tells apart runs that started in the same second
  const char* test;     // nullptr: every test of the thread set
  int threads;
};
// One JSON object and a line end into out; the length written (0 when it
// did not fit).
size_t format_contention_line(const ContentionKey& key, const ContentionFigures& f, char* out,
                              size_t size);

// A stopped run's line: the run's key (program, build, file, start, pid)
// and {"stop":{"signal":"SIGINT","time":"yyyy-mm-ddThh:mm:ss","reached":
// "calibration" or "measurement k of n (...)"}}, with a line end.  The
// length written (0 when it did not fit).
size_t format_stop_line(const ContentionKey& key, const char* signal, const char* time,
                        const char* reached, char* out, size_t size);

// "Www Mmm dd hh:mm:ss yyyy" (date text) as "yyyy-mm-ddThh:mm:ss"; 1 or 0.
int iso_from_date_text(const char* date_text, char* out, size_t size);

// The start warning: busy when the others used more than others_share of
// the processors a full run leaves free (max_used busy), or steal passed
// its threshold.  The line is "N other processes are using P processors;
// figures may be low and will be marked".
int machine_busy(const ContentionFigures& f, int max_used, const ContentionThresholds& t);
void format_busy_warning(int processes, double processors, char* out, size_t size);

// ---- the sampler and one run's records (contention_sampler.cpp) ----

struct ContentionSettings {
  int enabled;         // 0: no samples, no records, no warning
  int busy_window_ms;  // how long the start looks at the machine; 0: no warning
  int measure_clock;   // 1: each sample measures the core clock (about 2 ms)
  FILE* warnings;      // where the start warning goes (standard error when null)
};
extern ContentionSettings contention_settings;

// Reads the three files (and measures the clock when asked); 1, or 0 when
// /proc/stat or /proc/self/stat could not be read.
int contention_sample(ContentionSample* out, int measure_clock);
// The core clock in MHz from a chain of dependent adds (one per cycle):
// the best of trials runs of iterations × 100 adds (by default 50 runs of
// 100,000 adds, about 35 µs each and 2 ms in all).
double core_clock_mhz(uintptr_t iterations = 1000, int trials = 50);

// A run begins: its records are cleared and keyed by program (whetstone,
// hopscan, strider, addspeed), this build, the block's start date text and
// this process.  When the machine is already busy (looked at for
// busy_window_ms) the warning line goes out as "LABEL: ..." before
// anything is measured; the run goes on.  label names the program in
// messages (strider64).
void contention_run_start(const char* program, const char* label, const char* date_text);
// Just before a measurement's workers start, and just after they are
// joined: test (nullptr for every test of the thread set), its thread
// count and the processors it kept busy.
void contention_begin();
void contention_end(const char* test, int threads, int used);
// Appends the run's records to contention.jsonl beside results_path, whole
// or not at all (a failed write takes the file back, as results files
// are); a run that Ctrl-C or SIGTERM stopped ends them with its stop line
// (the signal, its time and the point progress.h says the run reached).
// 1, or 0 after "PROGRAM: Cannot write ...: reason" on standard error; a
// run with no record and no stop writes nothing.
int contention_save(const char* results_path);
// The sidecar's path beside results_path.
void contention_path_beside(const char* results_path, char* out, size_t size);
