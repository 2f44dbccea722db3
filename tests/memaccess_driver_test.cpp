// Memory test driver: calibration arithmetic from injected call times, the
// size, timer and multi-thread rules, and whole in-process runs through the
// frame with the half-second target lowered: the results log line by line,
// the panels, cancellation by Escape and by SIGINT (single- and
// multi-thread phase), the failures that end a run (results file, memory,
// a write, a worker that cannot start), and pinned workers.
// Over 600 lines: the whole-run cases share one fixture (MemaccessRun) and
// one table of expected log lines, which a split would copy.
#include <gtest/gtest.h>

#include "tests/test_files.h"

#include <errno.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "guishell/shell.h"
#include "memaccess/log.h"
#include "memaccess/memtest.h"
#include "memaccess/panels.h"
#include "memaccess/program.h"
#include "platform/interrupt.h"
#include "platform/threads.h"
#include "sysident/system_report.h"

namespace {

// ---- calibration ----------------------------------------------------------

struct FakeCalls {
  // Supplies the time a call claims to have taken, from its repeat count and window end alone, so
  // each case scripts its timing without running any memory test.
  double (*seconds)(int32_t repeat, int32_t end);
  std::vector<std::vector<int32_t>> seen;  // repeat, start, end of each call
};

// Stands in for the timed memory call. It logs the arguments before answering, so seen holds the
// calls in the order the calibration made them. No real time passes, which keeps the results
// independent of the machine.
double fake_call(void* context, int32_t repeat, int32_t start, int32_t end) {
  auto* fake = static_cast<FakeCalls*>(context);
  fake->seen.push_back({repeat, start, end});
  return fake->seconds(repeat, end);
}

using Calls = std::vector<std::vector<int32_t>>;

// Single calls on windows from 0 growing by step: step, 2 × step, ...
Calls growing_windows(int32_t step, int count) {
  Calls calls;
  // Counting from 1 makes the last window step × count: 786432 × 32 = 25165824, the end of the 96
  // MB area.
  for (int k = 1; k <= count; ++k) calls.push_back({1, 0, step * k});
  return calls;
}

// Runs the calibration search against scripted times and checks both its result and its path. For
// 6e-4 s per sweep, one sweep (0.6 ms) is below 5 ms, so the search goes on to 10 sweeps (6 ms).
// Then 0.5 / 6e-4 / 100 = 8.33, cut to a repeat of 8.
TEST(MemaccessCalibration, WindowsAndRepeatsFromCallTimes) {
  const struct {
    const char* what;
    int s;
    double (*seconds)(int32_t repeat, int32_t end);
    ThreadWork expected;  // start, end, step, -, repeat, -, words_per_call
    Calls calls;
  } cases[] = {
      {"20 ms at the first 3072-element window", 2, [](int32_t, int32_t) { return 0.020; },
       {0, 3072, 3072, 0, 1, 0, 3072}, {{1, 0, 3072}}},
      {"growing by N/16 until a call exceeds 5 ms", 3,
       [](int32_t, int32_t end) { return end * 1e-7; },  // 9 windows: 8.14 → 8 × 6144
       {0, 49152, 49152, 0, 1, 0, 49152},
       {{1, 0, 6144}, {1, 0, 12288}, {1, 0, 18432}, {1, 0, 24576}, {1, 0, 30720},
        {1, 0, 36864}, {1, 0, 43008}, {1, 0, 49152}, {1, 0, 55296}}},
      {"96 MB: first above 5 ms at the whole area", 7,
       [](int32_t, int32_t end) { return end >= 25165824 ? 0.2 : 0.001; },  // f = 0.8
       {0, 25165824, 25165824, 0, 1, 0, 25165824},
       growing_windows(786432, 32)},  // N/32 at a time up to the whole area
      {"whole area, 10 sweeps above 5 ms", 0, [](int32_t repeat, int32_t) { return repeat * 6e-4; },
       {0, 1536, 0, 0, 8, 0, 1536}, {{1, 0, 1536}, {10, 0, 1536}}},  // 0.5 / 6e-4 / 100
      {"whole area, 1000 sweeps above 5 ms", 1,
       [](int32_t repeat, int32_t) { return repeat / 65536.0; },  // 0.5 × 65536 / 100
       {0, 6144, 0, 0, 327, 0, 6144},
       {{1, 0, 1536}, {1, 0, 3072}, {1, 0, 4608}, {1, 0, 6144},
        {10, 0, 6144}, {100, 0, 6144}, {1000, 0, 6144}}},
      {"whole area never above 5 ms: repeat capped at 1000", 0,
       [](int32_t, int32_t) { return 1e-6; }, {0, 1536, 0, 0, 1000, 0, 1536},
       {{1, 0, 1536}, {10, 0, 1536}, {100, 0, 1536}, {1000, 0, 1536}}},
  };
  for (const auto& c : cases) {
    FakeCalls fake{c.seconds, {}};
    // Filling with 7 shows that the calibration writes the fields compared below: an expected 0,
    // such as step in the whole-area cases, cannot pass by having been 0 already.
    ThreadWork work = {7, 7, 7, 7, 7, 7, 7};
    // The 0.5 is the target in seconds, passed in so that the expected repeats do not depend on
    // memory_settings.
    calibrate_window_with(c.s, work, 0.5, fake_call, &fake);
    EXPECT_EQ(work.start, c.expected.start) << c.what;
    EXPECT_EQ(work.end, c.expected.end) << c.what;
    EXPECT_EQ(work.step, c.expected.step) << c.what;
    EXPECT_EQ(work.repeat, c.expected.repeat) << c.what;
    EXPECT_EQ(work.words_per_call, c.expected.words_per_call) << c.what;
    // Compares the whole call sequence, so one probe too many, one too few or a changed order
    // fails even when the resulting window is right.
    EXPECT_EQ(fake.seen, c.calls) << c.what;
  }
}

// The word count is cut to whole 1536-word units, then down to a power of two of them, with one
// unit as the least. 5000 words are 3 units, which become 2, so 3072. 25165823 words are 16383
// units, which become 8192, so 12582912.
TEST(MemaccessCalibration, WordsBecomeAPowerOfTwoWindowOf1536Units) {
  const struct {
    int32_t words, step;
  } cases[] = {
      {0, 1536},        {1535, 1536},        {3072, 3072},      {5000, 3072},
      {49152, 49152},   {25165823, 12582912}, {12582912, 12582912},
      {25165824, 25165824},  // 16384 units stay: the whole 96 MB area
  };
  for (const auto& c : cases) EXPECT_EQ(window_for_words(c.words), c.step) << c.words;
}

// Checks the memory thresholds on both sides of 32 and 192, then the agreement of the two timers.
// The timer cases fit a tolerance of a tenth of the larger reading: 451 against 500 is 9.8 % and
// agrees, 449 is 10.2 % and does not; 555 is 9.9 % and agrees, 556 is 10.1 % and does not.
TEST(MemaccessDriverRules, SizesByMemoryAndTimerAgreement) {
  EXPECT_EQ(sizes_for_memory(31), 6);
  EXPECT_EQ(sizes_for_memory(32), 7);
  EXPECT_EQ(sizes_for_memory(191), 7);
  EXPECT_EQ(sizes_for_memory(192), 8);
  // As an unsigned value this is the largest 32-bit number and gets 8 sizes; a signed comparison
  // would see -1 and put it below the 32 threshold.
  EXPECT_EQ(sizes_for_memory(static_cast<uint32_t>(-1)), 8);  // compared unsigned
  const struct {
    uint32_t ms;
    double seconds;
    int disagree;
  } cases[] = {{500, 0.5, 0}, {451, 0.5, 0}, {449, 0.5, 1}, {555, 0.5, 0}, {556, 0.5, 1},
               {0, 0.5, 1}};
  // The last case has a reading of 0 ms, which must count as a disagreement and not upset the
  // comparison.
  for (const auto& c : cases)
    EXPECT_EQ(timers_disagree(c.ms, c.seconds), c.disagree) << c.ms << " ms";
}

TEST(MemaccessDriverRules, EachThreadWorksTheSingleThreadWindowDisplacedBy128Elements) {
  // The last two values, 7 and 41, are the repeat and call counts that must reach each thread
  // unchanged.
  const CalibrationRecord record = {3072, 0, 3072, 3072, 7, 41};
  ThreadWork work[kMaxThreads];
  // Presets all entries to -1, a value the preparation does not produce here, so the check after
  // the loop can tell an untouched entry from a written one.
  for (ThreadWork& w : work) w = {-1, -1, -1, -1, -1, -1, -1};
  prepare_thread_work(record, 24576, 6, work);
  for (int t = 0; t < 6; t++) {
    // The window keeps its length and only moves: thread 5 gets 640 to 3712, still 3072 elements.
    EXPECT_EQ(work[t].start, 128 * t) << t;
    EXPECT_EQ(work[t].end, 3072 + 128 * t) << t;
    EXPECT_EQ(work[t].step, 3072) << t;
    // The limit is the area size passed in and is not displaced with the window.
    EXPECT_EQ(work[t].limit, 24576) << t;
    EXPECT_EQ(work[t].repeat, 7) << t;
    EXPECT_EQ(work[t].calls, 41) << t;
    EXPECT_EQ(work[t].words_per_call, 3072) << t;
  }
  EXPECT_EQ(work[6].start, -1);  // threads past the count untouched
}

// The call count is halved when the kind is read/write and the mean time over the threads is
// strictly more than twice the target. Times 1.2 and 0.9 average 1.05 s, above 1.0, so 40 becomes
// 20; 2.5 with three times 0.5 averages exactly 1.0, so 40 stays. Halving cuts 41 to 20 and does
// not go below 1.
TEST(MemaccessDriverRules, OnlySlowReadWriteMeasurementsHalveTheCalls) {
  const struct {
    const char* what;
    int kind;
    int32_t calls;
    std::vector<double> seconds;  // per thread; target 0.5 s
    int32_t next;
  } cases[] = {
      {"serial RD far too slow", kSerialRd, 40, {3.0, 3.0}, 40},
      {"random RD far too slow", kRandomRd, 40, {3.0, 3.0, 3.0, 3.0}, 40},
      {"serial RW over twice the target", kSerialRw, 40, {1.2, 0.9}, 20},
      {"random RW over twice the target", kRandomRw, 41, {1.1, 1.1}, 20},
      {"RW at exactly twice the target", kSerialRw, 40, {1.0, 1.0}, 40},
      {"RW on target", kRandomRw, 40, {0.5, 0.6}, 40},
      {"RW one call stays one", kSerialRw, 1, {5.0, 5.0}, 1},
      {"RW mean over all threads, not the slowest", kRandomRw, 40, {2.5, 0.5, 0.5, 0.5}, 40},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calls_for_next_threads(c.calls, c.kind, c.seconds.data(),
                                     static_cast<int>(c.seconds.size()), 0.5),
              c.next)
        << c.what;
  }
}

// ---- whole runs through the frame -----------------------------------------

// A frame that records what the program showed, runs the tests from the
// message loop once, and presses Escape when told.
struct Recorder {
  // Counts the shows of the Test Panel; the first one is the introduction, before any results.
  int panel_shows;
  int log_shows;
  // Counts the returns to the message loop; rec_wait uses it to start one run and then quit.
  int waits;
  int escape_at_log_show;  // 0: never
  int escape_at_line;      // Escape at the first log show of this display line; 0: never
  int interrupt_at_line;   // the same, with SIGINT raised by a thread soon after
  // Once set it stays set, like a key held down, until a fresh Recorder replaces this one.
  int escape_down;
  std::vector<std::string> boxes;  // "caption|text"
  std::string title;
};
// Global because the frame's operations are plain functions without a context argument. Tests that
// make several runs assign a new Recorder before each.
Recorder rec;
// Copies of the content as it was at the show, so they can be inspected after the program has
// returned.
PanelContent first_panel, last_panel, second_log;
// Being joinable doubles as the mark that the interrupt has been scheduled. It must be joined
// before another thread is assigned to it or the process ends, or std::terminate is called.
std::thread interrupter;
// Written by the interrupter thread; read it only after joining that thread.
std::chrono::steady_clock::time_point interrupt_raised_at;

// Keeps the title from creation; rec_title later overwrites it, so a test sees the last title set.
int rec_create(const ProgramFrame&, const char* title) {
  rec.title = title;
  return 1;
}
void rec_nothing() {}
void rec_title(const char* title) { rec.title = title; }
// Records each show and injects the cancellations. Shows happen on the program's own path, between
// measurements, which makes them a repeatable point at which to press Escape or schedule a SIGINT.
void rec_show(int slot, const PanelContent& content) {
  if (slot == kPanelSlot) {
    if (rec.panel_shows++ == 0) first_panel = content;
    last_panel = content;
    return;
  }
  // Counts before comparing, so the shows are numbered from 1 and 0 in escape_at_log_show matches
  // none.
  if (++rec.log_shows == 2) second_log = content;
  if (rec.log_shows == rec.escape_at_log_show) rec.escape_down = 1;
  // Tests for at least the wanted line, not equality, so the trigger still works if the count
  // passes it between two shows.
  if (rec.escape_at_line && display_line_count >= rec.escape_at_line) rec.escape_down = 1;
  // Later shows also satisfy the line count; the joinable test keeps them from starting a second
  // thread.
  if (rec.interrupt_at_line && display_line_count >= rec.interrupt_at_line && !interrupter.joinable()) {
    // Every later measurement would take hours: only the workers' own look
    // at the flag between calls ends the next one.
    for (auto& kind : calibration_records)
      for (CalibrationRecord& record : kind) record.calls = 100000000;
    // The 300 ms delay lets this show return and the next measurement begin, so the flag rises
    // while workers are running. The time is taken just before the flag is raised, so the measured
    // delay covers the whole reaction.
    interrupter = std::thread([] {
      usleep(300000);
      interrupt_raised_at = std::chrono::steady_clock::now();
      raise_interrupt_flag(SIGINT);
    });
  }
}
void rec_remove(int) {}
// Records the box and answers OK at once, so a run that reports a failure goes on to its end with
// nobody to click.
int rec_box(const char* text, const char* caption, MessageKind) {
  rec.boxes.push_back(std::string(caption) + "|" + text);
  return kAnswerOk;
}
void rec_about(const AboutBox&) {}
int rec_choose(const char*, const char*, char*, size_t) { return 0; }
// Drives the program without a user: the first wait posts the Run command, and the next one sets
// the quit flag so that WinMain can return.
void rec_wait() {
  if (rec.waits++ == 0)
    post_command(kCommandRun);  // the panel's Run Tests button
  else
    quit_flag = 1;
}
int rec_escape() { return rec.escape_down; }

// Initialised by position, so the entries must stay in the order of FrameOps' fields. rec_nothing
// fills two operations whose calls these tests do not need to see.
const FrameOps recording_frame = {0,        rec_create, rec_nothing, rec_title, rec_show,
                                  rec_remove, rec_box,  rec_about,   rec_choose, rec_wait,
                                  rec_nothing, rec_escape};

// allocations counts granted blocks, and comparing it with releases after a run shows whether the
// memory was given back on that path.
int allocations = 0, releases = 0, refuse_allocation = 0;
// A refusal returns before counting, which is why the memory failure cases expect allocations to
// be 0. Granted blocks are checked for the 16-byte alignment they were asked for.
void* counting_allocate(size_t bytes) {
  if (refuse_allocation) return nullptr;
  ++allocations;
  void* block = std::aligned_alloc(16, bytes);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  return block;
}
void counting_release(void* block) {
  ++releases;
  std::free(block);
}

// The run is limited to the first six sizes, so each complete row has six figures, although the
// log's header still names eight columns.
constexpr int kSizes = 6;
// Put into the results file before a run. Finding it unchanged as the first line shows that the
// program appended and did not overwrite.
constexpr const char* kEarlier = "an earlier block stays as it was";

// Runs the whole program in this process, through WinMain and the recording frame. SetUp replaces
// the memory settings and resets the globals that would carry over from an earlier run; TearDown
// puts the settings back. Tests that loop over cases repeat the parts of this reset they need.
class MemaccessRun : public ::testing::Test {
 protected:
  ScratchCwd scratch{"memaccess-run"};  // the working folder of each test
  const std::string& dir = scratch.dir;
  // Taken when the fixture is constructed, before SetUp installs the test's settings.
  MemorySettings saved = memory_settings;
  // Receives the program's error messages in place of standard error, so that a test can compare
  // them exactly.
  FILE* errors = nullptr;
  void SetUp() override {
    ASSERT_EQ(scratch.entered, 1);
    FILE* f = std::fopen(kResultsFileName, "w");
    std::fprintf(f, "%s\n", kEarlier);
    std::fclose(f);
    errors = tmpfile();
    // The 0.001 s target replaces the half second per measurement, which keeps a complete run of
    // 84 result rows short.
    memory_settings = {0.001, 0, kSizes, counting_allocate, counting_release, errors};
    rec = Recorder{};
    allocations = releases = refuse_allocation = 0;
    // These belong to the program and outlive a WinMain call, so a cancelled run in one test could
    // otherwise affect the next.
    diagnostics_flag = results_exist = run_in_progress = 0;
  }
  // The order matters: joining first ensures the thread cannot raise the interrupt flag after it
  // was cleared, and the settings are restored before the stream they point to is closed.
  void TearDown() override {
    if (interrupter.joinable()) interrupter.join();
    clear_interrupt();
    fail_thread_start_at(0);
    memory_settings = saved;
    fclose(errors);
  }
  // Takes the words by value because argv needs writable characters that live until WinMain
  // returns. The array has no closing null pointer; its length is passed as the count.
  int run(std::vector<std::string> words) {
    std::vector<char*> argv = {const_cast<char*>("hopscan")};
    for (std::string& w : words) argv.push_back(w.data());
    return WinMain(hopscan_program, &recording_frame, static_cast<int>(argv.size()),
                   argv.data());
  }
  std::string errors_text() { return read_stream(errors); }
  // Needs both steps: truncating alone would leave the write position where it was, and the next
  // message would follow a gap of zero bytes.
  void clear_errors() {
    rewind(errors);
    ASSERT_EQ(ftruncate(fileno(errors), 0), 0);
  }
};

// "PROGRAM: " of the messages: this test binary's own name.
std::string prefixed(const std::string& text) {
  return std::string(program_invocation_short_name) + ": " + text + "\n";
}

// What a line of the log must be: exact text, any text, a pattern, or a
// label followed by a number of 8-character figures.
struct Expect {
  enum { kExact, kAny, kPattern, kFigures } how;
  std::string text;
  // Used by kFigures only; the other kinds carry 0.
  int figures;
};
Expect exact(const std::string& t) { return {Expect::kExact, t, 0}; }
Expect pattern(const std::string& t) { return {Expect::kPattern, t, 0}; }
Expect figures(const std::string& label, int n) { return {Expect::kFigures, label, n}; }

// Matches weekday, month, day, time and year. The day must have two digits, so one padded with a
// space does not match.
const char* const kDate = "[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}";

// Checks one log line. For kFigures the rest after the label must be exactly 8 × figures
// characters: a row labelled " Total     " with six figures is 11 + 48 = 59 long.
bool line_matches(const Expect& e, const std::string& line) {
  switch (e.how) {
    case Expect::kExact:
      return line == e.text;
    case Expect::kAny:
      return true;
    case Expect::kPattern:
      return std::regex_match(line, std::regex(e.text));
    case Expect::kFigures: {
      if (line.compare(0, e.text.size(), e.text) != 0) return false;
      const std::string rest = line.substr(e.text.size());
      if (rest.size() != static_cast<size_t>(8 * e.figures)) return false;
      // Each 8-character cell must be spaces and then digits, so a blank cell, a sign, a decimal
      // point or a figure that spilled into its neighbour fails.
      for (int i = 0; i < e.figures; i++)
        if (!std::regex_match(rest.substr(8 * i, 8), std::regex(" *[0-9]+"))) return false;
      return true;
    }
  }
  return false;
}

// Compares the lines both sides have, then the counts. A log cut short thus reports its first
// wrong line as well as the missing ones, and neither list is read past its end.
void expect_lines(const std::string& text, const std::vector<Expect>& expected) {
  const std::vector<std::string> lines = split_lines(text);
  for (size_t i = 0; i < expected.size() && i < lines.size(); i++)
    EXPECT_TRUE(line_matches(expected[i], lines[i]))
        << "line " << i + 1 << ": \"" << lines[i] << "\", expected \"" << expected[i].text << "\"";
  EXPECT_EQ(lines.size(), expected.size());
}

// The lines up to the first result row, starting with the earlier block's line. Tests that use it
// need kEarlier, and nothing more, in the file before the run.
std::vector<Expect> header_lines() {
  return {exact(kEarlier),
          exact(""),
          exact(" #####################################################################"),
          pattern(std::string(" Hopscan 8 Thread Write/Read Test ") + kVersionText + " " + kDate),
          exact(" "),
          exact(kBuildDescription),
          exact(""),
          exact(" The program uses the same code for serial and random use via a complex"),
          exact(" indexing structure and comprises Read (RD) and Read/Write (RW) tests."),
          exact(" They are run to use data from L1 cache, L2 cache and RAM, firstly as a"),
          exact(" single thread then using 2, 4, 6, and 8 threads."),
          exact(""),
          {Expect::kAny, "(attribution)", 0},
          exact(""),
          exact("               ------------------ MBytes Per Second At --------------------"),
          exact("               6 KB   24 KB   96 KB  384 KB  768 KB 1536 KB   12 MB   96 MB"),
          exact(" 1 Thread")};
}

// Counts the figures of a list item by its tabs, one before each figure. A wrong label gives -1,
// which cannot be mistaken for a row without figures.
int item_figures(const char* item, const char* label) {
  const std::string text = item;
  if (text.compare(0, std::strlen(label), label) != 0) return -1;
  int n = 0;
  for (char c : text) n += c == '\t';
  return n;
}

// Builds the whole expected log in the order the program writes it, while labels collects the row
// names again for the two runtime tables at its end.
TEST_F(MemaccessRun, CompleteRunWithDiagnosticsLogsEveryRowAndBothRuntimeTables) {
  // The word D turns on the diagnostics that add the two runtime tables; the run itself still
  // starts from the panel, through rec_wait.
  ASSERT_EQ(run({"D"}), 0);
  EXPECT_EQ(allocations, 1);
  EXPECT_EQ(releases, 1);
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_EQ(run_in_progress, 0);
  // The two word sizes differ in more than the number: the 32-bit title has "MemorySpeed" as one
  // word, the 64-bit one has two.
  EXPECT_EQ(rec.title, " Vandrel's " + std::string(SUITE_BITS == 32 ? "32" : "64") +
                           (SUITE_BITS == 32 ? " bit Eight Thread Serial/Random MemorySpeed Test"
                                             : " bit Eight Thread Serial/Random Memory Speed Test"));

  std::vector<Expect> expected = header_lines();
  // Single-thread row names as the runtime tables spell them, kept apart from the log labels in
  // kind_texts. The empty first entry lets a kind index the array directly.
  const char* timing[] = {"", " Serial RD ", " Serial WR ", " Random RD ", " Random RW "};
  // Entry 0 is a filler, so that result row r has its name at labels[r].
  std::vector<std::string> labels = {""};
  for (int kind = kSerialRd; kind <= kRandomRw; kind++) {
    expected.push_back(figures(kind_texts[kind].log_label, kSizes));
    labels.push_back(timing[kind]);
  }
  expected.push_back(exact(""));
  for (int threads : {2, 4, 6, 8}) {
    expected.push_back(exact(" " + std::to_string(threads) + " Threads"));
    for (int kind = kSerialRd; kind <= kRandomRw; kind++) {
      for (int t = 1; t <= threads; t++) {
        const std::string label = kind_texts[kind].row_label + std::to_string(t);
        expected.push_back(figures(label, kSizes));
        labels.push_back(label);
      }
      // Totals appear in the results but are not added to labels, because the runtime tables list
      // measured rows only.
      expected.push_back(figures(" Total     ", kSizes));
      expected.push_back(exact(""));
    }
  }
  // One filler, 4 single-thread rows and 4 × (2 + 4 + 6 + 8) = 80 thread rows make 85. A wrong
  // count stops here, before the loops below index the vector.
  ASSERT_EQ(labels.size(), 85u);
  expected.push_back(exact(""));
  expected.push_back(pattern(std::string("                     End of test ") + kDate));
  expected.push_back(exact(""));
  expected.push_back(exact("           For approximate speed in MIPS divide MBytes/Second by 3.2"));
  expected.push_back(exact(""));
  for (const char* line : system_report.lines) expected.push_back(exact(line));
  expected.push_back(exact(""));
  expected.push_back(exact(" Runtime Milliseconds QueryPerformanceCounter"));
  for (int r = 1; r <= kResultRows; r++) expected.push_back(figures(labels[r], kSizes));
  expected.push_back(exact(" Runtime Milliseconds timeGetTime"));
  for (int r = 1; r <= kResultRows; r++) expected.push_back(figures(labels[r], kSizes));
  expected.push_back(exact(""));
  expect_lines(read_file(kResultsFileName), expected);

  // The Test Panel before the run: the introduction and the two notes.
  const ListContent* intro = panel_list(&first_panel, kPanelResultsList);
  ASSERT_EQ(intro->item_count, 6);
  EXPECT_EQ(std::string(intro->items[0]),
            std::string(" Hopscan Serial/Random Memory Speed Test ") + kVersionText);
  EXPECT_STREQ(intro->items[5], " single thread then using 2, 4, 6 and 8 threads.");
  const ListContent* notes = panel_list(&first_panel, kPanelNotesList);
  ASSERT_EQ(notes->item_count, 2);
  EXPECT_STREQ(notes->items[0], " Click on Run Tests or Exit button.");

  // The running log after the second Serial RD measurement.
  const ListContent* growing = panel_list(&second_log, kLogResultsList);
  // Five heading items and one result row, which holds two figures after the second measurement:
  // the row grows in place and does not add an item per measurement.
  ASSERT_EQ(growing->item_count, 6);
  EXPECT_STREQ(growing->items[2], "   \t \t \t MBytes Per Second At");
  EXPECT_EQ(item_figures(growing->items[5], " Ser RD"), 2);
  EXPECT_EQ(growing->selected, 5);
  const ListContent* log_notes = panel_list(&second_log, kLogNotesList);
  ASSERT_EQ(log_notes->item_count, 2);
  EXPECT_STREQ(log_notes->items[1],
               "TEST RUNNING - Press ESC to cancel and exit program. It might take some time.");

  // The Test Panel after the run: 5 + 20 + 4 items, the last one selected.
  const ListContent* table = panel_list(&last_panel, kPanelResultsList);
  // Each thread count takes five items, a heading and four rows, so the headings stand at 4, 9,
  // 14, 19 and 24 and the last row at 28. For two or more threads the panel shows totals, not
  // single threads.
  ASSERT_EQ(table->item_count, 29);
  EXPECT_EQ(table->selected, 28);
  EXPECT_STREQ(table->items[2], "  \t \t \t MBytes Per Second At");
  EXPECT_STREQ(table->items[4], " 1 Thread");
  EXPECT_STREQ(table->items[9], " 2 Threads Total");
  EXPECT_STREQ(table->items[24], " 8 Threads Total");
  EXPECT_EQ(item_figures(table->items[8], " Ran RW"), kSizes);
  EXPECT_EQ(item_figures(table->items[28], " Ran RW"), kSizes);
}

// The log is first shown once a measurement is finished, so an Escape pressed at that show still
// leaves one figure in the results file.
TEST_F(MemaccessRun, EscapeDuringTheFirstMeasurementEndsTheRunAfterIt) {
  rec.escape_at_log_show = 1;
  EXPECT_EQ(run({}), kExitRunFailed);
  EXPECT_EQ(allocations, 1);
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(rec.log_shows, 1);    // no dialog follows the cancellation
  EXPECT_EQ(rec.panel_shows, 1);  // the introduction only
  std::vector<Expect> expected = header_lines();
  expected.push_back(figures(" Serial RD ", 1));
  expected.push_back(exact(""));
  expected.push_back(exact(""));
  const std::string text = read_file(kResultsFileName);
  expect_lines(text, expected);
  // Checks the raw end of the file: the newline that closes the unfinished row, then two blank
  // lines.
  EXPECT_EQ(text.substr(text.size() - 3), "\n\n\n");
}

// Covers the two failures that come before any measurement. Each must give the error line and the
// failure status; the message box appears only when the program was not started with the auto-run
// word, which is accepted in either case.
TEST_F(MemaccessRun, FailuresToStartEndTheProgramWithTheirMessages) {
  const std::string unopenable =
      prefixed("Cannot open results file Hoplog.txt: Is a directory");
  const struct {
    const char* what;
    int unopenable, refuse;
    std::vector<std::string> words;
    std::vector<std::string> boxes;
    std::string error_line;
    const char* log_tail;  // what the block ends with (memory failures)
  } cases[] = {
      {"results file", 1, 0, {}, {"ERROR WILL EXIT|Cannot open results file"}, unopenable,
       nullptr},
      {"results file, auto run", 1, 0, {"A"}, {}, unopenable, nullptr},
      {"memory", 0, 1, {}, {" ERROR WILL EXIT| Cannot allocate memory"},
       prefixed("Cannot allocate memory"), " 1 Thread\n Cannot allocate memory\n\n"},
      {"memory, auto run", 0, 1, {"a"}, {}, prefixed("Cannot allocate memory"),
       " 1 Thread\n Cannot allocate memory\n\n"},
  };
  for (const auto& c : cases) {
    // Several runs share this test, so the recorder, the error stream and the results file are
    // reset for each.
    rec = Recorder{};
    clear_errors();
    std::remove(kResultsFileName);
    if (c.unopenable) {
      ASSERT_EQ(mkdir(kResultsFileName, 0755), 0);  // fopen "a+" fails, even for root
    } else {
      FILE* f = std::fopen(kResultsFileName, "w");
      std::fprintf(f, "%s\n", kEarlier);
      std::fclose(f);
    }
    refuse_allocation = c.refuse;
    allocations = 0;
    EXPECT_EQ(run(c.words), kExitRunFailed) << c.what;
    EXPECT_EQ(rec.boxes, c.boxes) << c.what;
    EXPECT_EQ(errors_text(), c.error_line) << c.what;
    EXPECT_EQ(allocations, 0) << c.what;
    // No running log was shown, so the program stopped before its first measurement.
    EXPECT_EQ(rec.log_shows, 0) << c.what;
    if (c.unopenable) {
      rmdir(kResultsFileName);
      continue;
    }
    const std::string text = read_file(kResultsFileName);
    EXPECT_EQ(text.compare(0, std::strlen(kEarlier) + 1, std::string(kEarlier) + "\n"), 0)
        << c.what;
    // Guards the next line: with a shorter text the subtraction would wrap around and substr would
    // throw.
    ASSERT_GE(text.size(), std::strlen(c.log_tail));
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.log_tail)), c.log_tail) << c.what;
  }
}

// The log up to the end of the one-thread table, common to the runs that stop later, in a
// multi-thread phase.
std::vector<Expect> single_thread_rows() {
  std::vector<Expect> expected = header_lines();
  for (int kind = kSerialRd; kind <= kRandomRw; kind++)
    expected.push_back(figures(kind_texts[kind].log_label, kSizes));
  expected.push_back(exact(""));
  return expected;
}

// One 2-thread measurement is finished in both cases, yet no thread row is expected: the log has
// the " 2 Threads" heading and blank lines, because an incomplete table is left out.
TEST_F(MemaccessRun, CancelDuringTheMultiThreadPhaseCutsTheBlockAfterTheFinishedTables) {
  const struct {
    const char* what;
    int escape, interrupt;
    // 130 is 128 + 2, the usual shell status for an end by SIGINT; Escape gives the program's own
    // failure status.
    int status;
  } cases[] = {
      {"Escape after the first 2-thread measurement", 1, 0, kExitRunFailed},
      {"SIGINT during the second 2-thread measurement", 0, 1, 130},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rec = Recorder{};
    rec.escape_at_line = c.escape ? 5 : 0;
    rec.interrupt_at_line = c.interrupt ? 5 : 0;
    allocations = releases = 0;
    FILE* f = std::fopen(kResultsFileName, "w");
    std::fprintf(f, "%s\n", kEarlier);
    std::fclose(f);

    EXPECT_EQ(run({}), c.status);
    const auto returned_at = std::chrono::steady_clock::now();
    // True in the SIGINT case, once its thread was started. The join comes before
    // interrupt_raised_at is read and before the flag is cleared, and it makes the thread object
    // free for reuse.
    if (interrupter.joinable()) {
      interrupter.join();
      // The call counts were raised so far that finishing the measurement would take hours; ending
      // within 10 s shows that the workers noticed the flag between calls.
      EXPECT_LT(std::chrono::duration<double>(returned_at - interrupt_raised_at).count(), 10.0);
    }
    clear_interrupt();
    EXPECT_EQ(errors_text(), c.interrupt ? prefixed("interrupted") : "");
    clear_errors();
    EXPECT_EQ(releases, allocations);
    std::vector<Expect> expected = single_thread_rows();
    for (const char* line : {" 2 Threads", "", "", ""}) expected.push_back(exact(line));
    expect_lines(read_file(kResultsFileName), expected);
  }
}

// Interrupts the first single-thread measurement half a second after the start. The row's label is
// already in the log by then, so the expected line is the label without a figure.
TEST_F(MemaccessRun, SigintDuringAMeasurementEndsTheRunWithoutLoggingIt) {
  memory_settings.target_seconds = 60.0;  // one measurement: a minute
  std::chrono::steady_clock::time_point raised_at;
  std::thread signaller([&] {
    usleep(500000);
    raised_at = std::chrono::steady_clock::now();
    raise_interrupt_flag(SIGINT);
  });
  EXPECT_EQ(run({"A"}), 130);
  const auto returned_at = std::chrono::steady_clock::now();
  // Join before reading raised_at, which the other thread writes. The checks up to here are
  // EXPECTs, so a failure cannot leave the test with the thread still joinable.
  signaller.join();
  EXPECT_LT(std::chrono::duration<double>(returned_at - raised_at).count(), 10.0);
  EXPECT_EQ(errors_text(), prefixed("interrupted"));
  EXPECT_EQ(releases, allocations);
  std::vector<Expect> expected = header_lines();
  for (const char* line : {" Serial RD ", "", ""}) expected.push_back(exact(line));
  expect_lines(read_file(kResultsFileName), expected);
}

// Replaces the file's content. A failed open ends this helper only; the calling test records the
// failure and goes on.
void write_file(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// Makes writing fail at different moments and expects the file to end up as it was before the run:
// the part of the new block already written must be taken out again.
TEST_F(MemaccessRun, WriteFailureTakesTheBlockBackAndEndsTheProgram) {
  // Each line is 33 bytes, so 91 of them give 3003. With 4096-byte pages that leaves 1093 bytes in
  // the file's page for the tmpfs case.
  std::string earlier;
  while (earlier.size() < 3000) earlier += std::string(kEarlier) + "\n";
  enum How { kDevFull, kFullTmpfs, kSizeLimit };
  const struct {
    How how;
    const char* what;
    std::vector<std::string> words;
    const char* reason;
  } cases[] = {
      {kDevFull, "results file linked to /dev/full", {}, "No space left on device"},
      {kDevFull, "results file linked to /dev/full, auto run", {"A"}, "No space left on device"},
      {kFullTmpfs, "tmpfs with part of a page left, full during the run", {"A"},
       "No space left on device"},
      {kSizeLimit, "file size limit past the header", {}, "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rec = Recorder{};
    allocations = releases = 0;
    clear_errors();
    std::remove(kResultsFileName);
    std::string expected_file = earlier;
    // Both helpers are local to the loop body, so the mount and the size limit of one case are
    // gone before the next.
    std::unique_ptr<SmallTmpfs> small;
    std::unique_ptr<FileSizeLimit> limit;
    if (c.how == kDevFull) {
      // Opening /dev/full succeeds and writing to it fails, which separates this case from a
      // results file that cannot be opened.
      ASSERT_EQ(symlink("/dev/full", kResultsFileName), 0);
      expected_file = "";  // /dev/full reads as zeros: nothing to compare
    } else if (c.how == kFullTmpfs) {
      small = std::make_unique<SmallTmpfs>(dir + "/small");
      // Passes over this case alone; GTEST_SKIP would return from the test and lose the file size
      // case after it.
      if (!small->mounted) {
        std::printf("[  SKIPPED ] %s: cannot mount a tmpfs here (%s)\n", c.what,
                    small->why.c_str());
        continue;
      }
      // Hoplog.txt in the tmpfs: the header fits in its page, a later row does not.
      write_file(small->path + "/Hoplog.txt", earlier);
      ASSERT_EQ(symlink((small->path + "/Hoplog.txt").c_str(), kResultsFileName), 0);
      // Filled after the file was written: the file keeps the rest of its own page but cannot get
      // another one.
      small->fill();
    } else {
      write_file(kResultsFileName, earlier);
      // Allows 3003 + 1500 = 4503 bytes, so the limit is met in the result rows and not in the
      // header.
      limit = std::make_unique<FileSizeLimit>(earlier.size() + 1500);
      ASSERT_TRUE(limit->set);
    }

    const int status = run(c.words);

    // Lifts the limit before anything is checked, since it applies to this whole process and its
    // other files too.
    limit.reset();
    EXPECT_EQ(status, kExitRunFailed);
    EXPECT_EQ(errors_text(), prefixed(std::string("Cannot write Hoplog.txt: ") + c.reason));
    const std::vector<std::string> boxes =
        c.words.empty() ? std::vector<std::string>{"ERROR WILL EXIT|Cannot write results file"}
                        : std::vector<std::string>{};
    EXPECT_EQ(rec.boxes, boxes);
    EXPECT_EQ(releases, allocations);
    if (!expected_file.empty()) {
      EXPECT_EQ(read_file(kResultsFileName), expected_file);
    }
    // Removes the link or the file itself; a link's target is not touched.
    std::remove(kResultsFileName);
  }
}

TEST_F(MemaccessRun, WorkerThatCannotStartEndsTheRunAsACancelDoes) {
  // Each 2-thread test of 6 sizes starts 12 workers: the 51st creation is
  // worker 3 of the first 4-thread measurement.
  const struct {
    // Counted from 1 over the thread creations that follow the arming; 0 turns the failure off.
    int failing_start;
    int worker, threads;
    std::vector<std::string> words;
  } cases[] = {{1, 1, 2, {}}, {51, 3, 4, {"A"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing_start);
    rec = Recorder{};
    allocations = releases = 0;
    clear_errors();
    write_file(kResultsFileName, std::string(kEarlier) + "\n");
    // Armed right before the run and disarmed right after, so that no other thread creation is
    // counted or refused.
    fail_thread_start_at(c.failing_start);
    EXPECT_EQ(run(c.words), kExitRunFailed);
    fail_thread_start_at(0);
    const std::string which = "worker thread " + std::to_string(c.worker) + " of " +
                              std::to_string(c.threads);
    // The reason is the system's text for EAGAIN, the error pthread_create gives when a thread
    // cannot be created for lack of resources.
    EXPECT_EQ(errors_text(), prefixed("cannot start " + which + ": Resource temporarily unavailable"));
    const std::vector<std::string> boxes =
        c.words.empty() ? std::vector<std::string>{"ERROR WILL EXIT|Cannot start " + which}
                        : std::vector<std::string>{};
    EXPECT_EQ(rec.boxes, boxes);
    EXPECT_EQ(releases, allocations);
    std::vector<Expect> expected = single_thread_rows();
    expected.push_back(exact(" 2 Threads"));
    // The 51st creation comes after 4 kinds × 12 = 48 starts of the 2-thread tests, so the whole
    // 2-thread table is expected before the " 4 Threads" heading.
    if (c.threads == 4) {
      for (int kind = kSerialRd; kind <= kRandomRw; kind++) {
        for (int t = 1; t <= 2; t++)
          expected.push_back(figures(kind_texts[kind].row_label + std::to_string(t), kSizes));
        expected.push_back(figures(" Total     ", kSizes));
        expected.push_back(exact(""));
      }
      expected.push_back(exact(" 4 Threads"));
    }
    for (const char* line : {"", "", ""}) expected.push_back(exact(line));
    expect_lines(read_file(kResultsFileName), expected);
  }
}

TEST_F(MemaccessRun, PinnedWorkersRunOnThePlannedCpus) {
  // Pinning may change this process's CPU mask, so the original is kept and put back on both ways
  // out of the test.
  cpu_set_t saved_mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved_mask, &saved_mask), 0);
  setenv("SUITE_PIN", "cores", 1);  // stays set for the run
  if (!pin_setup("hopscan-test", kMaxThreads)) {
    unsetenv("SUITE_PIN");
    sched_setaffinity(0, sizeof saved_mask, &saved_mask);
    GTEST_SKIP() << "fewer than " << kMaxThreads << " CPUs to pin the workers on";
  }
  // Drops observations from earlier runs, so the values checked below come from this one.
  clear_pin_observations();
  // One size is enough, because the thread counts up to 8 are still run and each worker starts at
  // least once.
  memory_settings.max_sizes = 1;
  const int status = run({"A"});
  // Unset before any check, so a failing expectation cannot leave the variable to later tests.
  unsetenv("SUITE_PIN");
  EXPECT_EQ(status, 0);
  for (int t = 0; t < kMaxThreads; t++) {
    EXPECT_EQ(worker_observed_cpu(t), pin_plan().cpu[t]) << "worker " << t;
    // A mask of exactly one CPU shows the worker was bound there, not that it happened to be
    // running on the right one.
    EXPECT_EQ(worker_observed_cpu_count(t), 1) << "worker " << t;
  }
  reset_pin_plan();
  sched_setaffinity(0, sizeof saved_mask, &saved_mask);
}

// Reads the log back and adds up the thread rows column by column until a Total row closes the
// group.
TEST_F(MemaccessRun, EveryTotalIsTheSumOfItsThreadRows) {
  ASSERT_EQ(run({"A"}), 0);
  const std::vector<std::string> lines = split_lines(read_file(kResultsFileName));
  int totals = 0;
  std::vector<double> sum(kSizes, 0.0);
  int rows = 0;
  for (const std::string& line : lines) {
    // The digit after the kind marks a thread row. The one-thread rows have a space there and are
    // skipped, as they have no total.
    const bool thread_row = std::regex_match(line.substr(0, 11), std::regex(" (Serial|Random) R[DW][1-8]"));
    if (!thread_row && line.rfind(" Total     ", 0) != 0) continue;
    ASSERT_EQ(line.size(), 11u + 8 * kSizes) << line;
    for (int s = 0; s < kSizes; s++) {
      const double v = std::atof(line.substr(11 + 8 * s, 8).c_str());
      if (thread_row) {
        sum[s] += v;
      } else {
        // Each printed figure is rounded: within half a unit per row.
        EXPECT_NEAR(v, sum[s], 0.5 * (rows + 1)) << line;
        EXPECT_GT(v, 0.0) << line;
      }
    }
    // A Total row ends its group, so the sums and the row count start again from zero for the next
    // kind.
    if (thread_row) {
      rows++;
    } else {
      totals++;
      std::fill(sum.begin(), sum.end(), 0.0);
      rows = 0;
    }
  }
  EXPECT_EQ(totals, 16);  // 4 thread counts × 4 kinds
}

}  // namespace
