// hopscan itself, started without a display: its usage text, the failures
// that end it (results file that cannot be opened or written, memory
// limited with RLIMIT_AS) and Ctrl-C during the run, each with its exit
// status, its message and what it left in Hoplog.txt.
#include <gtest/gtest.h>

#include "tests/test_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The program's file name, the prefix of its messages.
const std::string kName = std::strrchr(HOPSCAN, '/') + 1;

// hopscan A (or word) in dir, standard output and error into dir/out and
// dir/err; address space limited to limit_bytes when not 0.
pid_t spawn(const Scratch& scratch, rlim_t limit_bytes, const char* word = "A") {
  ChildSpec child_spec;
  child_spec.argv = {HOPSCAN, word};
  child_spec.dir = scratch.dir;
  child_spec.out = "out";
  child_spec.err = "err";
  child_spec.unset_env = {"DISPLAY"};
  child_spec.address_space = limit_bytes;
  return start_child(child_spec);
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(HopscanProcess, UsageNamesTheResultsFile) {
  Scratch scratch("memaccess-process");
  EXPECT_EQ(wait_status(spawn(scratch, 0, "--help")), 0);
  const std::string out = read_file(scratch.path("out"));
  EXPECT_EQ(out.rfind("Usage: " + kName + " [option]...\n", 0), 0u) << out;
  EXPECT_NE(out.find("Hoplog.txt"), std::string::npos) << out;
  EXPECT_EQ(access(scratch.path("Hoplog.txt").c_str(), F_OK), -1);
}

TEST(HopscanProcess, ResultsFileThatCannotBeOpenedOrWrittenEndsWithTheFileAndReason) {
  const struct {
    const char* what;
    int directory;  // 1: Hoplog.txt is a directory; 0: a link to /dev/full
    std::string message;
  } cases[] = {
      {"a directory", 1, kName + ": Cannot open results file Hoplog.txt: Is a directory\n"},
      {"/dev/full", 0, kName + ": Cannot write Hoplog.txt: No space left on device\n"},
  };
  for (const auto& c : cases) {
    Scratch scratch("memaccess-process");
    if (c.directory) {
      ASSERT_EQ(mkdir(scratch.path("Hoplog.txt").c_str(), 0755), 0);
    } else {
      ASSERT_EQ(symlink("/dev/full", scratch.path("Hoplog.txt").c_str()), 0);
    }
    EXPECT_EQ(wait_status(spawn(scratch, 0)), 1) << c.what;
    EXPECT_EQ(without_busy_warning(read_file(scratch.path("err"))), c.message) << c.what;
  }
}

TEST(HopscanProcess, TooLittleAddressSpaceForTheArrayEndsTheBlockWithTheMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers reserve more address space than the limit";
#endif
  Scratch scratch("memaccess-process");
  // Room to start, not for the 96 MB array.
  EXPECT_EQ(wait_status(spawn(scratch, 64u << 20)), 1);
  EXPECT_NE(read_file(scratch.path("err")).find(kName + ": Cannot allocate memory\n"),
            std::string::npos);
  const std::string log = read_file(scratch.path("Hoplog.txt"));
  EXPECT_TRUE(ends_with(log, " 1 Thread\n Cannot allocate memory\n\n")) << log;
}

TEST(HopscanProcess, CtrlCEndsTheRunAfterTheCurrentMeasurement) {
  Scratch scratch("memaccess-process");
  {
    FILE* f = std::fopen(scratch.path("Hoplog.txt").c_str(), "w");
    std::fprintf(f, "earlier\n");
    std::fclose(f);
  }
  pid_t pid = spawn(scratch, 0);
  // Wait for the first measurement's line in the progress on standard error.
  for (int i = 0; i < 400 && read_file(scratch.path("err")).find(" Ser RD") == std::string::npos; i++)
    usleep(50000);
  kill(pid, SIGINT);
  EXPECT_EQ(wait_status(pid), 130);
  EXPECT_NE(read_file(scratch.path("err")).find(kName + ": interrupted\n"), std::string::npos);
  const std::string log = read_file(scratch.path("Hoplog.txt"));
  EXPECT_EQ(log.compare(0, 8, "earlier\n"), 0);
  EXPECT_NE(log.find("\n Serial RD "), std::string::npos);
  EXPECT_TRUE(ends_with(log, "\n\n\n")) << log;
  EXPECT_EQ(log.find("End of test"), std::string::npos);
}

}  // namespace
