// strider as a user starts it, without a display: an allocation failure
// in auto-run ends the program quietly with status 1, and strider32 runs
// on an emulated processor without SSE (mode 6 skipped, zeros logged).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/test_files.h"

namespace {

// Runs command in dir with no display, output in dir/out and dir/err.
int sh_in(const Scratch& scratch, const std::string& command) {
  const std::string line = "cd '" + scratch.dir + "' && unset DISPLAY && " + command +
                           " </dev/null >out 2>err";
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // sanitizers reserve more than the limit
#else
constexpr bool kSanitized = false;
#endif

TEST(Strider, AllocationFailureInAutoRunEndsQuietlyWithStatusOne) {
  if (kSanitized) GTEST_SKIP() << "address-space limit and sanitizers do not mix";
  Scratch scratch("streamread-process");
  // Eight 131070 KB buffers cannot fit in 600 MB of address space.
  EXPECT_EQ(sh_in(scratch, "ulimit -v 600000 && exec '" STRIDER64 "' A S 8 T 1"), 1);
  EXPECT_EQ(read_file(scratch.path("err")).find("Cannot allocate memory"), std::string::npos);
  EXPECT_EQ(read_file(scratch.path("out")), "");
  // The header was written before the allocation; no results follow.
  const std::string log = read_file(scratch.path("Strider.txt"));
  EXPECT_NE(log.find("MP Bus Speed Test"), std::string::npos);
  EXPECT_EQ(log.find("Part 1"), std::string::npos);
#ifdef BENCHLOG
  // Nothing stopped it: benchlog reads a cut block, not a stopped one.
  FILE* out = popen(("'" BENCHLOG "' json '" + scratch.dir + "' 2>/dev/null").c_str(), "r");
  std::string json;
  char buf[4096];
  size_t n;
  while (out && (n = fread(buf, 1, sizeof buf, out)) > 0) json.append(buf, n);
  if (out) pclose(out);
  EXPECT_NE(json.find("\"status\": \"cut\""), std::string::npos) << json;
  EXPECT_EQ(json.find("stopped"), std::string::npos) << json;
#endif
}

// A results file that cannot take the run's block: "Cannot write" with the
// file's name (box and standard error), status 1, and the file as it was.
TEST(Strider, AWriteThatFailsTakesTheFileBackAndEndsWithStatusOne) {
  struct Case {
    const char* what;
    const char* setup;     // shell commands before the run
    const char* limit;     // shell commands in the run's own shell
    const char* options;
    const char* file;      // results file name as written
    const char* reason;
  } cases[] = {
      {"a link to /dev/full", "ln -s /dev/full Strider.txt", "", "A S 1 T 1 M 1 P 1",
       "Strider.txt", "No space left on device"},
      // A file size limit stands for a disk that fills up during the run:
      // the header fits, the tables do not.
      {"a disk that fills", "printf 'earlier block\\n' > OUT.TXT", "trap '' XFSZ; ulimit -f 3;",
       "A S 2 T 2 M 1 P 1 L out.txt", "OUT.TXT", "File too large"},
      {"a disk that fills at the end", "printf 'earlier block\\n' > OUT.TXT",
       "trap '' XFSZ; ulimit -f 5;", "A S 8 T 1 M 1 P 1 D L out.txt", "OUT.TXT",
       "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch("streamread-process");
    ASSERT_EQ(sh_in(scratch, c.setup), 0);
    // (a device is not read: /dev/full never ends)
    const bool device = std::string(c.setup).rfind("ln ", 0) == 0;
    const std::string before = device ? "" : read_file(scratch.path(c.file));
    // Standard error through a pipe, which the size limit does not touch.
    const std::string run = "cd '" + scratch.dir + "' && unset DISPLAY && (" + c.limit + " '" STRIDER64 "' " +
                            c.options + " 2>&1 >/dev/null </dev/null; echo $? >status) | cat >err";
    ASSERT_EQ(std::system(run.c_str()), 0);
    EXPECT_EQ(read_file(scratch.path("status")), "1\n");
    const std::string err = read_file(scratch.path("err"));
    EXPECT_NE(err.find(std::string(c.file) + ": Cannot write log file\n"), std::string::npos) << err;
    EXPECT_NE(err.find(std::string("strider64: Cannot write ") + c.file + ": " + c.reason + "\n"),
              std::string::npos)
        << err;
    if (!device) {
      EXPECT_EQ(read_file(scratch.path(c.file)), before);
    }
  }
}

// The first SIGINT or SIGTERM ends a run that would go on for ever: the
// rows written so far stay, flushed, in a block benchlog reads as cut.
TEST(Strider, ASignalEndsAnEndlessRunWithItsStatus) {
  struct Case {
    int signal_number;
    const char* options;
    const char* wait_for;  // in the results file before the signal
    const char* reason;    // what benchlog says of the block
  } cases[] = {
      // Every test of set 1 repeats its call 2^31 - 1 times.
      {SIGTERM, "A S 2 M 5 P 99999999999", "Part 1 - 1 Thread",
       "\"reason\": \"stopped by SIGTERM at measurement 1 of 70 (Inc32wds, 6 KB, 1 thread), "},
      // Calibration towards calls of a day.
      {SIGINT, "A M 99999999", " number of passes as before.",
       "\"reason\": \"stopped by SIGINT during calibration, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Scratch scratch("streamread-process");
    ChildSpec child_spec;
    child_spec.argv = {"/bin/sh", "-c", std::string("exec '" STRIDER64 "' ") + c.options};
    child_spec.dir = scratch.dir;
    child_spec.err = "err";
    child_spec.unset_env = {"DISPLAY"};
    pid_t pid = start_child(child_spec);
    for (int i = 0; i < 1000; ++i) {
      if (read_file(scratch.path("Strider.txt")).find(c.wait_for) != std::string::npos) break;
      usleep(10000);
    }
    usleep(300000);
    timespec sent, ended;
    clock_gettime(CLOCK_MONOTONIC, &sent);
    kill(pid, c.signal_number);
    int status = -1;
    for (int i = 0; i < 2000; ++i) {
      int raw = 0;
      if (waitpid(pid, &raw, WNOHANG) == pid) {
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      usleep(10000);
    }
    clock_gettime(CLOCK_MONOTONIC, &ended);
    if (status < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    ASSERT_GE(status, 0) << "still running 20 s after the signal";
    std::printf("ended %.3f s after the signal\n",
                (ended.tv_sec - sent.tv_sec) + (ended.tv_nsec - sent.tv_nsec) * 1e-9);
    EXPECT_EQ(status, 128 + c.signal_number);
    const std::string log = read_file(scratch.path("Strider.txt"));
    EXPECT_NE(log.find(c.wait_for), std::string::npos) << log;
    EXPECT_EQ(log.find("  CPU "), std::string::npos) << log;
    EXPECT_NE(read_file(scratch.path("err")).find("\nstrider64: interrupted\n"), std::string::npos);
#ifdef BENCHLOG
    const std::string json = command_output("'" BENCHLOG "' json '" + scratch.path("Strider.txt") + "' 2>/dev/null");
    // The stop line in the sidecar tells it from a failed run.
    EXPECT_NE(json.find("\"status\": \"stopped\""), std::string::npos) << json;
    EXPECT_NE(json.find(c.reason), std::string::npos) << json;
    EXPECT_NE(json.find("\"errors\": []"), std::string::npos) << json;
#endif
  }
}

#ifdef BENCHLOG
// Two runs started together on one results file: the second waits for the
// first's lock (saying once who holds it), so the file holds two whole
// blocks that benchlog reads without a problem.
TEST(Strider, TwoRunsOnOneFileLeaveTwoWholeBlocks) {
  Scratch scratch("streamread-process");
  pid_t runs[2];
  for (int k = 0; k < 2; ++k) {
    ChildSpec child_spec;
    child_spec.argv = {STRIDER64, "A", "S", "2", "T", "2", "M", "5", "P", "2"};
    child_spec.dir = scratch.dir;
    child_spec.err = "err" + std::to_string(k);
    child_spec.out = "out" + std::to_string(k);
    child_spec.null_input = 1;
    child_spec.unset_env = {"DISPLAY"};
    runs[k] = start_child(child_spec);
  }
  EXPECT_EQ(wait_status(runs[0]), 0);
  EXPECT_EQ(wait_status(runs[1]), 0);
  const std::string waited = read_file(scratch.path("err0")) + read_file(scratch.path("err1"));
  EXPECT_NE(waited.find("strider64: Strider.txt is in use by process "), std::string::npos) << waited;
  const std::string json = command_output("'" BENCHLOG "' json '" + scratch.path("Strider.txt") + "' 2>&1");
  size_t complete = 0;
  for (size_t at = json.find("\"status\": \"complete\""); at != std::string::npos;
       at = json.find("\"status\": \"complete\"", at + 1))
    ++complete;
  EXPECT_EQ(complete, 2u) << json;
  EXPECT_NE(json.find("\"errors\": []"), std::string::npos) << json;
}
#endif

#ifdef STRIDER32
TEST(Strider, ThirtyTwoBitRunsWithoutSse) {
  if (std::system("command -v qemu-i386 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no qemu-i386";
  Scratch scratch("streamread-process");
  // A Pentium II has MMX but no SSE: any SSE instruction would stop the run.
  EXPECT_EQ(sh_in(scratch, "qemu-i386 -cpu pentium2 '" STRIDER32 "' A S 1 T 2 M 1 P 1 D"), 0);
  const std::string log = read_file(scratch.path("Strider.txt"));
  EXPECT_NE(log.find("No SSE, No SSE2"), std::string::npos) << log;
  int rows = 0, ms_rows = 0;
  std::string::size_type at = 0;
  while ((at = log.find("\n        6 ", at)) != std::string::npos) {
    const std::string line = log.substr(at + 1, log.find('\n', at + 1) - at - 1);
    if (line.size() == 72) {
      EXPECT_EQ(line.substr(64), "       0") << line;  // 128bSSE2 not run
      ++rows;
    } else {
      EXPECT_EQ(line.size(), 63u) << line;  // six milliseconds values
      ++ms_rows;
    }
    at += 1;
  }
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(ms_rows, 2);
}
#endif

}  // namespace
