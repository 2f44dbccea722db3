// The fixture programs run without a display: usage and exit statuses,
// progress lines on standard error, message boxes as text, and Ctrl-C or
// SIGTERM ending a run with its results file flushed.
#include <gtest/gtest.h>

#include "tests/test_files.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Starts program in dir without a display, output into dir/out and dir/err.
pid_t spawn(const Scratch& scratch, const char* program, std::vector<std::string> words) {
  ChildSpec child_spec;
  child_spec.argv = {program};
  child_spec.argv.insert(child_spec.argv.end(), words.begin(), words.end());
  child_spec.dir = scratch.dir;
  child_spec.out = "out";
  child_spec.err = "err";
  child_spec.unset_env = {"DISPLAY"};
  return start_child(child_spec);
}

struct Outcome {
  int status;
  std::string out, err;
};

Outcome run(const Scratch& scratch, const char* program, std::vector<std::string> words) {
  int status = wait_status(spawn(scratch, program, words));
  return {status, read_file(scratch.path("out")), read_file(scratch.path("err"))};
}

TEST(Headless, UsageAndExitStatuses) {
  struct Case {
    const char* program;
    std::vector<std::string> words;
    int status;
    const char* out_has;  // nullptr: nothing on standard output
    const char* err_has;  // nullptr: nothing on standard error
  } cases[] = {
      {FIXTURE_STRIDER, {}, 2, nullptr, "option A was not given"},
      {FIXTURE_STRIDER, {"D", "S", "3"}, 2, nullptr, "  T n      number of thread sets"},
      {FIXTURE_ADDSPEED, {"L", "x"}, 2, nullptr, "  L name   results file (default DUZIdid.txt)"},
      {FIXTURE_STRIDER, {"--help"}, 0, "  M n      minimum time of a calibrated call", nullptr},
      {FIXTURE_ADDSPEED, {"A", "-h"}, 0, "Usage: guishell_fixture_addspeed", nullptr},
      {FIXTURE_STRIDER, {"A", "L", "/nonexistent/x.txt"}, 1, nullptr,
       "/NONEXISTENT/X.TXT: Cannot open log file\n"},
      {FIXTURE_ADDSPEED, {"a,l,/nonexistent/y"}, 1, nullptr,
       "/NONEXISTENT/Y: Cannot open log file\n"},
      // Ignored words are named in one line before anything else.
      {FIXTURE_STRIDER, {"Z", "S1", "T"}, 2, nullptr,
       ": ignored option words: Z (no such option), S1 (its value goes in the next word), "
       "T (no value after it)\n"},
      // A name that does not fit is refused: no other file is written.
      {FIXTURE_STRIDER, {"A", "L", std::string(300, 'f')}, 2, nullptr,
       ": the results file name after L has 300 characters, at most 255 fit; nothing was run\n"},
      {FIXTURE_STRIDER, {"A", "L", std::string(255, 'f'), "S", "1", "M", "1"}, 0, nullptr,
       "Test Finished"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + (c.words.empty() ? "" : c.words[0]));
    Scratch scratch("guishell-process");
    Outcome outcome = run(scratch, c.program, c.words);
    EXPECT_EQ(outcome.status, c.status);
    if (c.out_has)
      EXPECT_NE(outcome.out.find(c.out_has), std::string::npos) << outcome.out;
    else
      EXPECT_EQ(outcome.out, "");
    if (c.err_has)
      EXPECT_NE(outcome.err.find(c.err_has), std::string::npos) << outcome.err;
    else
      EXPECT_EQ(outcome.err, "");
    if (c.status == 2) {  // the messages and the usage text, each on lines of its own
      EXPECT_EQ(outcome.err.rfind("guishell_fixture_", 0), 0u) << outcome.err;
      if (c.words.empty() || c.words[0] != "A") {
        EXPECT_NE(outcome.err.find("was not given\nUsage: "), std::string::npos) << outcome.err;
      }
      EXPECT_EQ(outcome.err.back(), '\n') << outcome.err;
    }
    // No run happened or none could write: no results file appeared
    // (but the one under the 255-character name).
    EXPECT_NE(access(scratch.path("Fixture.txt").c_str(), F_OK), 0);
    EXPECT_NE(access(scratch.path("Saved.txt").c_str(), F_OK), 0);
    const bool long_name = c.words.size() > 2 && c.words[2].size() == 255;
    EXPECT_EQ(access(scratch.path(std::string(255, 'F')).c_str(), F_OK) == 0, long_name);
  }
}

TEST(Headless, AutoRunLogsEachNewPanelLineOnce) {
  Scratch scratch("guishell-process");
  Outcome outcome = run(scratch, FIXTURE_STRIDER, {"a", "s", "3", "m", "1", "P", "4"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            " Fixture panel, detail 0, passes 4, sets 5\n"
            "  \n"
            "                                  ------ Ready ------\n"
            "                                  ------ Test Running ------\n"
            " Kbytes     Row\n"
            "        6          1\n"
            "       12          2\n"
            "       18          3\n"
            "                                  ------ Test Finished ------\n");
  EXPECT_EQ(read_file(scratch.path("Fixture.txt")),
            "fixture run\nrow 1\nrow 2\nrow 3\nrun complete\n");

  // addspeed: the start-up run, then the results saved under the L name.
  Outcome saved = run(scratch, FIXTURE_ADDSPEED, {"L", "out.txt", "A"});
  EXPECT_EQ(saved.status, 0);
  EXPECT_EQ(read_file(scratch.path("OUT.TXT")), "fixture results\n");
  EXPECT_NE(saved.err.find(" Test Finished\n"), std::string::npos) << saved.err;
}

TEST(Headless, InterruptEndsTheRunWithItsFileFlushedAndClosed) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    Scratch scratch("guishell-process");
    pid_t pid = spawn(scratch, FIXTURE_STRIDER, {"A", "S", "8", "M", "400"});
    // Wait for the first row on the progress log (at most 10 s).
    for (int i = 0; i < 1000; ++i) {
      if (read_file(scratch.path("err")).find("        6          1") != std::string::npos)
        break;
      usleep(10000);
    }
    kill(pid, signal_number);
    EXPECT_EQ(wait_status(pid), 128 + signal_number);
    // The driver never flushed: the shell did, and closed the file.
    std::string log = read_file(scratch.path("Fixture.txt"));
    EXPECT_EQ(log.rfind("fixture run\nrow 1\n", 0), 0u) << log;
    EXPECT_EQ(log.find("run complete"), std::string::npos) << log;
    EXPECT_NE(read_file(scratch.path("err")).find("guishell_fixture_strider" + std::to_string(SUITE_BITS) + ": interrupted\n"),
              std::string::npos);
  }
}

}  // namespace
