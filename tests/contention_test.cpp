// The contention record: /proc parsing and the figures between two samples,
// from recorded texts (steal cannot be planted on this machine), the
// marking rule, the record line and the sidecar beside a results file.
#include <gtest/gtest.h>
#include <sched.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <cmath>
#include <string>

#include "platform/contention.h"
#include "platform/interrupt.h"
#include "platform/progress.h"
#include "platform/threads.h"
#include "tests/test_files.h"

namespace {

// /proc/stat as a 4-processor guest shows it (interrupt lines shortened).
const char* const kStatA =
    "cpu  1000 10 200 50000 30 0 40 100 0 0\n"
    "cpu0 250 10 50 12500 5 0 10 25 0 0\n"
    "cpu1 250 0 50 12500 5 0 10 25 0 0\n"
    "cpu2 250 0 50 12500 10 0 10 25 0 0\n"
    "cpu3 250 0 50 12500 10 0 10 25 0 0\n"
    "intr 123456 0 9 0 0\n"
    "ctxt 987654\n"
    "btime 1766714000\n"
    "processes 4242\n"
    "procs_running 3\n"
    "procs_blocked 0\n"
    "softirq 5555 0 1 2 3\n";

// The same machine 2 s later (100 ticks a second): 600 busy ticks in all,
// 40 stolen on cpu2 and cpu3 only.
const char* const kStatB =
    "cpu  1500 10 280 50300 30 0 60 140 0 0\n"
    "cpu0 400 10 70 12550 5 0 15 25 0 0\n"
    "cpu1 350 0 70 12580 5 0 15 25 0 0\n"
    "cpu2 375 0 70 12585 10 0 15 45 0 0\n"
    "cpu3 375 0 70 12585 10 0 15 45 0 0\n"
    "intr 123999 0 9 0 0\n"
    "procs_running 7\n"
    "procs_blocked 1\n";

// Every field not set here stays zero. The parse is checked with EXPECT because gtest's ASSERT
// macros return without a value and so can't be used in a function that returns one.
ContentionSample sample(const char* stat, double seconds, uint64_t own, int64_t pressure, double mhz) {
  ContentionSample s = {};
  EXPECT_TRUE(parse_proc_stat(stat, &s.stat));
  s.seconds = seconds;
  s.own_ticks = own;
  s.pressure_us = pressure;
  s.mhz = mhz;
  return s;
}

TEST(Contention, ParsesRecordedProcFiles) {
  ProcStat s;
  ASSERT_TRUE(parse_proc_stat(kStatA, &s));
  EXPECT_EQ(s.cpus, 4);
  // The sum is 1250. Idle (50000) and iowait (30) are not busy time, and the 100 stolen ticks are
  // kept apart in steal.
  EXPECT_EQ(s.busy, 1000u + 10 + 200 + 0 + 40);  // user nice system irq softirq
  EXPECT_EQ(s.steal, 100u);
  EXPECT_EQ(s.cpu_steal[3], 25u);
  EXPECT_EQ(s.cpu_busy[0], 250u + 10 + 50 + 0 + 10);
  EXPECT_EQ(s.procs_running, 3);
  // An old kernel's shorter cpu lines (no steal column) and no aggregate line.
  ASSERT_TRUE(parse_proc_stat("cpu  5 0 5 90\ncpu0 5 0 5 90\n", &s));
  // The fourth column, 90, is idle, so only 5 + 0 + 5 counts.
  EXPECT_EQ(s.busy, 10u);
  // s still held 100 from kStatA, so this also shows that a missing column sets the figure to zero
  // rather than leaving the old one.
  EXPECT_EQ(s.steal, 0u);
  // Per-processor lines alone are refused: the totals come from the aggregate "cpu" line.
  EXPECT_FALSE(parse_proc_stat("cpu0 5 0 5 90\nintr 5\n", &s));
  EXPECT_FALSE(parse_proc_stat("", &s));

  // The ticks are user plus system time, fields 14 and 15 of the line: 70 + 30 = 100 for cat.
  // Fields can only be counted from the last closing parenthesis, since the name may hold blanks
  // and parentheses itself. A line that ends before those fields, or has no name, must fail.
  const struct {
    const char* text;
    int ok;
    uint64_t ticks;
  } selfs[] = {
      {"25987 (cat) R 25983 25983 8600 0 -1 4194304 98 0 0 0 70 30 0 0 20 0 1 0", 1, 100},
      // A command name holding blanks and parentheses.
      {"77 (a) b ) (c)) S 1 77 77 0 -1 0 0 0 0 0 1234 5 0 0 20 0 9 0", 1, 1239},
      {"77 (cut) S 1 2 3", 0, 0},
      {"no name here", 0, 0},
  };
  for (const auto& c : selfs) {
    uint64_t t = 0;
    EXPECT_EQ(parse_self_stat(c.text, &t), c.ok) << c.text;
    // After a failed parse the value of t is not looked at, only the result.
    if (c.ok) {
      EXPECT_EQ(t, c.ticks) << c.text;
    }
  }

  // The figure is the total of the "some" line, in microseconds; the averages are passed over.
  EXPECT_EQ(parse_cpu_pressure("some avg10=0.00 avg60=0.01 avg300=0.04 total=1377510\n"
                               "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"),
            1377510);
  // A "full" line is no substitute: its total of 5 must not be returned. -1 means no reading,
  // which keeps it distinct from a true total of 0.
  EXPECT_EQ(parse_cpu_pressure("full avg10=0.00 total=5\n"), -1);
  EXPECT_EQ(parse_cpu_pressure(""), -1);
}

TEST(Contention, FiguresBetweenTwoSamples) {
  // 600 busy ticks in 2 s: 175, 125, 150 and 150 on cpu0 to cpu3.
  const int cpu23[] = {2, 3};
  // A null list with count 0 in the cases below stands for every processor.
  const int cpu01[] = {0, 1};
  // Others' time is the busy ticks of the allowed processors less the process's own, at 100 ticks
  // a second: (600 - 300) / 100 = 3.0 s, and confined to cpu0 and cpu1 (175 + 125 - 100) / 100 =
  // 2.0 s. Steal is summed over the processors the threads ran on, 20 + 20 ticks = 0.40 s, and its
  // share divides by wall time times the number of those processors.
  const struct {
    const char* what;
    const int* allowed;  // the processors the process may use
    int allowed_count;
    const int* steal_cpus;  // those its threads ran on
    int steal_count;
    uint64_t own;  // this process's ticks
    int cpus;
    double others_s, steal_s, steal_share;
  } cases[] = {
      {"the whole machine", nullptr, 0, nullptr, 0, 300, 4, 3.0, 0.40, 0.40 / (2.0 * 4)},
      {"threads on the processors stolen from", nullptr, 0, cpu23, 2, 300, 4, 3.0, 0.40, 0.40 / (2.0 * 2)},
      {"threads where nothing was stolen", nullptr, 0, cpu01, 2, 300, 4, 3.0, 0.0, 0.0},
      // Confined to cpu0 and cpu1 (300 busy ticks): work elsewhere does not count.
      {"confined to two processors", cpu01, 2, cpu01, 2, 100, 2, 2.0, 0.0, 0.0},
      {"confined to every processor", nullptr, 0, nullptr, 0, 600, 4, 0.0, 0.40, 0.05},
  };
  for (const auto& c : cases) {
    // The process's own count starts at 700, not 0, so a calculation that took the end value
    // instead of the difference would fail.
    const ContentionSample a = sample(kStatA, 10.0, 700, 1000000, 3000);
    const ContentionSample b = sample(kStatB, 12.0, 700 + c.own, 1500000, 2800);
    const ContentionFigures f =
        contention_between(a, b, 2, c.allowed, c.allowed_count, c.steal_cpus, c.steal_count, 100);
    EXPECT_DOUBLE_EQ(f.wall_s, 2.0) << c.what;
    EXPECT_EQ(f.cpus, c.cpus) << c.what;
    EXPECT_NEAR(f.steal_s, c.steal_s, 1e-9) << c.what;
    EXPECT_NEAR(f.steal_share, c.steal_share, 1e-9) << c.what;
    EXPECT_NEAR(f.others_s, c.others_s, 1e-9) << c.what;
    // Seconds of others' work over 2 s of wall time give processors: 3.0 s is 1.5 processors.
    EXPECT_NEAR(f.others_cpus, c.others_s / 2, 1e-9) << c.what;
    // The samples show 3 and 7 running processes; the larger one is expected.
    EXPECT_EQ(f.runnable_max, 7) << c.what;
    // Pressure grew by 500000 us, which is 0.5 s of the 2 s.
    EXPECT_NEAR(f.pressure_share, 0.25, 1e-9) << c.what;
    EXPECT_EQ(f.mhz_start, 3000);
    EXPECT_EQ(f.mhz_end, 2800);
  }
  // Counters that went back (a processor taken offline) count as nothing,
  // and without pressure files there is no pressure share.
  const ContentionSample b = sample(kStatB, 10.0, 1000, 1500000, 0);
  // The samples are swapped: busy ticks fall from 1850 to 1250 and steal from 140 to 100, while
  // the clock time still moves forward by 2 s. An unsigned difference would wrap to a huge figure
  // here. The pressure of -1 stands for a reading that could not be taken.
  const ContentionSample back = sample(kStatA, 12.0, 1000, -1, 0);
  const ContentionFigures f = contention_between(b, back, 1, nullptr, 0, nullptr, 0, 100);
  EXPECT_EQ(f.steal_s, 0);
  EXPECT_EQ(f.others_s, 0);
  // The share stays -1 and not 0, because 0 would claim that pressure was measured and there was
  // none.
  EXPECT_EQ(f.pressure_share, -1);
}

// Builds figures from rates and derives the totals from them, so that both agree as they would in
// a real measurement. Summing and the record line use the totals as well as the rates.
// runnable_max stays 0 unless the test sets it.
ContentionFigures figures(double wall, int cpus, int used, double others_cpus, double steal_share,
                          double mhz_start, double mhz_end) {
  ContentionFigures f = {};
  f.wall_s = wall;
  f.cpus = cpus;
  f.used = used;
  f.others_cpus = others_cpus;
  f.others_s = others_cpus * wall;
  f.steal_share = steal_share;
  // This is the inverse of the share's definition: a share of 0.0123 over 2.5 s and 15 processors
  // is 0.46 s stolen.
  f.steal_s = steal_share * wall * cpus;
  f.mhz_start = mhz_start;
  f.mhz_end = mhz_end;
  // No pressure reading by default; a test that needs one sets it afterwards.
  f.pressure_share = -1;
  return f;
}

TEST(Contention, MarksByThresholds) {
  const ContentionThresholds t = kContentionDefaults;
  // The limit for others depends on the processors left free. With 15 processors and 1 thread it
  // is 14 / 4 = 3.5, so 3.4 passes; with 8 of 8 used it is 0.25, so 0.3 is marked. The clock is
  // judged by its relative move: 3000 to 2540 is 15.3 % down and marked, 3000 to 3440 is 14.7 % up
  // and not. A clock of 0 was not measured and gives no mark.
  const struct {
    const char* what;
    ContentionFigures f;
    // A set of bits, as several causes can hold at once.
    int marks;
    const char* words;
  } cases[] = {
      {"quiet", figures(1, 15, 8, 0.3, 0.001, 3000, 2990), 0, ""},
      // A quarter of the 7 processors 8 threads leave free is 1.75.
      {"others just below", figures(1, 15, 8, 1.74, 0, 3000, 3000), 0, ""},
      {"others above", figures(1, 15, 8, 1.76, 0, 3000, 3000), kMarkOthers, "others"},
      {"one thread leaves more room", figures(1, 15, 1, 3.4, 0, 3000, 3000), 0, ""},
      // Every processor busy: any other work beyond a quarter of one.
      {"all processors used", figures(1, 8, 8, 0.3, 0, 3000, 3000), kMarkOthers, "others"},
      {"steal", figures(1, 15, 8, 0, 0.021, 3000, 3000), kMarkSteal, "steal"},
      // A quiet host's boost wanders by about 10 %: 15 % is a real move.
      {"clock down", figures(1, 15, 8, 0, 0, 3000, 2540), kMarkClock, "clock"},
      {"clock up within", figures(1, 15, 8, 0, 0, 3000, 3440), 0, ""},
      {"clock not measured", figures(1, 15, 8, 0, 0, 0, 3000), 0, ""},
      {"everything", figures(1, 15, 8, 5, 0.1, 3000, 2000), kMarkOthers | kMarkSteal | kMarkClock,
       "others,steal,clock"},
      {"too short to judge", figures(0.05, 15, 8, 9, 0.5, 3000, 1000), 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contention_marks(c.f, t), c.marks) << c.what;
    char words[64];
    // The words are made from the expected marks, not the computed ones, so a wrong threshold does
    // not also show up as a wrong text.
    contention_mark_words(c.marks, words, sizeof words);
    EXPECT_STREQ(words, c.words) << c.what;
  }
  // No marks can mean quiet or too short to tell; this call tells the two apart.
  EXPECT_FALSE(contention_judged(figures(0.05, 15, 8, 0, 0, 0, 0), t));

  // Short measurements judged together: their sum is long enough, and the
  // others' share is the time-weighted one.
  ContentionFigures sum = figures(0.1, 15, 8, 1.0, 0.01, 3000, 3000);
  sum = contention_sum(sum, figures(0.1, 15, 8, 3.0, 0.03, 3000, 3000));
  // Others: (0.1 * 1.0 + 0.1 * 3.0 + 0.2 * 2.0) / 0.4 s = 2.0. Steal share: (0.1 * 0.01 + 0.1 *
  // 0.03) / 0.4 = 0.01. The part with the 2500 MHz end is added last, so the sum's clock runs from
  // the first start to the last end.
  sum = contention_sum(sum, figures(0.2, 15, 8, 2.0, 0.0, 3000, 2500));
  EXPECT_NEAR(sum.wall_s, 0.4, 1e-12);
  EXPECT_NEAR(sum.others_cpus, 2.0, 1e-9);
  EXPECT_NEAR(sum.steal_share, 0.01, 1e-9);
  EXPECT_EQ(sum.mhz_start, 3000);
  EXPECT_EQ(sum.mhz_end, 2500);
  // 2.0 is above the limit of 1.75 and the clock fell by 16.7 %, but a steal share of 0.01 is too
  // small to mark.
  EXPECT_EQ(contention_marks(sum, t), kMarkOthers | kMarkClock);

  // The start warning looks at a short window and at a full run's 8 threads.
  EXPECT_TRUE(machine_busy(figures(0.1, 15, 1, 1.8, 0, 0, 0), 8, t));
  // The window itself used one thread, which would allow 3.5 processors of other work. The 8
  // passed beside it sets the limit instead, (15 - 8) / 4 = 1.75, so 1.8 is busy and 1.7 is not.
  EXPECT_FALSE(machine_busy(figures(0.1, 15, 1, 1.7, 0, 0, 0), 8, t));
  char line[160];
  format_busy_warning(12, 3.24, line, sizeof line);
  EXPECT_STREQ(line, "12 other processes are using 3.2 processors; figures may be low and will be marked");
  // A count of one changes both the noun and the verb.
  format_busy_warning(1, 2.0, line, sizeof line);
  EXPECT_STREQ(line, "1 other process is using 2.0 processors; figures may be low and will be marked");
}

TEST(Contention, RecordLine) {
  char iso[32];
  ASSERT_TRUE(iso_from_date_text("Sat Dec 26 02:05:19 2026\n", iso, sizeof iso));
  EXPECT_STREQ(iso, "2026-12-26T02:05:19");
  // The closing newline is optional, and a day padded with a blank becomes two digits.
  EXPECT_TRUE(iso_from_date_text("Mon Feb  2 09:00:00 2026", iso, sizeof iso));
  EXPECT_STREQ(iso, "2026-02-02T09:00:00");
  EXPECT_FALSE(iso_from_date_text("Sat Foo 26 02:05:19 2026", iso, sizeof iso));
  EXPECT_FALSE(iso_from_date_text("", iso, sizeof iso));

  // These give the totals in the line below: 1.5 * 2.5 = 3.75 s of others and 0.46125 s of steal,
  // printed as 0.46.
  ContentionFigures f = figures(2.5, 15, 8, 1.5, 0.0123, 2994, 2990);
  f.runnable_max = 4;
  f.pressure_share = 0.5;
  // The file name holds a quotation mark, which must come out escaped or the line is no longer
  // valid JSON.
  const ContentionKey key = {"hopscan", 64, "Hop\"log.txt", "2026-12-26T02:05:19", 4242, "Serial RD", 8};
  char line[1024];
  ASSERT_GT(format_contention_line(key, f, line, sizeof line), 0u);
  EXPECT_STREQ(line,
               "{\"program\":\"hopscan\",\"build\":64,\"file\":\"Hop\\\"log.txt\","
               "\"start\":\"2026-12-26T02:05:19\",\"pid\":4242,\"test\":\"Serial RD\",\"threads\":8,"
               "\"used\":8,\"cpus\":15,\"wall_s\":2.500,\"steal_s\":0.46,\"steal_share\":0.0123,"
               "\"others_s\":3.75,\"others_cpus\":1.50,\"runnable_max\":4,\"pressure_share\":0.5000,"
               "\"mhz_start\":2994,\"mhz_end\":2990}\n");
  // A null test name marks a record for the whole set and is written as JSON null, without quotes;
  // so is a pressure share of -1.
  const ContentionKey whole_set = {"strider", 32, "Strider.txt", "", 1, nullptr, 2};
  f.pressure_share = -1;
  ASSERT_GT(format_contention_line(whole_set, f, line, sizeof line), 0u);
  EXPECT_NE(std::string(line).find("\"test\":null,\"threads\":2"), std::string::npos);
  EXPECT_NE(std::string(line).find("\"pressure_share\":null"), std::string::npos);
  // A line that does not fit reports 0, so a caller can tell it from a complete record.
  EXPECT_EQ(format_contention_line(key, f, line, 40), 0u);  // does not fit
}

// A run a signal stopped ends its records with its stop line: the signal,
// when it came and the point the run had reached; also a run stopped in
// calibration, which has no record.
TEST(Contention, AStoppedRunWritesItsStopLine) {
  Scratch scratch("contention-test");
  const ContentionSettings saved = contention_settings;
  contention_settings = {1, 0, 0, nullptr};
  const std::string results = scratch.dir + "/Strider.txt";
  // The stop line opens with the same keys as a record, which ties it to its run. The build and
  // the process id differ between runs of this test, so they are filled in here.
  const std::string prefix = "{\"program\":\"strider\",\"build\":" + std::to_string(SUITE_BITS) +
                             ",\"file\":\"Strider.txt\",\"start\":\"2026-12-26T02:05:19\",\"pid\":" +
                             std::to_string(getpid()) + ",\"stop\":{\"signal\":\"";
  struct Case {
    int signal_number;
    int measurement;  // 0: calibrating
    int records;
    const char* line_end;  // after the time
  } cases[] = {
      {SIGINT, 0, 0, "\",\"reached\":\"calibration\"}}"},
      {SIGTERM, 12, 1, "\",\"reached\":\"measurement 12 of 70 (Inc16wds, 6 KB, 2 threads)\"}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal_number);
    // The sidecar is appended to, so the first case's line would otherwise count in the second
    // case.
    std::remove((scratch.dir + "/contention.jsonl").c_str());
    contention_run_start("strider", "strider64", "Sat Dec 26 02:05:19 2026\n");
    // Starting the progress puts the run back in calibration; only a measurement reported after it
    // changes the point reached.
    progress_run_start("strider64", 70);
    if (c.measurement) progress_measurement(c.measurement, "Inc16wds, 6 KB, 2 threads");
    for (int r = 0; r < c.records; ++r) {
      contention_begin();
      contention_end(nullptr, 1, 1);
    }
    // The signal must be flagged before the save, which then adds the stop line after the records.
    raise_interrupt_flag(c.signal_number);
    const bool saved_ok = contention_save(results.c_str());
    // Cleared before the checks, as the ASSERT below can leave the test and the flag would stay up
    // for later ones.
    clear_interrupt();
    EXPECT_TRUE(saved_ok);
    const std::vector<std::string> lines = split_lines(read_file(scratch.dir + "/contention.jsonl"));
    // One line more than the records: a run stopped in calibration still writes its stop line
    // alone.
    ASSERT_EQ(lines.size(), static_cast<size_t>(c.records + 1));
    const std::string& stop = lines.back();
    const std::string signal = c.signal_number == SIGINT ? "SIGINT" : "SIGTERM";
    EXPECT_EQ(stop.rfind(prefix + signal + "\",\"time\":\"", 0), 0u) << stop;
    // 10 is the length of the text between the signal's name and the time: quote, comma, "time" in
    // quotes, colon, quote.
    const size_t time_at = prefix.size() + signal.size() + 10;
    // The time is the real one and can't be compared, so its 19 characters (date, T, time) are
    // skipped; only the T between date and time is checked.
    EXPECT_EQ(stop.substr(time_at + 19), c.line_end) << stop;
    EXPECT_EQ(stop[time_at + 10], 'T') << stop;
  }
  contention_settings = saved;
}

TEST(Progress, LinesAreDueEveryThirtySecondsAndSayWhereTheRunIs) {
  // The arguments are the time now, the start of the run and the last line's time, 0 if there was
  // none. The first line counts from the start (100 + 30), later ones from the last line: 159 -
  // 130 = 29 is too early.
  EXPECT_FALSE(progress_due(129.9, 100, 0));
  EXPECT_TRUE(progress_due(130, 100, 0));
  EXPECT_FALSE(progress_due(159, 100, 130));
  EXPECT_TRUE(progress_due(160.5, 100, 130));
  // Seconds are cut, not rounded (7.9 gives 7). From an hour on they are dropped: 3725 s is 1 h 2
  // min 5 s.
  const struct {
    double elapsed;
    const char* line;
  } cases[] = {
      {7.9, "strider64: calibration, 7 s elapsed"},
      {90, "strider64: calibration, 1 min 30 s elapsed"},
      {3725, "strider64: calibration, 1 h 02 min elapsed"},
  };
  char line[160];
  for (const auto& c : cases) {
    format_progress_line("strider64", "calibration", c.elapsed, line, sizeof line);
    EXPECT_STREQ(line, c.line);
  }
  char reached[160];
  progress_run_start("hopscan64", 160);
  progress_reached(reached, sizeof reached);
  EXPECT_STREQ(reached, "calibration");
  progress_measurement(21, "Random RD, 768 KB, 1 thread");
  progress_reached(reached, sizeof reached);
  EXPECT_STREQ(reached, "measurement 21 of 160 (Random RD, 768 KB, 1 thread)");
}

TEST(Contention, SidecarBesideTheResultsFile) {
  Scratch scratch("contention-test");
  FILE* warnings = tmpfile();
  const ContentionSettings saved = contention_settings;
  // Warnings go to a temporary stream, so the test can read the message about the blocked sidecar
  // further down.
  contention_settings = {1, 0, 1, warnings};
  const std::string results = scratch.dir + "/Strider.txt";
  const std::string side = scratch.dir + "/contention.jsonl";

  char path[256];
  // The name after the last slash is replaced; without a slash the path stays relative to the
  // current directory.
  contention_path_beside("Strider.txt", path, sizeof path);
  EXPECT_STREQ(path, "contention.jsonl");
  contention_path_beside("a/b/QUICK.TXT", path, sizeof path);
  EXPECT_STREQ(path, "a/b/contention.jsonl");

  // Two runs append; each record names its run, test and threads.
  for (int run = 0; run < 2; ++run) {
    contention_run_start("strider", "strider64", "Sat Dec 26 02:05:19 2026\n");
    for (int threads : {1, 2}) {
      contention_begin();
      contention_end(threads == 1 ? "ReadAll" : nullptr, threads, threads);
    }
    EXPECT_TRUE(contention_save(results.c_str()));
  }
  const std::vector<std::string> lines = split_lines(read_file(side));
  // Two runs of two records each: the second save must add to the file, not replace it.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("{\"program\":\"strider\",\"build\":" + std::to_string(SUITE_BITS) +
                               ",\"file\":\"Strider.txt\",\"start\":\"2026-12-26T02:05:19\",\"pid\":" +
                               std::to_string(getpid()) + ",\"test\":\"ReadAll\",\"threads\":1,",
                           0),
            0u)
      << lines[0];
  EXPECT_NE(lines[3].find("\"test\":null,\"threads\":2,\"used\":2"), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find("\"mhz_end\":"), std::string::npos);
  // The closing brace in the pattern makes it match a clock of exactly 0, as mhz_end is the last
  // key.
  EXPECT_EQ(lines[3].find("\"mhz_end\":0}"), std::string::npos) << "the clock was measured";

  // An end without a begin keeps nothing; a run without records writes
  // nothing.
  contention_run_start("strider", "strider64", "Sat Dec 26 02:05:19 2026\n");
  contention_end("ReadAll", 1, 1);
  // Having nothing to write is a success, not a failure.
  EXPECT_TRUE(contention_save(results.c_str()));
  EXPECT_EQ(split_lines(read_file(side)).size(), 4u);

  // A sidecar that cannot be written: the message names it, and what the
  // earlier runs wrote stays.
  const std::string blocked = scratch.dir + "/blocked";
  mkdir(blocked.c_str(), 0755);
  // A directory that bears the sidecar's name can't be opened for writing by any user, root
  // included, which removed permissions would not ensure.
  mkdir((blocked + "/contention.jsonl").c_str(), 0755);
  contention_run_start("strider", "strider64", "Sat Dec 26 02:05:19 2026\n");
  contention_begin();
  contention_end(nullptr, 1, 1);
  EXPECT_FALSE(contention_save((blocked + "/Strider.txt").c_str()));
  EXPECT_NE(read_stream(warnings).find("strider64: Cannot write " +
                                       blocked + "/contention.jsonl: Is a directory"),
            std::string::npos)
      << read_stream(warnings);
  EXPECT_EQ(split_lines(read_file(side)).size(), 4u);

  // The settings hold the warnings stream, so they are put back before it is closed.
  contention_settings = saved;
  fclose(warnings);
}

// A pinned run: the main thread's mask is one processor, but the record
// counts the processors the process may use, so the workers' time is its
// own and never "others" below zero.
TEST(Contention, PinnedRunCountsTheProcessorsOfTheProcess) {
  // Taken before pinning, since this mask gives the processor count the record must show.
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  // The skip comes before any setting is changed, so there is nothing to restore.
  if (CPU_COUNT(&before) < 3) GTEST_SKIP() << "needs 3 processors";
  Scratch scratch("contention-pin-test");
  const ContentionSettings saved = contention_settings;
  contention_settings = {1, 0, 0, nullptr};
  setenv("SUITE_PIN", "cores", 1);
  ASSERT_TRUE(pin_setup("contention_test", 2));
  cpu_set_t pinned;
  ASSERT_EQ(sched_getaffinity(0, sizeof pinned, &pinned), 0);
  EXPECT_EQ(CPU_COUNT(&pinned), 1) << "the main thread is pinned";

  contention_run_start("strider", "strider64", "Sat Dec 26 02:05:19 2026\n");
  contention_begin();
  std::thread workers[2];
  for (int t = 0; t < 2; ++t)
    workers[t] = std::thread([t] {
      // A new thread inherits its creator's mask, here a single processor; without this call both
      // workers would share it.
      pin_current_worker(t);
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
      // The loop spins because only running threads collect busy ticks: two workers use up to 0.8
      // s of processor time in 0.4 s.
      while (std::chrono::steady_clock::now() < until) {
      }
    });
  // Joined before the measurement ends, so that all the workers' time falls inside it.
  for (std::thread& w : workers) w.join();
  contention_end(nullptr, 2, 2);
  const std::string results = scratch.dir + "/Strider.txt";
  EXPECT_TRUE(contention_save(results.c_str()));
  // The environment, pin plan and settings are put back before the ASSERTs below, which can leave
  // the test early.
  unsetenv("SUITE_PIN");
  reset_pin_plan();
  contention_settings = saved;

  const std::vector<std::string> lines = split_lines(read_file(scratch.dir + "/contention.jsonl"));
  ASSERT_EQ(lines.size(), 1u);
  // The comma ends the number, so that 1 does not match 12.
  const std::string want_cpus = "\"cpus\":" + std::to_string(CPU_COUNT(&before)) + ",";
  EXPECT_NE(lines[0].find(want_cpus), std::string::npos) << lines[0];
  const size_t at = lines[0].find("\"others_cpus\":");
  ASSERT_NE(at, std::string::npos);
  // 14 is the length of the key with its quotes and colon. Counting only the main thread's
  // processor would set at most 0.4 s of busy time against the workers' 0.8 s, about -1 processor.
  // Ticks are coarse, so a figure slightly below zero is accepted.
  EXPECT_GT(std::stod(lines[0].substr(at + 14)), -0.3) << lines[0];
}

}  // namespace
