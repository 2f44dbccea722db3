// The programs on a terminal (a pseudo-terminal the test holds): Escape
// typed on it cancels a headless hopscan run as it cancels a windowed one,
// also under the suite runner, whose programs read /dev/null; sysreport's
// "Press a key" waits only when it runs alone on the terminal.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/test_files.h"

namespace {

// A program whose controlling terminal is a pseudo-terminal; what it
// writes there is collected from the master side.
struct PtyChild {
  pid_t pid = -1;
  int master = -1;
  std::string output;
  int status = -1;  // once ended
};

PtyChild start_on_pty(const std::string& dir, const std::vector<std::string>& argv, bool suite_runner) {
  PtyChild c;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  c.pid = forkpty(&c.master, nullptr, nullptr, nullptr);
  if (c.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    unsetenv("DISPLAY");
    if (suite_runner) {
      // As tools/run-suite starts them: standard input from /dev/null.
      setenv("SUITE_RUNNER", "1", 1);
      if (!freopen("/dev/null", "r", stdin)) _exit(126);
    } else {
      unsetenv("SUITE_RUNNER");
    }
    execv(args[0], args.data());
    _exit(127);
  }
  return c;
}

// Reads what the child wrote for up to ms, and notes when it ends.
void pump(PtyChild& c, int ms) {
  for (int waited = 0; waited < ms && c.status < 0; waited += 20) {
    pollfd p = {c.master, POLLIN, 0};
    ssize_t n = 0;
    char buf[4096];
    if (poll(&p, 1, 20) > 0) n = read(c.master, buf, sizeof buf);
    if (n > 0)
      c.output.append(buf, static_cast<size_t>(n));
    else
      usleep(20000);  // the terminal hung up (the child is ending): wait for it
    int raw = 0;
    if (waitpid(c.pid, &raw, WNOHANG) == c.pid) c.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
}

bool wait_for(PtyChild& c, const std::string& text, int ms) {
  for (int waited = 0; waited < ms && c.status < 0; waited += 100) {
    if (c.output.find(text) != std::string::npos) return true;
    pump(c, 100);
  }
  return c.output.find(text) != std::string::npos;
}

// Its exit status within ms, else it is killed and -1 returned.
int finish(PtyChild& c, int ms) {
  pump(c, ms);
  if (c.status < 0) {
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
  }
  // What it wrote before it ended.
  char buf[4096];
  ssize_t n;
  pollfd p = {c.master, POLLIN, 0};
  while (poll(&p, 1, 0) > 0 && (n = read(c.master, buf, sizeof buf)) > 0) c.output.append(buf, static_cast<size_t>(n));
  close(c.master);
  return c.status;
}

#ifdef HOPSCAN64
// Escape on the terminal ends the run after the current measurement with
// the cancelled block (three line ends), status 1, and no stop line: the
// windowed program's cancel.
TEST(Terminal, EscapeCancelsAHeadlessRunAlsoUnderTheSuiteRunner) {
  for (bool runner : {false, true}) {
    SCOPED_TRACE(runner ? "under the suite runner" : "alone");
    Scratch scratch("terminal-process");
    PtyChild c = start_on_pty(scratch.dir, {HOPSCAN64, "A"}, runner);
    ASSERT_TRUE(wait_for(c, "Press ESC to cancel", 20000)) << c.output;
    pump(c, 300);
    ASSERT_EQ(write(c.master, "\x1b", 1), 1);
    EXPECT_EQ(finish(c, 30000), 1) << c.output;
    const std::string log = read_file(scratch.path("Hoplog.txt"));
    EXPECT_GE(log.size(), 3u);
    EXPECT_EQ(log.substr(log.size() - 3), "\n\n\n") << log;
    EXPECT_EQ(log.find("End of test"), std::string::npos);
    EXPECT_EQ(read_file(scratch.path("contention.jsonl")).find("\"stop\""), std::string::npos);
  }
}
#endif

#ifdef SYSREPORT
TEST(Terminal, PressAKeyWaitsOnlyForAProgramAloneOnItsTerminal) {
  Scratch scratch("terminal-process");
  PtyChild alone = start_on_pty(scratch.dir, {SYSREPORT}, false);
  ASSERT_TRUE(wait_for(alone, "Press a key", 10000)) << alone.output;
  pump(alone, 500);
  EXPECT_EQ(alone.status, -1) << "it waits for the key";
  ASSERT_EQ(write(alone.master, "k", 1), 1);
  EXPECT_EQ(finish(alone, 10000), 0);

  PtyChild run = start_on_pty(scratch.dir, {SYSREPORT}, true);
  EXPECT_EQ(finish(run, 10000), 0) << run.output;
  EXPECT_NE(run.output.find(" CPUs"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Press a key"), std::string::npos) << run.output;
}
#endif

}  // namespace
