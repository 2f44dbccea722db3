// strider as a user starts it, without a display: an allocation failure
// in auto-run ends the program quietly with status 1, and strider32 runs
// on an emulated processor without SSE (mode 6 skipped, zeros logged).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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
}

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
