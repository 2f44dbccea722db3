// hopscan itself, started without a display: the failures that end it
// before measuring (results file, memory limited with RLIMIT_AS) and Ctrl-C
// during the run, each with its exit status and what it left in Hoplog.txt.
#include <gtest/gtest.h>

#include "tests/test_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

// hopscan A in dir, standard error into dir/err; address space limited to
// limit_bytes when not 0.
pid_t spawn(const Scratch& scratch, rlim_t limit_bytes) {
  pid_t pid = fork();
  if (pid == 0) {
    unsetenv("DISPLAY");
    if (chdir(scratch.dir.c_str()) != 0) _exit(126);
    int out = open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    if (limit_bytes) {
      rlimit limit = {limit_bytes, limit_bytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    execl(HOPSCAN, HOPSCAN, "A", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(HopscanProcess, ResultsFileThatCannotBeOpenedEndsWithTheMessageOnStandardError) {
  Scratch scratch("memaccess-process");
  ASSERT_EQ(mkdir(scratch.path("Hoplog.txt").c_str(), 0755), 0);
  EXPECT_EQ(wait_status(spawn(scratch, 0)), 1);
  EXPECT_EQ(read_file(scratch.path("err")), "ERROR WILL EXIT: Cannot open results file\n");
}

TEST(HopscanProcess, TooLittleAddressSpaceForTheArrayEndsTheBlockWithTheMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers reserve more address space than the limit";
#endif
  Scratch scratch("memaccess-process");
  // Room to start, not for the 96 MB array.
  EXPECT_EQ(wait_status(spawn(scratch, 64u << 20)), 1);
  EXPECT_NE(read_file(scratch.path("err")).find(" ERROR WILL EXIT:  Cannot allocate memory"),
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
  const std::string log = read_file(scratch.path("Hoplog.txt"));
  EXPECT_EQ(log.compare(0, 8, "earlier\n"), 0);
  EXPECT_NE(log.find("\n Serial RD "), std::string::npos);
  EXPECT_TRUE(ends_with(log, "\n\n\n")) << log;
  EXPECT_EQ(log.find("End of test"), std::string::npos);
}

}  // namespace
