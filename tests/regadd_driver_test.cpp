// Register-add driver: a pass's workers, priorities as nice values, the
// scenario rows, and whole runs in-process through the frame with a
// scripted stand-in for the windows (save, exit prompt, auto-run, errors).
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "guishell/shell.h"
#include "regadd/driver.h"
#include "regadd/program.h"
#include "regadd/report.h"
#include "platform/threads.h"
#include "sysident/processor.h"
#include "sysident/stopwatch.h"
#include "sysident/system_report.h"
#include "tests/test_files.h"

namespace {

void sleep_for_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct alignas(16) OperandStore {
  AddOperands sets[kWorkerCount + 1];
};

// The counts and threads of a pass's workers while the main thread measures
// (observe) and once they were stopped (observe_parked).
struct PassSample {
  double calls[kWorkerCount];
  int tid[kWorkerCount], nice[kWorkerCount];
  int started[kWorkerCount];
};
PassSample while_running, when_stopped;
int sampled_workers = 0;
void sample_into(PassSample& sample) {
  for (int n = 0; n < sampled_workers; ++n) {
    sample.calls[n] = add_workers[n].calls.load();
    sample.tid[n] = add_workers[n].tid.load();
    sample.nice[n] = thread_nice(sample.tid[n]);
    sample.started[n] = add_workers[n].started;
  }
}
void sample_running(int, int) { sample_into(while_running); }
void sample_stopped(int, int) { sample_into(when_stopped); }

class RegaddPass : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = regadd_settings;
    regadd_settings.measure_seconds = 0.03;
    regadd_settings.observe = sample_running;
    regadd_settings.observe_parked = sample_stopped;
  }
  void TearDown() override { regadd_settings = saved_; }
  RegaddSettings saved_;
};

// Each worker counts its calls only while the pass runs, stops after the
// call it is in, and has ended when the pass returns.
TEST_F(RegaddPass, WorkersCountWhileTheMainThreadMeasuresAndAreJoined) {
  static OperandStore store;
  sampled_workers = 3;  // integer, floating point, integer
  double seconds = 0.0, main_calls = 0.0;
  ASSERT_EQ(run_worker_pass(3, current_nice(), store.sets, system_report.has_sse, &seconds, &main_calls, 0, 0), 1);
  EXPECT_GE(seconds, 0.03);
  EXPECT_GT(main_calls, 0.0);
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE("worker " + std::to_string(n + 1));
    EXPECT_EQ(while_running.started[n], 1);
    EXPECT_GT(while_running.calls[n], 0.0);
    EXPECT_GE(when_stopped.calls[n], while_running.calls[n]);
    // Afterwards the interval's calls, no more than the worker made.
    EXPECT_GT(add_workers[n].calls.load(), 0.0);
    EXPECT_LE(add_workers[n].calls.load(), when_stopped.calls[n]);
    EXPECT_EQ(add_workers[n].started, 0);
    EXPECT_EQ(thread_nice(while_running.tid[n]), -100) << "the thread has ended";
    EXPECT_EQ(add_workers[n].operands, &store.sets[n + 1]);
  }
  EXPECT_EQ(store.sets[1].integer.int_add_result, 2200004);
  // The next pass starts the count afresh, on new threads.
  const int first_tid = while_running.tid[0];
  const double first_calls = add_workers[0].calls.load();
  sleep_for_ms(20);
  EXPECT_EQ(add_workers[0].calls.load(), first_calls) << "a stopped worker adds nothing";
  ASSERT_EQ(run_worker_pass(1, current_nice(), store.sets, system_report.has_sse, &seconds, &main_calls, 0, 1), 1);
  EXPECT_NE(while_running.tid[0], first_tid);
  EXPECT_LE(add_workers[0].calls.load(), when_stopped.calls[0]);
}

// Workers run at the pass's nice value, lower than the main thread's or
// back at it in the next pass (a fresh thread each time), and the main
// thread keeps its own.
TEST_F(RegaddPass, WorkersRunAtThePassPriority) {
  static OperandStore store;
  const int normal = current_nice();
  const int lowered = below_normal_nice(normal);
  if (lowered == normal) GTEST_SKIP() << "started at the lowest priority: nothing to lower";
  sampled_workers = 2;
  double seconds = 0.0, main_calls = 0.0;
  for (int nice_value : {lowered, normal}) {
    SCOPED_TRACE(nice_value);
    ASSERT_EQ(run_worker_pass(2, nice_value, store.sets, 0, &seconds, &main_calls, 0, 0), 1);
    for (int n = 0; n < 2; ++n) EXPECT_EQ(while_running.nice[n], nice_value) << "worker " << n + 1;
    EXPECT_EQ(current_nice(), normal);
  }
}

// A worker that cannot be made: said, the others joined, nothing measured.
TEST_F(RegaddPass, AWorkerThatCannotStartIsNamedAndTheOthersJoined) {
  static OperandStore store;
  sampled_workers = 0;
  double seconds = -1.0, main_calls = -1.0;
  fail_thread_start_at(2);
  testing::internal::CaptureStderr();
  const int started = run_worker_pass(3, current_nice(), store.sets, 0, &seconds, &main_calls, 0, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  fail_thread_start_at(0);
  EXPECT_EQ(started, 0);
  EXPECT_NE(err.find("cannot start worker thread 2 of 3"), std::string::npos) << err;
  EXPECT_EQ(seconds, -1.0) << "no measurement";
  for (const AddWorker& worker : add_workers) EXPECT_EQ(worker.started, 0);
}

TEST(RegaddWorkers, NiceValuesFromStatLines) {
  EXPECT_EQ(parse_stat_nice("4242 (addspeed64) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 20 5 8 0"), 5);
  EXPECT_EQ(parse_stat_nice("7 (a b) (c) R 1 2 3 4 5 6 7 8 9 10 11 12 13 14 20 -3 1 0"), -3);
  EXPECT_EQ(parse_stat_nice("7 (short) R 1 2"), -100);
  EXPECT_EQ(parse_stat_nice("garbage"), -100);
  EXPECT_EQ(below_normal_nice(0), 5);
  EXPECT_EQ(below_normal_nice(17), 19);
}

TEST(RegaddScenarios, RowsFollowTheThreadsPlaces) {
  const char letters[] = "abcd";
  int seen[kRowCount] = {};
  for (int s = 0; s < kScenarioCount; ++s) {
    const AddScenario& scenario = add_scenarios[s];
    for (int n = 0; n <= scenario.workers; ++n) {
      // Place 1 is the main thread, place n + 1 worker n.
      int row = scenario_row(scenario, n);
      ASSERT_GE(row, 0);
      ASSERT_LT(row, kRowCount);
      ++seen[row];
      std::string label = add_rows[row].label;
      EXPECT_EQ(label.substr(0, 9), std::string("Thread ") + letters[s] + std::to_string(n + 1))
          << "worker " << n;
      EXPECT_EQ(add_rows[row].is_float, n % 2 == 0 ? 1 : 0) << label;
      EXPECT_NE(label.find(scenario.below_normal && n > 0 ? "Norm-1" : (s == 0 ? "Same" : "Norm")),
                std::string::npos);
    }
  }
  for (int row = kRowA1; row < kRowCount; ++row) EXPECT_EQ(seen[row], 1) << row;
}

// --- whole runs through the frame ---

struct Step {
  int control;  // 0: a menu command; else the panel control that reports
  int command;  // the command, or the control's notification code
};

std::vector<std::string> events;
std::vector<Step> script;
std::vector<std::string> save_choices;  // "" cancels the dialog
std::vector<int> answers;               // message-box answers, No when empty
std::vector<std::string> proposals;

void record(const std::string& event) { events.push_back(event); }

int frame_create(const ProgramFrame&, const char*) { return 1; }
void frame_nothing() {}
void frame_title(const char*) {}
void frame_show_dialog(int, const PanelContent& content) {
  const ListContent& list = content.lists[0];
  record("panel " + std::to_string(list.item_count) + " " +
         (list.item_count ? list.items[list.item_count - 1] : ""));
}
void frame_remove_dialog(int) { record("remove panel"); }
int frame_message(const char* text, const char* caption, MessageKind kind) {
  record(std::string("message ") + caption + ": " + text);
  if (kind != kMessageQuestion) return kAnswerOk;
  if (answers.empty()) return kAnswerNo;
  int answer = answers.front();
  answers.erase(answers.begin());
  return answer;
}
void frame_about(const AboutBox&) {}
int frame_choose(const char* proposed, const char* directory, char* chosen, size_t size) {
  proposals.push_back(std::string(directory) + "/" + proposed);
  std::string choice = save_choices.empty() ? "" : save_choices.front();
  if (!save_choices.empty()) save_choices.erase(save_choices.begin());
  record(choice.empty() ? "save dialog cancelled" : "save dialog " + choice);
  if (choice.empty()) return 0;
  // A real dialog may leave the process in the chosen folder.
  if (chdir("/") != 0) return 0;
  std::snprintf(chosen, size, "%s", choice.c_str());
  return 1;
}
void frame_wait() {
  if (script.empty()) {
    record("idle");
    quit_flag = 1;
    return;
  }
  Step step = script.front();
  script.erase(script.begin());
  record("step");
  if (step.control)
    panel_control_event(kPanelSlot, step.control, step.command);
  else
    post_command(step.command);
}
int frame_escape() { return 0; }

const FrameOps scripted_frame = {0,           frame_create,   frame_nothing,      frame_title,
                                 frame_show_dialog, frame_remove_dialog, frame_message,
                                 frame_about, frame_choose,   frame_wait,         frame_nothing,
                                 frame_escape};

class RegaddProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(scratch_.entered, 1);
    saved_settings_ = regadd_settings;
    regadd_settings.measure_seconds = 0.002;
    std::snprintf(log_file_name, sizeof log_file_name, "DUZIdid.txt");
    results_saved = 0;
    events.clear();
    script.clear();
    save_choices.clear();
    answers.clear();
    proposals.clear();
  }
  void TearDown() override {
    regadd_settings = saved_settings_;
  }
  int run(std::vector<std::string> words, const FrameOps* ops = &scripted_frame) {
    std::vector<char*> argv;
    words.insert(words.begin(), "addspeed");
    for (std::string& w : words) argv.push_back(w.data());
    return WinMain(addspeed_program, ops, static_cast<int>(argv.size()), argv.data());
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  int count(const std::string& event) const {
    int n = 0;
    for (const std::string& e : events) n += e == event;
    return n;
  }
  ScratchCwd scratch_{"regadd-test"};  // the working folder of each test
  const std::string& dir_ = scratch_.dir;
  RegaddSettings saved_settings_;
};

const char kBlockStart[] = "\n\n #####################################################################\n";

int block_count(const std::string& text) {
  int n = 0;
  for (size_t at = text.find(kBlockStart); at != std::string::npos;
       at = text.find(kBlockStart, at + 1))
    ++n;
  return n;
}

std::string current_dir() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

TEST_F(RegaddProgram, StagesShowAsTheyFinishAndACancelledSaveWritesNothing) {
  // A selection change in the list, an unknown notification, Save (dialog
  // cancelled), then the panel's Exit: Yes, and that dialog cancelled too.
  script = {{949, 1}, {949, 5}, {0, kCommandSave}, {934, 0}};
  save_choices = {"", ""};
  answers = {kAnswerYes};
  EXPECT_EQ(run({}), kExitNormal);
  std::vector<std::string> panels;
  for (const std::string& e : events)
    if (e.rfind("panel ", 0) == 0) panels.push_back(e);
  const char* stages[] = {"panel 9  Floating Point Test Running",
                          "panel 12  Integer Test Running",
                          "panel 13  Two Thread Test Running",
                          "panel 15  Four Thread Test Running",
                          "panel 19  Six Thread Test Running",
                          "panel 25  Eight Thread Test Running",
                          "panel 31  32 bit Integer MIPS ",
                          "panel 33  Test Finished"};
  ASSERT_GE(panels.size(), 9u);
  for (size_t i = 0; i < 8; ++i)
    EXPECT_EQ(panels[i + 1].substr(0, std::strlen(stages[i])), stages[i]) << i;
  EXPECT_EQ(count("save dialog cancelled"), 2);
  EXPECT_EQ(count("message Last Results Not Saved: Save last results ?"), 1);
  // The selection change replaces the panel; the unknown code does nothing.
  std::vector<size_t> steps;
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i] == "step") steps.push_back(i);
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(events[steps[0] + 1].substr(0, 22), "panel 33  Test Finishe");
  EXPECT_EQ(steps[1] + 1, steps[2]);
  EXPECT_EQ(read_file(path("DUZIdid.txt")), "");
  struct stat st;
  EXPECT_NE(stat(path("DUZIdid.txt").c_str(), &st), 0) << "no file was created";
  EXPECT_EQ(test_stage, 10);
}

TEST_F(RegaddProgram, AfterASaveExitAsksNothingAndAfterANewRunItAsksAgain) {
  script = {{933, 0}, {0, kCommandExit}};  // the panel's Save, then the menu's Exit
  save_choices = {path("one.txt")};
  EXPECT_EQ(run({}), kExitNormal);
  EXPECT_EQ(block_count(read_file(path("one.txt"))), 1);
  EXPECT_EQ(count("message Last Results Not Saved: Save last results ?"), 0);
  EXPECT_EQ(current_dir(), dir_) << "the start-up directory is restored after the dialog";
  EXPECT_EQ(proposals.at(0), dir_ + "/DUZIdid.txt");

  events.clear();
  script = {{0, kCommandSave}, {937, 0}, {0, kCommandExit}};  // Save, Re-Run, Exit (No)
  save_choices = {path("two.txt")};
  EXPECT_EQ(run({}), kExitNormal);
  EXPECT_EQ(block_count(read_file(path("two.txt"))), 1);
  EXPECT_EQ(count("message Last Results Not Saved: Save last results ?"), 1);
}

TEST_F(RegaddProgram, SavesAppendWholeBlocksAndKeepWhatTheFileHeld) {
  const std::string earlier = "earlier results\nkept as they were\n";
  FILE* f = std::fopen(path("log.txt").c_str(), "w");
  std::fputs(earlier.c_str(), f);
  std::fclose(f);
  // A write that fails is reported and leaves the results unsaved: Exit
  // asks, and Yes saves through the dialog.
  script = {{0, kCommandSave}, {0, kCommandExit}};
  save_choices = {"/dev/full", path("log.txt")};
  answers = {kAnswerYes};
  EXPECT_EQ(run({}), kExitNormal);
  EXPECT_EQ(count("message /dev/full: Cannot write log file"), 1);
  EXPECT_EQ(count("message Last Results Not Saved: Save last results ?"), 1);
  // A second program run appends its own block after the first.
  script = {{0, kCommandSave}, {0, kCommandExit}};
  save_choices = {path("log.txt")};
  EXPECT_EQ(run({}), kExitNormal);
  EXPECT_EQ(proposals.back(), path("log.txt")) << "the dialog proposes the last confirmed file";
  std::string text = read_file(path("log.txt"));
  EXPECT_EQ(text.substr(0, earlier.size()), earlier);
  EXPECT_EQ(block_count(text), 2);
  EXPECT_EQ(text.substr(earlier.size(), std::strlen(kBlockStart)), kBlockStart);
  EXPECT_EQ(text.substr(text.size() - 3), "\n\n\n");
}

// Marks every rate unwritten before a run.
void mark_results_unwritten() {
  for (auto& row : register_add_results.rates)
    for (int32_t& rate : row) rate = -1;
}

// A worker's calls are counted from the start of the main thread's
// interval until the worker is stopped, but its rate divides them by the
// interval alone: a main thread held up before it stops the workers (as a
// busy machine may hold it) raises the workers' rates.  What a worker added
// over the time it was counting is its rate times the interval's share of
// that window, noted once every worker is done (the stopwatch still holds
// the interval's start and last reading).
double interval_share[kScenarioCount][kPassCount];
void note_counting_window(int scenario, int pass) {
  const double window = elapsed_from_ticks(counter_source.count() - program_stopwatch.start_count,
                                           counter_source.frequency()).seconds;
  interval_share[scenario][pass] = program_stopwatch.last_seconds / window;
}
// The main thread held up for 20 ms after the first interval of each
// scenario, as a busy machine may hold it, before it stops the workers.
void hold_up_main_thread(int, int pass) {
  if (pass == 0) sleep_for_ms(20);
}

// Every rate of a finished run is a real one: every row was written, the
// main thread's rows (it always makes ten calls or more) are above zero,
// every worker counted calls in some pass (one may get no processor time
// within one short pass on a busy machine, which rightly reads 0), and no
// thread added more than one processor could in the time it was counting
// (the widest kernel adds 8 single floats per cycle; the measured clock
// with room for turbo and a coarse first reading).
void expect_every_row_filled() {
  static const double measured = best_cpu_mhz();
  const double mhz = measured > 0 ? measured : 6000.0;
  const double ceiling = mhz * 8.0 * 2.0;
  for (int row = 0; row < kRowCount; ++row)
    for (int pass = 0; pass < kPassCount; ++pass)
      EXPECT_GE(register_add_results.rates[row][pass], 0)
          << add_rows[row].label << " pass " << pass;
  int32_t worker_total[kWorkerCount + 1] = {};
  for (int pass = 0; pass < kPassCount; ++pass) {
    for (int row : {kRowSeparateFloat, kRowSeparateInteger}) {
      EXPECT_GT(register_add_results.rates[row][pass], 0);
      EXPECT_LT(register_add_results.rates[row][pass], ceiling)
          << add_rows[row].label << " pass " << pass;
    }
    for (int s = 0; s < kScenarioCount; ++s) {
      const AddScenario& scenario = add_scenarios[s];
      for (int n = 0; n <= scenario.workers; ++n) {
        const int row = scenario_row(scenario, n);
        const int32_t rate = register_add_results.rates[row][pass];
        if (n == 0)
          EXPECT_GT(rate, 0) << add_rows[row].label << " pass " << pass;
        else
          worker_total[n] += rate;
        const double share = n == 0 ? 1.0 : interval_share[s][pass];
        EXPECT_LT(rate * share, ceiling) << add_rows[row].label << " pass " << pass;
      }
    }
  }
  for (int n = 1; n <= kWorkerCount; ++n) EXPECT_GT(worker_total[n], 0) << "worker " << n;
}

TEST_F(RegaddProgram, AutoRunWritesTheLogWithEveryRowFilled) {
  regadd_settings.measure_seconds = 0.01;
  regadd_settings.observe = hold_up_main_thread;
  regadd_settings.observe_parked = note_counting_window;
  mark_results_unwritten();
  EXPECT_EQ(run({"a", "l", "auto.txt"}), kExitNormal);
  std::string text = read_file(path("AUTO.TXT"));
  EXPECT_EQ(block_count(text), 1);
  EXPECT_NE(text.find(" Eight Threads, All Normal Priority\n"), std::string::npos);
  expect_every_row_filled();
  EXPECT_EQ(test_stage, 10);
  for (const AddWorker& worker : add_workers) EXPECT_EQ(worker.started, 0);
#if SUITE_BITS == 32
  // Without SSE every floating-point row comes from the x87 kernel.
  const int had_sse = system_report.has_sse;
  system_report.has_sse = 0;
  mark_results_unwritten();
  EXPECT_EQ(run_register_tests(), 1);
  system_report.has_sse = had_sse;
  expect_every_row_filled();
  EXPECT_NE(events.back().find("Test Finished"), std::string::npos);
#endif
}

TEST_F(RegaddProgram, AnUnwritableLogFailsTheAutoRunWithItsMessage) {
  EXPECT_EQ(run({"A", "L", "/nonexistent-folder/x.txt"}), kExitRunFailed);
  EXPECT_EQ(count("message /NONEXISTENT-FOLDER/X.TXT: Cannot open log file"), 1);
}

void* no_memory(size_t) { return nullptr; }

TEST_F(RegaddProgram, AllocationFailureEndsTheProgramWithoutChangingTheStage) {
  regadd_settings.allocate = no_memory;
  const int32_t stage = test_stage;
  EXPECT_EQ(run({}), kExitRunFailed);
  EXPECT_EQ(count("message ERROR WILL EXIT: Cannot allocate memory"), 1);
  EXPECT_EQ(test_stage, stage);
  EXPECT_EQ(count("idle"), 0) << "the program ends without waiting for input";

  events.clear();
  EXPECT_EQ(run({"A"}), kExitRunFailed);
  EXPECT_EQ(count("message ERROR WILL EXIT: Cannot allocate memory"), 0) << "quiet in auto-run";
  struct stat st;
  EXPECT_NE(stat(path("DUZIdid.txt").c_str(), &st), 0);
}

// --- priorities: every worker's nice value in every scenario ---
// tests/regadd_priority.sh runs this as an unprivileged user too.

struct NiceSample {
  int scenario, pass, main_nice;
  int worker_nice[kWorkerCount];
};
std::vector<NiceSample> samples;

void sample_nice_values(int scenario, int pass) {
  NiceSample sample = {scenario, pass, current_nice(), {}};
  for (int n = 1; n <= add_scenarios[scenario].workers; ++n)
    sample.worker_nice[n - 1] = thread_nice(add_workers[n - 1].tid.load());
  samples.push_back(sample);
}

TEST_F(RegaddProgram, EveryScenarioRunsItsWorkersAtItsPriority) {
  std::printf("running as uid %d\n", static_cast<int>(getuid()));
  samples.clear();
  regadd_settings.observe = sample_nice_values;
  const int normal = current_nice();
  const int lowered = below_normal_nice(normal);
  if (lowered == normal) GTEST_SKIP() << "started at the lowest priority: nothing to lower";
  EXPECT_EQ(run({"A"}), kExitNormal);
  ASSERT_EQ(samples.size(), static_cast<size_t>(kScenarioCount * kPassCount));
  for (const NiceSample& sample : samples) {
    SCOPED_TRACE("scenario " + std::to_string(sample.scenario) + " pass " +
                 std::to_string(sample.pass));
    EXPECT_EQ(sample.main_nice, normal);
    const AddScenario& scenario = add_scenarios[sample.scenario];
    for (int n = 1; n <= scenario.workers; ++n)
      EXPECT_EQ(sample.worker_nice[n - 1], scenario.below_normal ? lowered : normal)
          << "worker " << n;
  }
}

// Calls each worker had when the main thread's interval ended, and once
// it was parked.
double calls_at_interval_end[kWorkerCount];
std::vector<std::string> overruns;
int parked_passes = 0;

void note_interval_end(int scenario, int) {
  for (int n = 1; n <= add_scenarios[scenario].workers; ++n)
    calls_at_interval_end[n - 1] = add_workers[n - 1].calls.load();
}

void note_parked(int scenario, int pass) {
  ++parked_passes;
  for (int n = 1; n <= add_scenarios[scenario].workers; ++n) {
    const double extra = add_workers[n - 1].calls.load() - calls_at_interval_end[n - 1];
    if (extra > 1.0)
      overruns.push_back("scenario " + std::to_string(scenario) + " pass " +
                         std::to_string(pass) + " worker " + std::to_string(n) + ": " +
                         std::to_string(extra) + " calls");
  }
}

TEST_F(RegaddProgram, ParkingStopsEveryWorkerAfterTheCallItIsIn) {
  // On one CPU a worker left running while others are parked one by one
  // would go on adding calls; asked together, each finishes one at most.
  cpu_set_t saved, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &saved)) {
      CPU_SET(c, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the workers inherit it
  overruns.clear();
  parked_passes = 0;
  regadd_settings.measure_seconds = 0.02;
  regadd_settings.observe = note_interval_end;
  regadd_settings.observe_parked = note_parked;
  const int status = run({"A"});
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(status, kExitNormal);
  EXPECT_EQ(parked_passes, kScenarioCount * kPassCount);
  for (const std::string& overrun : overruns) ADD_FAILURE() << overrun;
}

TEST_F(RegaddProgram, AWorkerThatCannotStartEndsTheRunWithEveryOtherJoined) {
  // Threads 1 to 3 are the two-thread scenario's passes; the 4th is the
  // first worker of the four-thread scenario.
  fail_thread_start_at(4);
  EXPECT_EQ(run({"A"}), kExitRunFailed);
  fail_thread_start_at(0);
  for (const AddWorker& worker : add_workers) EXPECT_EQ(worker.started, 0);
  EXPECT_EQ(test_stage, 2) << "stopped in the four-thread scenario";
  struct stat st;
  EXPECT_NE(stat(path("DUZIdid.txt").c_str(), &st), 0) << "nothing saved from a cut run";
}

TEST_F(RegaddProgram, ATerminationRequestEndsARunWithinTwoSeconds) {
  // A run of one-second measurements in a child; SIGTERM half a second in.
  regadd_settings.measure_seconds = 1.0;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<char*> argv;
    std::string name = "addspeed", a = "A";
    argv.push_back(name.data());
    argv.push_back(a.data());
    _exit(WinMain(addspeed_program, &headless_frame, 2, argv.data()));
  }
  sleep_for_ms(500);
  const auto sent = std::chrono::steady_clock::now();
  kill(child, SIGTERM);
  const int status = wait_status(child);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  EXPECT_EQ(status, 143);
  EXPECT_LT(seconds, 2.0);
  struct stat st;
  EXPECT_NE(stat(path("DUZIdid.txt").c_str(), &st), 0) << "nothing saved from a cut run";
}

}  // namespace
