// Memory test driver: calibration arithmetic from injected call times, the
// size and timer rules, and whole in-process runs through the frame with
// the half-second target lowered: the results log line by line, the
// panels, cancellation by Escape, and the two failures that end a run.
#include <gtest/gtest.h>

#include "tests/test_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "guishell/shell.h"
#include "memaccess/log.h"
#include "memaccess/memtest.h"
#include "memaccess/panels.h"
#include "memaccess/program.h"
#include "sysident/system_report.h"

namespace {

// ---- calibration ----------------------------------------------------------

struct FakeCalls {
  double (*seconds)(int32_t repeat, int32_t end);
  std::vector<std::vector<int32_t>> seen;  // repeat, start, end of each call
};

double fake_call(void* context, int32_t repeat, int32_t start, int32_t end) {
  auto* fake = static_cast<FakeCalls*>(context);
  fake->seen.push_back({repeat, start, end});
  return fake->seconds(repeat, end);
}

TEST(MemaccessCalibration, WindowsAndRepeatsFromCallTimes) {
  using Calls = std::vector<std::vector<int32_t>>;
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
       {0, 25165824, 25165824, 0, 1, 0, 25165824}, {}},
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
    ThreadWork work = {7, 7, 7, 7, 7, 7, 7};
    calibrate_window_with(c.s, work, 0.5, fake_call, &fake);
    EXPECT_EQ(work.start, c.expected.start) << c.what;
    EXPECT_EQ(work.end, c.expected.end) << c.what;
    EXPECT_EQ(work.step, c.expected.step) << c.what;
    EXPECT_EQ(work.repeat, c.expected.repeat) << c.what;
    EXPECT_EQ(work.words_per_call, c.expected.words_per_call) << c.what;
    if (!c.calls.empty()) {
      EXPECT_EQ(fake.seen, c.calls) << c.what;
    }
  }
}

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

TEST(MemaccessDriverRules, SizesByMemoryAndTimerAgreement) {
  EXPECT_EQ(sizes_for_memory(31), 6);
  EXPECT_EQ(sizes_for_memory(32), 7);
  EXPECT_EQ(sizes_for_memory(191), 7);
  EXPECT_EQ(sizes_for_memory(192), 8);
  EXPECT_EQ(sizes_for_memory(static_cast<uint32_t>(-1)), 8);  // compared unsigned
  const struct {
    uint32_t ms;
    double seconds;
    int disagree;
  } cases[] = {{500, 0.5, 0}, {451, 0.5, 0}, {449, 0.5, 1}, {555, 0.5, 0}, {556, 0.5, 1},
               {0, 0.5, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(timers_disagree(c.ms, c.seconds), c.disagree) << c.ms << " ms";
}

// ---- whole runs through the frame -----------------------------------------

// A frame that records what the program showed, runs the tests from the
// message loop once, and presses Escape when told.
struct Recorder {
  int panel_shows;
  int log_shows;
  int waits;
  int escape_at_log_show;  // 0: never
  int escape_down;
  std::vector<std::string> boxes;  // "caption|text"
  std::string title;
};
Recorder rec;
PanelContent first_panel, last_panel, second_log;

int rec_create(const ProgramFrame&, const char* title) {
  rec.title = title;
  return 1;
}
void rec_nothing() {}
void rec_title(const char* title) { rec.title = title; }
void rec_show(int slot, const PanelContent& content) {
  if (slot == kPanelSlot) {
    if (rec.panel_shows++ == 0) first_panel = content;
    last_panel = content;
    return;
  }
  if (++rec.log_shows == 2) second_log = content;
  if (rec.log_shows == rec.escape_at_log_show) rec.escape_down = 1;
}
void rec_remove(int) {}
int rec_box(const char* text, const char* caption, MessageKind) {
  rec.boxes.push_back(std::string(caption) + "|" + text);
  return kAnswerOk;
}
void rec_about(const AboutBox&) {}
int rec_choose(const char*, const char*, char*, size_t) { return 0; }
void rec_wait() {
  if (rec.waits++ == 0)
    post_command(kCommandRun);  // the panel's Run Tests button
  else
    quit_flag = 1;
}
int rec_escape() { return rec.escape_down; }

const FrameOps recording_frame = {0,        rec_create, rec_nothing, rec_title, rec_show,
                                  rec_remove, rec_box,  rec_about,   rec_choose, rec_wait,
                                  rec_nothing, rec_escape};

int allocations = 0, releases = 0, refuse_allocation = 0;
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

constexpr int kSizes = 6;
constexpr const char* kEarlier = "an earlier block stays as it was";

class MemaccessRun : public ::testing::Test {
 protected:
  std::string dir, home;
  MemorySettings saved = memory_settings;
  void SetUp() override {
    char name[] = "/tmp/memaccess-run-XXXXXX";
    dir = mkdtemp(name);
    char cwd[4096];
    home = getcwd(cwd, sizeof cwd);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    FILE* f = std::fopen(kResultsFileName, "w");
    std::fprintf(f, "%s\n", kEarlier);
    std::fclose(f);
    memory_settings = {0.001, 0, kSizes, counting_allocate, counting_release};
    rec = Recorder{};
    allocations = releases = refuse_allocation = 0;
    diagnostics_flag = results_exist = run_in_progress = 0;
  }
  void TearDown() override {
    memory_settings = saved;
    (void)chdir(home.c_str());
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  int run(std::vector<std::string> words) {
    std::vector<char*> argv = {const_cast<char*>("hopscan")};
    for (std::string& w : words) argv.push_back(w.data());
    return WinMain(hopscan_program, &recording_frame, static_cast<int>(argv.size()),
                   argv.data());
  }
};

// What a line of the log must be: exact text, any text, a pattern, or a
// label followed by a number of 8-character figures.
struct Expect {
  enum { kExact, kAny, kPattern, kFigures } how;
  std::string text;
  int figures;
};
Expect exact(const std::string& t) { return {Expect::kExact, t, 0}; }
Expect pattern(const std::string& t) { return {Expect::kPattern, t, 0}; }
Expect figures(const std::string& label, int n) { return {Expect::kFigures, label, n}; }

const char* const kDate = "[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}";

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
      for (int i = 0; i < e.figures; i++)
        if (!std::regex_match(rest.substr(8 * i, 8), std::regex(" *[0-9]+"))) return false;
      return true;
    }
  }
  return false;
}

void expect_lines(const std::string& text, const std::vector<Expect>& expected) {
  const std::vector<std::string> lines = split_lines(text);
  for (size_t i = 0; i < expected.size() && i < lines.size(); i++)
    EXPECT_TRUE(line_matches(expected[i], lines[i]))
        << "line " << i + 1 << ": \"" << lines[i] << "\", expected \"" << expected[i].text << "\"";
  EXPECT_EQ(lines.size(), expected.size());
}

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

int item_figures(const char* item, const char* label) {
  const std::string text = item;
  if (text.compare(0, std::strlen(label), label) != 0) return -1;
  int n = 0;
  for (char c : text) n += c == '\t';
  return n;
}

TEST_F(MemaccessRun, CompleteRunWithDiagnosticsLogsEveryRowAndBothRuntimeTables) {
  ASSERT_EQ(run({"D"}), 0);
  EXPECT_EQ(allocations, 1);
  EXPECT_EQ(releases, 1);
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_EQ(run_in_progress, 0);
  EXPECT_EQ(rec.title, " Vandrel's " + std::string(SUITE_BITS == 32 ? "32" : "64") +
                           (SUITE_BITS == 32 ? " bit Eight Thread Serial/Random MemorySpeed Test"
                                             : " bit Eight Thread Serial/Random Memory Speed Test"));

  std::vector<Expect> expected = header_lines();
  const char* timing[] = {"", " Serial RD ", " Serial WR ", " Random RD ", " Random RW "};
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
      expected.push_back(figures(" Total     ", kSizes));
      expected.push_back(exact(""));
    }
  }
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
  ASSERT_EQ(table->item_count, 29);
  EXPECT_EQ(table->selected, 28);
  EXPECT_STREQ(table->items[2], "  \t \t \t MBytes Per Second At");
  EXPECT_STREQ(table->items[4], " 1 Thread");
  EXPECT_STREQ(table->items[9], " 2 Threads Total");
  EXPECT_STREQ(table->items[24], " 8 Threads Total");
  EXPECT_EQ(item_figures(table->items[8], " Ran RW"), kSizes);
  EXPECT_EQ(item_figures(table->items[28], " Ran RW"), kSizes);
}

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
  EXPECT_EQ(text.substr(text.size() - 3), "\n\n\n");
}

TEST_F(MemaccessRun, FailuresToStartEndTheProgramWithTheirMessages) {
  const struct {
    const char* what;
    int unopenable, refuse;
    std::vector<std::string> words;
    std::vector<std::string> boxes;
    const char* log_tail;  // what the block ends with (memory failures)
  } cases[] = {
      {"results file", 1, 0, {}, {"ERROR WILL EXIT|Cannot open results file"}, nullptr},
      {"results file, auto run", 1, 0, {"A"}, {}, nullptr},
      {"memory", 0, 1, {}, {" ERROR WILL EXIT| Cannot allocate memory"},
       " 1 Thread\n Cannot allocate memory\n\n"},
      {"memory, auto run", 0, 1, {"a"}, {}, " 1 Thread\n Cannot allocate memory\n\n"},
  };
  for (const auto& c : cases) {
    rec = Recorder{};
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
    EXPECT_EQ(allocations, 0) << c.what;
    EXPECT_EQ(rec.log_shows, 0) << c.what;
    if (c.unopenable) {
      rmdir(kResultsFileName);
      continue;
    }
    const std::string text = read_file(kResultsFileName);
    EXPECT_EQ(text.compare(0, std::strlen(kEarlier) + 1, std::string(kEarlier) + "\n"), 0)
        << c.what;
    ASSERT_GE(text.size(), std::strlen(c.log_tail));
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.log_tail)), c.log_tail) << c.what;
  }
}

}  // namespace
