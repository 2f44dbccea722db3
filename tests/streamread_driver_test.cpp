// The bus speed driver and its reports: the pass-count and size rules,
// the per-thread dispatch, the data check, the panel, and short whole runs
// through the frame (headless) compared line by line with the results
// file they must write.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <thread>

#include "guishell/shell.h"
#include "platform/clock.h"
#include "platform/interrupt.h"
#include "platform/threads.h"
#include "streamread/driver.h"
#include "streamread/frame.h"
#include "streamread/program.h"
#include "streamread/report.h"
#include "sysident/system_report.h"
#include "tests/test_files.h"

namespace {

TEST(PassCountRule, Table) {
  struct Case {
    double t;
    intptr_t passes;
    int done;
    intptr_t after;
  } cases[] = {
      {0.06, 10, 1, 10},      // longer than min_time: done
      {0.05, 10, 1, 10},      // not longer, but over half: times trunc(1)
      {0.03, 7, 1, 7},        // over half: times trunc(1.67)
      {0.025, 3, 0, 6},       // exactly half: times trunc(2), once more
      {0.02, 3, 0, 6},        // times trunc(2.5)
      {0.001, 2, 0, 100},     // times trunc(50)
      {0.0004, 5, 0, 500},    // under 1 % of min_time: times 100
      {0.0, 1, 0, 100},       // below the timer's resolution
      {0.0, kMaxPasses / 10, 0, kMaxPasses},  // never beyond the cap
  };
  for (const Case& c : cases) {
    intptr_t passes = c.passes;
    EXPECT_EQ(calibrate_passes(c.t, 0.05, &passes), c.done) << "t " << c.t;
    EXPECT_EQ(passes, c.after) << "t " << c.t;
  }
}

TEST(SizeLimits, MemoryDropsTheLargestSizes) {
  struct Case {
    int size_count;
    int32_t phys_mb;
    int expected;
  } cases[] = {{8, 24000, 8}, {8, 1500, 8}, {8, 1499, 7}, {8, 500, 7},
               {8, 499, 6},   {7, 499, 6},  {3, 499, 3},  {3, 24000, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(limit_size_count(c.size_count, c.phys_mb), c.expected)
        << c.size_count << " sizes, " << c.phys_mb << " MB";

  // S 3 on the command line stays 3 on a large machine.
  BusSettings saved = bus_settings;
  bus_settings = default_bus_settings();
  parse_command_line("s 3", strider_frame, strider_program.options);
  EXPECT_EQ(limit_size_count(bus_settings.size_count, 24000), 3);
  bus_settings = saved;
}

TEST(Rates, LoadedBytesOfAllWorkersOverTheSlowest) {
  // 6144 bytes, stride 32: 192 bytes a pass; 10 x 1000 passes, 2 threads, 0.1 s.
  EXPECT_EQ(test_mbps(0.006144, 32, 10, 1000, 2, 0.1), 38);
  EXPECT_EQ(test_mbps(0.006144, 1, 10, 1000, 2, 0.1), 1228);
  EXPECT_EQ(test_mbps(0.006144, 1, 10, 1000, 2, 0.0), 0);
}

// A thread's test reads its own buffer into its own result word (32 words
// from the next thread's) or, in mode 6, into its own accumulator over
// words * word_bytes / 1024 blocks.
TEST(Dispatch, EachThreadUsesOnlyItsOwnResources) {
  const intptr_t words = 768;
  void* memory = nullptr;
  ASSERT_EQ(posix_memalign(&memory, 16, words * sizeof(BusWord)), 0);
  BusWord* buffer = static_cast<BusWord*>(memory);
  for (intptr_t i = 0; i < words; ++i) buffer[i] = data_pattern;
  buffer[0] = data_pattern & ~static_cast<BusWord>(4);
  Sse2Accumulator accumulator = {{sse2_pattern, sse2_pattern, sse2_pattern, sse2_pattern}};
  const ThreadWork saved = thread_work[3];
  thread_work[3].buffer = buffer;
  thread_work[3].accumulator = &accumulator;
  bus_run.words = words;
  bus_run.passes = 2;
  const int modes = __builtin_cpu_supports("sse2") ? kModeCount : kSse2Mode;
  for (int m = 0; m < modes; ++m) {
    for (BusWord& w : result_words) w = data_pattern;
    run_read_test(m, 3);
    for (int i = 0; i < kMaxThreads * kResultStride; ++i)
      ASSERT_EQ(result_words[i], (m < kSse2Mode && i == 3 * kResultStride) ? buffer[0] : data_pattern)
          << read_modes[m].label << " word " << i;
  }
  if (modes == kModeCount) {
    EXPECT_EQ(thread_work[3].sse2_blocks, 768 * word_bytes / 1024);
    EXPECT_EQ(accumulator.lanes[0], sse2_pattern & ~4u);
  }
  thread_work[3] = saved;
  bus_run.words = 0;
  std::free(buffer);
}

TEST(DataCheck, ReportsEachWrongThreadOfTheLastSetAndTheSse2Total) {
  BusWord results[kMaxThreads * kResultStride];
  for (BusWord& w : results) w = data_pattern;
  results[1 * kResultStride] = data_pattern & ~static_cast<BusWord>(1);  // thread 2
  results[4 * kResultStride] = 0;  // thread 5: not in a 4-thread set
  Sse2Accumulator accumulators[kMaxThreads];
  const Sse2Accumulator* pointers[kMaxThreads];
  for (int k = 0; k < kMaxThreads; ++k) {
    for (uint32_t& lane : accumulators[k].lanes) lane = sse2_pattern;
    pointers[k] = &accumulators[k];
  }
  accumulators[7].lanes[2] = sse2_pattern & ~0x10000u;
  char messages[kMaxCheckMessages][kCheckMessageSize];

  ASSERT_EQ(check_read_results(results, 4, pointers, 1, messages), 2);
#if SUITE_BITS == 32
  EXPECT_STREQ(messages[0], "Wrong result Expected 0x0000000055555555 Was 0x0000000055555554 thread 2");
#else
  EXPECT_STREQ(messages[0], "Wrong result Expected 0x5555555555555555 Was 0x5555555555555554 thread 2");
#endif
  EXPECT_STREQ(messages[1], "Wrong total SSE2 Expected 0x55555555 Was 0x55545555");
  // Without SSE2 the accumulators are not examined.
  EXPECT_EQ(check_read_results(results, 4, pointers, 0, messages), 1);
  for (BusWord& w : results) w = data_pattern;
  accumulators[7].lanes[2] = sse2_pattern;
  EXPECT_EQ(check_read_results(results, 8, pointers, 1, messages), 0);
}

std::vector<std::string> list_items(const ListContent& list) {
  return std::vector<std::string>(list.items, list.items + list.item_count);
}

SystemReport numbered_report() {
  SystemReport report = blank_system_report();
  for (int i = 0; i < kReportLineCount; ++i)
    std::snprintf(report.lines[i], kReportLineSize, "  line %d", i);
  return report;
}

TEST(Panel, BeforeTheFirstRunShowsTheDescriptionAndTheFileNote) {
  BusRunState run = {};
  run.panel_state = -2;
  run.status_line = " ";
  PanelContent panel;
  panel_begin(&panel, &strider_test_panel);
  ListContent* list = panel_list(&panel, kPanelList);
  fill_bus_panel(list, run, numbered_report());
  EXPECT_EQ(list_items(*list),
            (std::vector<std::string>{"  line 1", "  line 2", "  line 3", "  line 5", "  line 6",
                                      "  line 7", "  line 8", "  ",
                                      " Results are saved in file strider.txt.", " \t \t \t  "}));
  EXPECT_EQ(list->selected, 8);
  EXPECT_EQ(std::vector<int>(list->tab_stops, list->tab_stops + list->tab_stop_count),
            (std::vector<int>{33, 65, 97, 129, 161, 193, 225, 257, 265, 321, 333}));
}

TEST(Panel, DuringAndAfterTheSetsShowsTheirTables) {
  BusRunState run = {};
  run.panel_state = 1;
  run.rows_done[0] = 2;  // size 2 begun, its first mode measured
  for (int m = 0; m < kModeCount; ++m) run.mbps_table[1][0][m] = 1000 + m;
  run.mbps_table[1][1][0] = 123456;
  run.status_line = " ------ Test Running ------";
  PanelContent panel;
  panel_begin(&panel, &strider_test_panel);
  ListContent* list = panel_list(&panel, kPanelList);
  fill_bus_panel(list, run, numbered_report());
  const std::string heading =
      " Kbytes\t Inc32w\t Inc16w\t Inc 8w\t Inc 4w\t Inc 2w\t Inc 1w\t  SSE2  Threads";
  EXPECT_EQ(list_items(*list),
            (std::vector<std::string>{
                heading, "  ",
                "        6\t     1000\t     1001\t     1002\t     1003\t     1004\t     1005\t     1006\t \t1",
                "       24\t   123456\t        0\t        0\t        0\t        0\t        0\t        0\t \t1",
                "  ", " \t \t \t  ------ Test Running ------"}));

  // Two sets finished: both tables, the status line selected.
  run.panel_state = 2;
  run.rows_done[0] = run.rows_done[1] = 1;
  run.status_line = " ------ Test Finished ------";
  panel_begin(&panel, &strider_test_panel);
  list = panel_list(&panel, kPanelList);
  fill_bus_panel(list, run, numbered_report());
  ASSERT_EQ(list->item_count, 9);
  EXPECT_EQ(std::string(list->items[2]).substr(0, 10), "        6\t");
  EXPECT_EQ(std::string(list->items[6]).back(), '2');
  EXPECT_EQ(list->selected, 8);
  EXPECT_STREQ(list->items[8], " \t \t \t  ------ Test Finished ------");
}

// --- whole runs through the frame, without a display ------------------

// A headless frame that keeps quiet and records message boxes; it can
// take SSE2 away once the machine has been identified.
std::vector<std::string> boxes;
int without_sse2 = 0;
int panel_refreshes = 0;

void quiet_show_main() {
  if (without_sse2) system_report.has_sse2 = 0;
}
void quiet_show_dialog(int, const PanelContent&) { ++panel_refreshes; }
int recording_box(const char* text, const char* caption, MessageKind) {
  boxes.push_back(std::string(caption) + ": " + text);
  return kAnswerOk;
}

FrameOps quiet_frame() {
  FrameOps ops = headless_frame;
  ops.show_main_window = quiet_show_main;
  ops.show_dialog = quiet_show_dialog;
  ops.message_box = recording_box;
  return ops;
}

// Runs the program in-process with options; returns its exit status.
int run_strider(std::vector<std::string> words, void (*after_fill)(BusWord* const*, intptr_t) = nullptr,
                int wait_limit_ms = 50000) {
  bus_settings = default_bus_settings();
  bus_settings.end_pause_ms = 0;
  bus_settings.wait_limit_ms = wait_limit_ms;
  bus_settings.after_fill = after_fill;
  boxes.clear();
  panel_refreshes = 0;
  std::vector<char*> argv = {const_cast<char*>("strider")};
  for (std::string& w : words) argv.push_back(w.data());
  const FrameOps ops = quiet_frame();
  return WinMain(strider_program, &ops, static_cast<int>(argv.size()), argv.data());
}

// '%' stands for a digit or a blank, '?' for any character.
bool line_matches(const std::string& expected, const std::string& line) {
  if (expected.size() != line.size()) return false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char e = expected[i], c = line[i];
    if (e == '?') continue;
    if (e == '%' ? !(c == ' ' || (c >= '0' && c <= '9')) : e != c) return false;
  }
  return true;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The block of "A S 2 T 2 M 1 P 1 L quick.txt D".  {sse} is the 128bSSE2
// column of a results row, {ms} that of a milliseconds row.
const char* const kQuickRun = R"(

 #####################################################################
      MP Bus Speed Test {version} ??? ??? ?? ??:??:?? ????
 
{compiler}
      {assembler}

 This version uses integer AND instructions to a single register, streaming
 data from caches or RAM. First test reads one word with a 32 word address
 increment for the next word. That is 128 bytes with 32 bit words and 256
 bytes with 64 bit words. Address increment reduces for following tests to
 one word (ReadAll). Last test reads all as 16 byte SSE2 data. With two
 threads, each reads separate data, with both threads running the same
 number of passes as before. This version uses 1, 2, 4, 6 and 8 threads.

                    Linux edition, kernels in GNU assembler

                    Part 1 - 1 Thread MBytes/Second

   Kbytes Inc32wds Inc16wds  Inc8wds  Inc4wds  Inc2wds  ReadAll 128bSSE2

        6 %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%%{sse}
       24 %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%%{sse}

                    Part 2 - 2 Thread MBytes/Second

   Kbytes Inc32wds Inc16wds  Inc8wds  Inc4wds  Inc2wds  ReadAll 128bSSE2

        6 %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%%{sse}
       24 %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%%{sse}

   Milliseconds Tests in each Thread of Last Set
   Kbytes Inc32wds Inc16wds  Inc8wds  Inc4wds  Inc2wds  ReadAll 128bSSE2
   Thread 1
        6 %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%%{ms}
       24 %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%%{ms}
   Thread 2
        6 %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%%{ms}
       24 %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%% %%%%%%%%{ms}

)";

void expect_quick_run_file(const std::string& text, bool sse2) {
  std::string expected = kQuickRun;
  replace_all(expected, "{version}", kVersionText);
  replace_all(expected, "{compiler}", kCompilerLine);
  replace_all(expected, "{assembler}", kAssemblerLine);
  replace_all(expected, "{sse}", sse2 ? " %%%%%%%%" : "        0");
  replace_all(expected, "{ms}", sse2 ? " %%%%%%%%" : "");
  for (const char* line : system_report.lines) expected += std::string(line) + "\n";
  expected += "\n";
  std::vector<std::string> want = split_lines(expected), got = split_lines(text);
  ASSERT_EQ(got.size(), want.size()) << text;
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_TRUE(line_matches(want[i], got[i])) << "line " << i + 1 << "\n want: " << want[i]
                                               << "\n got:  " << got[i];
  // Every measured rate is positive (mode 6 without SSE2 stays 0).
  for (const std::string& line : got) {
    if (line.find("Milliseconds") != std::string::npos) break;
    int kb, v[7];
    if (line.size() != 72 ||
        std::sscanf(line.c_str(), "%d %d %d %d %d %d %d %d", &kb, &v[0], &v[1], &v[2], &v[3],
                    &v[4], &v[5], &v[6]) != 8)
      continue;
    for (int m = 0; m < (sse2 ? 7 : 6); ++m) EXPECT_GT(v[m], 0) << line;
  }
}

TEST(WholeRun, QuickRunWritesTheExpectedBlockWithMilliseconds) {
  ScratchCwd scratch("streamread-test");
  ASSERT_EQ(scratch.entered, 1);
  without_sse2 = 0;
  EXPECT_EQ(run_strider({"A", "S", "2", "T", "2", "M", "1", "P", "1", "L", "quick.txt", "D"}), 0);
  EXPECT_TRUE(boxes.empty());
  if (!system_report.has_sse2) GTEST_SKIP() << "no SSE2 on this machine";
  expect_quick_run_file(read_file("QUICK.TXT"), true);
  // Calibration, then a refresh before and after each of the 28 tests,
  // after each of the 4 rows, after the check and after the release.
  EXPECT_EQ(panel_refreshes, 1 + 1 + 1 + 28 * 2 + 4 + 1 + 1);
  EXPECT_EQ(bus_run.panel_state, 2);

  // A second run appends a second complete block after the first.
  const std::string first = read_file("QUICK.TXT");
  EXPECT_EQ(run_strider({"A", "S", "1", "T", "1", "M", "1", "P", "1", "L", "quick.txt"}), 0);
  const std::string both = read_file("QUICK.TXT");
  ASSERT_EQ(both.compare(0, first.size(), first), 0);
  EXPECT_EQ(both.compare(first.size(), 73, std::string("\n\n ") + std::string(69, '#') + "\n"), 0);
  EXPECT_NE(both.find(" number of passes as before.", first.size()), std::string::npos);
}

TEST(WholeRun, WithoutSse2TheLastColumnStaysZero) {
  ScratchCwd scratch("streamread-test");
  ASSERT_EQ(scratch.entered, 1);
  without_sse2 = 1;
  EXPECT_EQ(run_strider({"A", "S", "2", "T", "2", "M", "1", "P", "1", "L", "quick.txt", "D"}), 0);
  without_sse2 = 0;
  EXPECT_EQ(bus_run.mode_count, 6);
  expect_quick_run_file(read_file("QUICK.TXT"), false);
}

// A cleared bit in thread 1's first word: every integer mode and mode 6
// load it.  The run completes, shows and logs both messages, exits 3.
void plant_fault(BusWord* const* buffers, intptr_t) {
  buffers[0][0] = data_pattern & ~static_cast<BusWord>(1);
}

TEST(WholeRun, DataErrorIsShownLoggedAndEndsWithStatusThree) {
  ScratchCwd scratch("streamread-test");
  ASSERT_EQ(scratch.entered, 1);
  EXPECT_EQ(run_strider({"A", "S", "1", "T", "2", "M", "1", "P", "1"}, plant_fault), 3);
#if SUITE_BITS == 32
  std::vector<std::string> want = {
      "DATA ERROR: Wrong result Expected 0x0000000055555555 Was 0x0000000055555554 thread 1"};
#else
  std::vector<std::string> want = {
      "DATA ERROR: Wrong result Expected 0x5555555555555555 Was 0x5555555555555554 thread 1"};
#endif
  if (system_report.has_sse2)
    want.push_back("DATA ERROR: Wrong total SSE2 Expected 0x55555555 Was 0x55555554");
  EXPECT_EQ(boxes, want);
  const std::string log = read_file("Strider.txt");
  for (const std::string& box : want)
    EXPECT_NE(log.find("\n\n  " + box.substr(12) + "\n\n"), std::string::npos) << log;
}

// Workers that overrun the wait bound (1 ms here; each worker runs two
// calls of about 50 to 100 ms) are joined, not abandoned: their times are
// in the tables when the run ends.  (A worker whose start wait runs out
// starts before the driver's clock: the calls are long so that a driver
// held up by a busy machine still finds at least 2 ms of them measured.)
TEST(WholeRun, WorkersBeyondTheWaitBoundAreWaitedFor) {
  ScratchCwd scratch("streamread-test");
  ASSERT_EQ(scratch.entered, 1);
  EXPECT_EQ(run_strider({"A", "S", "1", "T", "2", "M", "100", "P", "2"}, nullptr, 1), 0);
  for (int k = 0; k < 2; ++k)
    for (int m = 0; m < bus_run.mode_count; ++m) {
      EXPECT_GE(bus_run.thread_ms_table[k][0][m], 2) << "thread " << k << " mode " << m;
      EXPECT_GT(bus_run.mbps_table[2][0][m], 0);
    }
}

TEST(WholeRun, FailuresToStart) {
  ScratchCwd scratch("streamread-test");
  ASSERT_EQ(scratch.entered, 1);
  // A results file that cannot be opened: shown with its name as caption,
  // and named with the reason on standard error.
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_strider({"A", "L", "missing/x.txt"}), kExitRunFailed);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "strider: Cannot open MISSING/X.TXT: No such file or directory\n");
  EXPECT_EQ(boxes, (std::vector<std::string>{"MISSING/X.TXT: Cannot open log file"}));
}

// A worker that cannot be started ends the run as a stop does: the one
// started is joined, the rows written so far are flushed, the block has
// no end, the thread is named and the status is 1.
TEST(WholeRun, AThreadThatCannotStartEndsTheRunWithItsRowsKept) {
  const int modes = __builtin_cpu_supports("sse2") ? kModeCount : kModeCount - 1;
  struct Case {
    int failing_start;  // 1 = the first creation of the run
    const char* message;
    int rows;  // rows in the file
  } cases[] = {
      {1, "strider: thread 1 of 1 could not be started; the run ends here\n", 0},
      // Set 1 makes one thread per mode; set 2's first test starts two.
      {modes + 2, "strider: thread 2 of 2 could not be started; the run ends here\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing_start);
    ScratchCwd scratch("streamread-test");
    ASSERT_EQ(scratch.entered, 1);
    testing::internal::CaptureStderr();
    fail_thread_start_at(c.failing_start);
    EXPECT_EQ(run_strider({"A", "S", "1", "T", "2", "M", "1", "P", "1"}), kExitRunFailed);
    fail_thread_start_at(0);
    EXPECT_EQ(without_busy_warning(testing::internal::GetCapturedStderr()), c.message);
    EXPECT_TRUE(boxes.empty());
    const std::string log = read_file("Strider.txt");
    int rows = 0;
    for (const std::string& line : split_lines(log)) rows += line.rfind("        6 ", 0) == 0;
    EXPECT_EQ(rows, c.rows) << log;
    const std::string end = c.rows ? "Part 2 - 2 Thread MBytes/Second\n\n" : "Part 1 - 1 Thread MBytes/Second\n\n";
    EXPECT_NE(log.find(end), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 11), " 128bSSE2\n\n") << log;
    EXPECT_EQ(log.find(system_report.lines[1]), std::string::npos) << log;
  }
}

// Ctrl-C or SIGTERM during a test that would run for ever ends it within
// a piece of passes; the interrupted row is not written.
TEST(WholeRun, AnInterruptEndsEvenAnEndlessTest) {
  ScratchCwd scratch("streamread-test");
  ASSERT_EQ(scratch.entered, 1);
  // SIGTERM to the driver's thread 300 ms after the buffers were filled.
  static pthread_t driver;
  static std::thread later;
  struct Raise {
    static void after_fill(BusWord* const*, intptr_t) {
      driver = pthread_self();
      later = std::thread([] {
        sleep_ms(300);
        pthread_kill(driver, SIGTERM);
      });
    }
  };
  EXPECT_EQ(run_strider({"A", "S", "1", "T", "1", "M", "1", "P", "99999999999"}, Raise::after_fill),
            143);
  later.join();
  clear_interrupt();
  const std::string log = read_file("Strider.txt");
  EXPECT_EQ(log.substr(log.size() - 11), " 128bSSE2\n\n") << log;
  EXPECT_EQ(log.find("        6 "), std::string::npos) << log;
}

// SUITE_PIN=cores: worker t of every set runs on the t-th CPU the process
// may use, and on that one only.
TEST(WholeRun, PinnedWorkersRunOnTheirOwnCpus) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  if (cpus.size() < 9) GTEST_SKIP() << "fewer than 9 CPUs";
  ScratchCwd scratch("streamread-test");
  ASSERT_EQ(scratch.entered, 1);
  clear_pin_observations();
  setenv("SUITE_PIN", "cores", 1);
  EXPECT_EQ(run_strider({"A", "S", "1", "T", "5", "M", "1", "P", "1"}), 0);
  unsetenv("SUITE_PIN");
  cpu_set_t main_thread;
  sched_getaffinity(0, sizeof main_thread, &main_thread);
  reset_pin_plan();
  sched_setaffinity(0, sizeof allowed, &allowed);  // the other tests run free
  for (int t = 0; t < kMaxThreads; ++t) {
    EXPECT_EQ(worker_observed_cpu(t), cpus[t]) << "worker " << t;
    EXPECT_EQ(worker_observed_cpu_count(t), 1) << "worker " << t;
  }
  EXPECT_EQ(CPU_COUNT(&main_thread), 1);
  EXPECT_TRUE(CPU_ISSET(cpus[8], &main_thread));
}

TEST(Pieces, ALookAtTheFlagsAboutEvery16MWords) {
  EXPECT_EQ(passes_between_checks(768), (intptr_t(1) << 24) / 768);
  EXPECT_EQ(passes_between_checks(16773120 / 8), 8);
  EXPECT_EQ(passes_between_checks(134215680 / 8), 1);
  EXPECT_EQ(passes_between_checks(0), intptr_t(1) << 24);
}

}  // namespace
