// Whetstone driver: calibration arithmetic from fake attempt seconds, the
// worker threads, and whole in-process runs with the 20-second target
// lowered: the log block of a short run, the missing-SSE block, the results
// file that cannot be opened or written, a worker that cannot be started,
// an interrupt during a loop, and pinned workers.
#include <gtest/gtest.h>

#include "tests/test_files.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/interrupt.h"
#include "platform/threads.h"
#include "whetstone/driver.h"
#include "whetstone/report.h"
#include "whetstone/whetstone.h"

namespace {

// The search resumes one character after each match, so overlapping matches count separately. A
// part that starts with a space keeps a long run of stars to one hit: " ********" matches once in
// the star line that opens a log block.
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// ---- calibration ----------------------------------------------------------

struct FakeAttempts {
  // Must hold at least one entry, because fake_attempt falls back to the last one.
  std::vector<float> seconds;       // one per attempt; the last repeats
  std::vector<int32_t> passes_seen;
  std::vector<int32_t> modes_seen;
};

// Stands in for a timed attempt: it notes the passes and mode it was called with, then returns the
// scripted seconds for this call. The push comes first, so the index is the size minus one; with
// {0.01, 0.25} the third and later calls get 0.25.
float fake_attempt(WhetstoneSettings& settings, void* context) {
  auto* fake = static_cast<FakeAttempts*>(context);
  fake->passes_seen.push_back(settings.passes);
  fake->modes_seen.push_back(settings.recording_mode);
  const size_t i = fake->passes_seen.size() - 1;
  return i < fake->seconds.size() ? fake->seconds[i] : fake->seconds.back();
}

// Each case scripts attempt times and expects the passes tried, then the scaled result: target ×
// last passes ÷ seconds, cut to a whole number. For example 20 × 5 ÷ 0.3 gives 333. Ten short
// attempts leave 1953125 × 5 = 9765625 passes, which stay as they are when the time is zero. With
// 0.1 s and a target of 2 they scale to about 195312500, which single precision holds as
// 195312496, a multiple of 16.
TEST(WhetstoneCalibration, PassesGrowFivefoldUntilAnAttemptExceedsTheThreshold) {
  const struct {
    const char* what;
    std::vector<float> seconds;
    float target;
    std::vector<int32_t> passes_seen;
    int32_t passes;
  } cases[] = {
      {"third attempt long enough", {0.01f, 0.05f, 0.25f}, 20, {1, 5, 25}, 2000},
      {"first attempt long enough", {0.5f}, 20, {1}, 40},
      {"truncated toward zero", {0.19f, 0.3f}, 20, {1, 5}, 333},
      {"lowered target", {0.01f, 0.25f}, 1, {1, 5}, 20},
      {"zero target still one pass", {0.3f}, 0, {1}, 1},
      {"ten short attempts keep the last passes", {0.0f}, 20,
       {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125}, 9765625},
      {"ten short attempts scale the last passes", {0.1f}, 2,
       {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125}, 195312496},
  };
  for (const auto& c : cases) {
    FakeAttempts fake{c.seconds, {}, {}};
    WhetstoneSettings settings{100, 1, kRecordCheckValues, 1};
    FILE* console = tmpfile();
    calibrate(settings, c.target, fake_attempt, &fake, console);
    fclose(console);
    EXPECT_EQ(fake.passes_seen, c.passes_seen) << c.what;
    EXPECT_EQ(settings.passes, c.passes) << c.what;
    // Only the first attempt records check values.
    ASSERT_FALSE(fake.modes_seen.empty());
    EXPECT_EQ(fake.modes_seen[0], kRecordCheckValues) << c.what;
    // The mode goes up by one with each attempt, so three attempts leave it at 4. Later attempts
    // therefore run in a mode other than the one that records check values.
    EXPECT_EQ(settings.recording_mode, static_cast<int32_t>(c.passes_seen.size()) + 1) << c.what;
  }
}

TEST(WhetstoneCalibration, PrintsOneLinePerAttempt) {
  FakeAttempts fake{{0.01f, 0.25f}, {}, {}};
  WhetstoneSettings settings{100, 1, kRecordCheckValues, 1};
  FILE* console = tmpfile();
  calibrate(settings, 20, fake_attempt, &fake, console);
  EXPECT_EQ(read_stream(console),
            "    0.01000 Seconds          1   Passes (x 100)\n"
            "    0.25000 Seconds          5   Passes (x 100)\n");
  fclose(console);
}

// ---- runs -----------------------------------------------------------------

int key_reads = 0;
// Replaces the wait for a key, so no run blocks on a terminal; the count shows whether the program
// asked for a key at all.
int fake_read_key() {
  key_reads++;
  return -1;
}

class WhetstoneRun : public ::testing::Test {
 protected:
  // Both global settings are saved before anything that can fail, since gtest calls TearDown even
  // after a fatal failure here. The console and error streams become temporary files that the
  // tests read back, and the short target keeps a whole run quick.
  void SetUp() override {
    saved_driver_ = driver_settings;
    saved_settings_ = whetstone_settings;
    char pattern[] = "/tmp/whetstone_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    log_path_ = dir_ + "/Whets.txt";
    console_ = tmpfile();
    errors_ = tmpfile();
    key_reads = 0;
    driver_settings.target_seconds = 0.2f;
    driver_settings.exit_pause_ms = 0;
    driver_settings.read_key = fake_read_key;
    driver_settings.console = console_;
    driver_settings.program_name = "whetstone-test";
    driver_settings.errors = errors_;

    report_ = blank_system_report();
    report_.has_sse = 1;
    for (int i = 0; i < kReportLineCount; i++)
      snprintf(report_.lines[i], kReportLineSize, "  Machine line %d", i);
  }
  void TearDown() override {
    // The globals go back first, so driver_settings no longer points at the two streams when they
    // are closed below.
    driver_settings = saved_driver_;
    whetstone_settings = saved_settings_;
    fclose(console_);
    fclose(errors_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::string console_text() { return read_stream(console_); }
  std::string errors_text() { return read_stream(errors_); }

  DriverSettings saved_driver_;
  WhetstoneSettings saved_settings_;
  std::string dir_, log_path_;
  FILE* console_ = nullptr;
  FILE* errors_ = nullptr;
  SystemReport report_;
};

// Matches exactly 24 characters, such as "Mon Jan 05 10:20:30 2030". The day needs two digits, so
// one padded with a space would not match.
const std::regex kDateText("[A-Z][a-z]{2} [A-Z][a-z]{2} \\d{2} \\d{2}:\\d{2}:\\d{2} \\d{4}");

TEST_F(WhetstoneRun, WorkersRecordIntoTheirOwnSlotsAndAreJoined) {
  std::memset(&whetstone_results, 0, sizeof whetstone_results);
  whetstone_settings.passes = 2;
  whetstone_settings.recording_mode = kRecordSpeeds;
  // Seeded by hand because a run in speed mode does not store check values; that happens in the
  // first calibration attempt, which this test leaves out.
  whetstone_results.check_value[4] = 12.0f;
  run_loop_in_workers(4, 6);
  for (int k = 1; k <= 6; k++) {
    EXPECT_EQ(whetstone_results.result[4][k], 12.0f) << k;
    EXPECT_GT(whetstone_results.seconds[4][k], 0.0f) << k;
    EXPECT_GT(whetstone_results.speed[4][k], 0.0f) << k;
    char thread_column[8];
    snprintf(thread_column, sizeof thread_column, "%4d ", k);
    // The loop name and its check value fill the first 29 characters of a line, so the worker
    // number sits in the five that follow, "   3 " for worker 3.
    EXPECT_EQ(std::string(whetstone_results.thread_line[4][k]).substr(29, 5), thread_column);
  }
  // Workers use slots 1 to 6 here. Slot 0 belongs to runs outside the workers, such as
  // calibration, and slot 7 lies past the six started, so both must keep the zeros set above.
  EXPECT_EQ(whetstone_results.seconds[4][0], 0.0f);
  EXPECT_EQ(whetstone_results.seconds[4][7], 0.0f);
  EXPECT_EQ(whetstone_settings.current_loop, 4);
}

TEST_F(WhetstoneRun, ShortRunAppendsTheCompleteBlock) {
  ASSERT_EQ(whetstone_program(report_, log_path_.c_str()), kExitCompleted);
  EXPECT_EQ(key_reads, 0);
  const std::vector<std::string> lines = split_lines(read_file(log_path_));
  size_t i = 0;
  // Hands out the log line by line. Past the end it returns a marker instead of reading outside
  // the vector, so a short log shows up as a failed comparison.
  auto next = [&]() { return i < lines.size() ? lines[i++] : std::string("<missing>"); };

  EXPECT_EQ(next(), " ********************************************************");
  EXPECT_EQ(next(), "");
  const std::string title = next();
  const std::string title_start = " Whetstone Single Precision 8 Thread Benchmark ";
  ASSERT_EQ(title.substr(0, title_start.size()), title_start);
  EXPECT_TRUE(std::regex_match(title.substr(title_start.size()), kDateText)) << title;
  EXPECT_EQ(next(), "");
  const std::string build = next();
  EXPECT_GT(build.size(), 1u);
  EXPECT_EQ(build[0], ' ');
  EXPECT_EQ(next(), "");
  EXPECT_EQ(next(), " MFLOPS    Vax  MWIPS MFLOPS MFLOPS MFLOPS    Cos    Exp  Fixpt     If  Equal");
  EXPECT_EQ(next(), "  Gmean   MIPS            1      2      3    MOPS   MOPS   MOPS   MOPS   MOPS");
  EXPECT_EQ(next(), "");

  for (int32_t threads : {1, 2, 4, 6, 8}) {
    const std::string summary = next();
    // Eleven columns of 7 characters make 77. The first three (Gmean, Vax MIPS, MWIPS) take 21
    // characters, the same width as the label of a worker row, so the eight loop columns start at
    // 21 in both kinds of row.
    ASSERT_EQ(summary.size(), 77u) << threads << ": " << summary;
    std::vector<double> thread_sums(kLogColumns, 0.0);
    for (int k = 1; k <= threads; k++) {
      const std::string row = next();
      char label[32];
      snprintf(label, sizeof label, "             Thread%2d", k);
      ASSERT_EQ(row.size(), 77u) << row;
      EXPECT_EQ(row.substr(0, 21), label);
      for (int c = 0; c < kLogColumns; c++) {
        const double v = atof(row.substr(21 + 7 * c, 7).c_str());
        EXPECT_GT(v, 0.0) << row;
        thread_sums[c] += v;
      }
      if (threads == 1) {
        EXPECT_EQ(row.substr(21), summary.substr(21));
      }
    }
    // The column sums are those of the worker rows (within print rounding).
    for (int c = 0; c < kLogColumns; c++) {
      const double sum = atof(summary.substr(21 + 7 * c, 7).c_str());
      // Large figures are printed without decimals, so each printed number can be off by up to
      // 0.5. A sum over the worker rows plus the summary figure itself carries threads + 1 such
      // roundings: 4.5 for 8 threads.
      EXPECT_NEAR(sum, thread_sums[c], 0.5 * (threads + 1)) << threads << " column " << c;
    }
    EXPECT_GT(atof(summary.substr(14, 7).c_str()), 0.0) << "MWIPS of " << threads;
    EXPECT_EQ(next(), "");
  }

  EXPECT_EQ(next(), "");
  EXPECT_EQ(next(), "  Initial Numeric results were as expected");
  EXPECT_EQ(next(), "");
  for (int k = 0; k < kReportLineCount; k++) EXPECT_EQ(next(), report_.lines[k]);
  EXPECT_EQ(next(), "");
  const std::string end = next();
  const std::string end_start = "                   End of Test ";
  ASSERT_EQ(end.substr(0, end_start.size()), end_start);
  EXPECT_TRUE(std::regex_match(end.substr(end_start.size()), kDateText)) << end;
  EXPECT_EQ(next(), "");
  EXPECT_EQ(next(), "");
  EXPECT_EQ(i, lines.size());

  const std::string console = console_text();
  const std::string title_block = "\n Single Precision 8 Thread Whetstone Benchmark \n\n";
  EXPECT_EQ(console.find(title_block + build + "\n\nCalibrate\n"), 0u);
  // The settings still hold the calibrated passes after the run, so the expected text can be built
  // from them.
  const std::string use =
      "\nUse " + std::to_string(whetstone_settings.passes) + "  passes (x 100)\n";
  EXPECT_NE(console.find(use + title_block + build + "\n\n\nLoop             Result"),
            std::string::npos);
  // One summary for each of the thread counts 1, 2, 4, 6 and 8.
  EXPECT_EQ(count_of(console, "\nMWIPS "), 5);
  EXPECT_EQ(count_of(console, "Wrong answer"), 0);
  // One line per worker and loop: (1 + 2 + 4 + 6 + 8) × 8.
  int thread_lines = 0;
  for (const std::string& line : split_lines(console)) {
    for (int loop = 1; loop <= kLoopCount; loop++) {
      // rfind with position 0 tests for a prefix, so a loop name further along a line, as in a
      // heading, does not count.
      if (line.rfind(loop_table[loop].name, 0) == 0) thread_lines++;
    }
  }
  EXPECT_EQ(thread_lines, 168);
}

TEST_F(WhetstoneRun, MissingSseLogsHeaderMessageMachineAndEnd) {
  report_.has_sse = 0;
  // The second run must append to the log rather than replace it, and each run asks for one key
  // press.
  for (int run = 1; run <= 2; run++) {
    ASSERT_EQ(whetstone_program(report_, log_path_.c_str()), kExitNoSse);
    EXPECT_EQ(key_reads, run);
  }
  const std::string log = read_file(log_path_);
  const std::string title_start = " Whetstone Single Precision 8 Thread Benchmark ";
  const size_t at = log.find(title_start);
  ASSERT_NE(at, std::string::npos);
  const std::string date = log.substr(at + title_start.size(), 24);
  EXPECT_TRUE(std::regex_match(date, kDateText)) << date;
  // The first blank line after the title is followed by the build line, which starts with a space.
  // Adding 2 steps over the two line ends and lands on that space, so the build text keeps it.
  const size_t build_start = log.find("\n\n ", at) + 2;
  const std::string build = log.substr(build_start, log.find('\n', build_start) - build_start);

  std::string machine;
  for (int k = 0; k < kReportLineCount; k++) machine += std::string(report_.lines[k]) + "\n";
  const std::string block = " ********************************************************\n\n" +
                            title_start + date + "\n\n" + build + "\n\n" +
                            " Cannot run SSE Instructions Not Available\n\n" + machine + "\n" +
                            "                   End of Test " + date + "\n\n\n";
  // Two runs leave two complete blocks (the second may carry a later date).
  EXPECT_EQ(log.substr(0, block.size()), block);
  EXPECT_EQ(count_of(log, " ********"), 2);
  // Dates have a fixed width, so the second block has the same length even when its dates differ.
  EXPECT_EQ(log.size(), 2 * block.size());

  const std::string console = console_text();
  EXPECT_NE(console.find(" Cannot run SSE Instructions Not Available\n\n Press any key\n"),
            std::string::npos);
  EXPECT_EQ(console.find("Calibrate"), std::string::npos);
}

TEST_F(WhetstoneRun, UnopenableResultsFileStopsBeforeAnything) {
  const std::string path = dir_ + "/missing-folder/Whets.txt";
  EXPECT_EQ(whetstone_program(report_, path.c_str()), kExitNoResultsFile);
  EXPECT_EQ(key_reads, 1);
  const std::string console = console_text();
  EXPECT_NE(console.find(" Cannot open results file \n\n Press any key\n"), std::string::npos);
  EXPECT_EQ(console.find("Calibrate"), std::string::npos);
  // The failed open must not leave a file behind.
  EXPECT_EQ(access(path.c_str(), F_OK), -1);
  EXPECT_EQ(errors_text(),
            "whetstone-test: Cannot open results file " + path + ": No such file or directory\n");
}

// The header, the two heading lines and the rows of the thread counts
// finished before the run stopped, as the log must hold them.
void expect_cut_block(const std::string& block, int configs_finished) {
  const std::vector<std::string> lines = split_lines(block);
  ASSERT_GE(lines.size(), 9u) << block;
  EXPECT_EQ(lines[0], " ********************************************************");
  EXPECT_EQ(lines[6], " MFLOPS    Vax  MWIPS MFLOPS MFLOPS MFLOPS    Cos    Exp  Fixpt     If  Equal");
  // Nine lines come first: stars, blank, title, blank, build, blank, two headings, blank. Each
  // finished thread count then adds a summary, its worker rows and a blank line, so two finished
  // counts (1 and 2 threads) make 9 + 3 + 4 = 16 lines. A failed ASSERT leaves just this helper,
  // not the calling test.
  size_t i = 9;
  for (int c = 0; c < configs_finished; c++) {
    ASSERT_LT(i, lines.size()) << "rows of " << kThreadConfigs[c] << " threads missing";
    EXPECT_EQ(lines[i++].size(), 77u);
    for (int k = 1; k <= kThreadConfigs[c]; k++) {
      char label[32];
      snprintf(label, sizeof label, "             Thread%2d", k);
      ASSERT_LT(i, lines.size());
      EXPECT_EQ(lines[i++].substr(0, 21), label);
    }
    ASSERT_LT(i, lines.size());
    EXPECT_EQ(lines[i++], "");
  }
  EXPECT_EQ(i, lines.size()) << block;  // nothing after the last finished table
  EXPECT_EQ(block.substr(block.size() - 2), "\n\n");
}

constexpr const char* kEarlierBlock = " an earlier run's block, kept byte for byte\n";

void empty(FILE* f) {
  // Rewinding flushes buffered output and moves to the start. Truncating first would let that
  // pending text reach the file afterwards, and without the rewind the next write would land at
  // the old offset behind a gap of zero bytes.
  rewind(f);
  ASSERT_EQ(ftruncate(fileno(f), 0), 0);
}

void write_file(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  fputs(text.c_str(), f);
  fclose(f);
}

TEST_F(WhetstoneRun, WriteFailureTakesTheBlockBackAndExitsOne) {
  // Earlier content larger than the console's text, so the file-size limit
  // below stops only the results log.
  std::string earlier;
  while (earlier.size() < 40000) earlier += kEarlierBlock;
  enum How { kDevFull, kFullTmpfs, kSizeLimit };
  const struct {
    How how;
    const char* what;
    const char* reason;
  } cases[] = {
      {kDevFull, "results file linked to /dev/full", "No space left on device"},
      {kFullTmpfs, "tmpfs with part of a page left, full during the run",
       "No space left on device"},
      {kSizeLimit, "file size limit a few rows past the earlier content", "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = log_path_;
    std::string expected_file = earlier;
    std::unique_ptr<SmallTmpfs> small;
    std::unique_ptr<FileSizeLimit> limit;
    // Removes what the previous case left. symlink fails on an existing name, and write_file would
    // otherwise write through the link to /dev/full.
    unlink(log_path_.c_str());
    if (c.how == kDevFull) {
      ASSERT_EQ(symlink("/dev/full", log_path_.c_str()), 0);
      expected_file = "";  // /dev/full reads as zeros: nothing to compare
    } else if (c.how == kFullTmpfs) {
      small = std::make_unique<SmallTmpfs>(dir_ + "/small");
      if (!small->mounted) {
        printf("[  SKIPPED ] %s: cannot mount a tmpfs here (%s)\n", c.what, small->why.c_str());
        continue;
      }
      path = small->path + "/Whets.txt";
      expected_file = earlier.substr(0, 3000);  // 1096 bytes left in its page
      write_file(path, expected_file);
      // Must come after the log is written: the filler takes the free pages, and the log can then
      // grow only inside the page it already holds.
      small->fill();
    } else {
      write_file(path, earlier);
      // The limit covers the whole process. The earlier text is 910 copies of a 44-byte line,
      // 40040 bytes, so the log may reach 40640 bytes while the much smaller console and error
      // files stay far below.
      limit = std::make_unique<FileSizeLimit>(earlier.size() + 600);
      ASSERT_TRUE(limit->set);
    }
    empty(errors_);
    empty(console_);
    key_reads = 0;

    const int status = whetstone_program(report_, path.c_str());

    // Lifted before the checks, so that output from the tests themselves is no longer held to the
    // limit.
    limit.reset();
    EXPECT_EQ(status, kExitFailed);
    EXPECT_EQ(errors_text(),
              "whetstone-test: Cannot write " + path + ": " + c.reason + "\n");
    EXPECT_NE(console_text().find(" Cannot write results file \n\n Press any key\n"),
              std::string::npos);
    EXPECT_EQ(key_reads, 1);
    if (!expected_file.empty()) {
      // Whatever part of the new block got into the file must be gone, with the earlier content
      // unchanged to the byte.
      EXPECT_EQ(read_file(path), expected_file);
    }
  }
}

TEST_F(WhetstoneRun, WorkerThatCannotStartEndsTheRunAfterTheFinishedTables) {
  // Creations 1-8 are the 1-thread loops, 9-24 the 2-thread loops; the 26th
  // is worker 2 of the first 4-thread loop.
  const struct {
    int failing_start;
    int worker, threads, configs_finished;
  } cases[] = {{1, 1, 1, 0}, {26, 2, 4, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing_start);
    write_file(log_path_, kEarlierBlock);
    empty(errors_);
    fail_thread_start_at(c.failing_start);
    const int status = whetstone_program(report_, log_path_.c_str());
    // Clears the planned failure before any check can leave the test, so that it does not carry
    // over into later runs.
    fail_thread_start_at(0);
    EXPECT_EQ(status, kExitFailed);
    EXPECT_EQ(errors_text(), "whetstone-test: cannot start worker thread " +
                                 std::to_string(c.worker) + " of " + std::to_string(c.threads) +
                                 ": Resource temporarily unavailable\n");
    const std::string log = read_file(log_path_);
    ASSERT_EQ(log.compare(0, strlen(kEarlierBlock), kEarlierBlock), 0);
    // Unlike a failed write, a failed start keeps what was finished: the earlier text, the header
    // and the complete tables, with no partial table. Failing creation 26 leaves the tables for 1
    // and 2 threads.
    expect_cut_block(log.substr(strlen(kEarlierBlock)), c.configs_finished);
  }
}

TEST_F(WhetstoneRun, InterruptDuringALongLoopEndsTheRunWithinSeconds) {
  // Loops calibrated to about 2 minutes each: only the check between passes
  // can end the run soon after the flag is raised.
  driver_settings.target_seconds = 1000.0f;
  // A named file rather than a tmpfile, because the signalling thread opens it by path to watch
  // for the loop heading. It sees only text that has already been flushed.
  const std::string console_path = dir_ + "/console";
  FILE* console = fopen(console_path.c_str(), "w+");
  ASSERT_NE(console, nullptr);
  driver_settings.console = console;
  std::atomic<int> raised{0};
  std::chrono::steady_clock::time_point raised_at;
  std::thread signaller([&] {
    // Raised once the loop heading is out, that is during the first loop.
    for (int i = 0; i < 600 && read_file(console_path).find("\nLoop ") == std::string::npos; i++)
      usleep(50000);
    usleep(200000);
    // Taken before the flag goes up, so the measured delay includes the whole reaction. The main
    // thread reads it after join, which makes the plain variable visible there without a lock.
    raised_at = std::chrono::steady_clock::now();
    raise_interrupt_flag(SIGTERM);
    raised = 1;
  });
  const int status = whetstone_program(report_, log_path_.c_str());
  const auto returned_at = std::chrono::steady_clock::now();
  signaller.join();
  // The flag is process-wide; left raised, it would reach the runs of later tests.
  clear_interrupt();
  fclose(console);
  ASSERT_EQ(raised.load(), 1);
  // 128 + 15, the number of SIGTERM: the status a shell reports for a program ended by that
  // signal.
  EXPECT_EQ(status, 143);
  EXPECT_LT(std::chrono::duration<double>(returned_at - raised_at).count(), 10.0);
  EXPECT_EQ(errors_text(), "whetstone-test: interrupted\n");
  expect_cut_block(read_file(log_path_), 0);
}

TEST_F(WhetstoneRun, PinnedWorkersRunOnThePlannedCpus) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  // The variable is set just around the planning call, so later tests do not find it in the
  // environment.
  setenv("SUITE_PIN", "cores", 1);
  const int planned = pin_setup("whetstone-test", kMaxWorkers);
  unsetenv("SUITE_PIN");
  if (!planned) {
    // Planning can touch the affinity of the calling thread, so the saved mask is put back on this
    // early way out as well as at the end.
    sched_setaffinity(0, sizeof saved, &saved);
    GTEST_SKIP() << "fewer than " << kMaxWorkers << " CPUs to pin the workers on";
  }
  clear_pin_observations();
  whetstone_settings.passes = 1;
  whetstone_settings.recording_mode = kRecordSpeeds;
  EXPECT_EQ(run_loop_in_workers(4, kMaxWorkers), 1);
  // Observed CPUs and the plan count workers from 0, while the result slots count them from 1.
  for (int t = 0; t < kMaxWorkers; t++) {
    EXPECT_EQ(worker_observed_cpu(t), pin_plan().cpu[t]) << "worker " << t;
    EXPECT_EQ(worker_observed_cpu_count(t), 1) << "worker " << t;
  }
  reset_pin_plan();
  sched_setaffinity(0, sizeof saved, &saved);
}

}  // namespace
