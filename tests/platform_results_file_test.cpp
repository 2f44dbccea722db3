// Results files: what an interrupt closes (the open ones, flushed) and what
// it leaves alone (the closed and the discarded ones).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/results_file.h"
#include "tests/test_files.h"

namespace {

TEST(ResultsFile, AnInterruptClosesTheOpenFilesAndOnlyThose) {
  Scratch scratch("results-file");
  const std::string closed = scratch.path("closed.txt");
  const std::string taken_back = scratch.path("taken_back.txt");
  const std::string open = scratch.path("open.txt");
  {
    // Gone before the interrupt: the list must not keep it.
    ResultsFile log;
    ASSERT_EQ(results_file_open(log, closed.c_str()), 1);
    std::fprintf(log.file, "closed\n");
    ASSERT_EQ(results_file_close(log), 1);
  }
  {
    FILE* f = std::fopen(taken_back.c_str(), "w");
    std::fprintf(f, "earlier\n");
    std::fclose(f);
    ResultsFile log;
    ASSERT_EQ(results_file_open(log, taken_back.c_str()), 1);
    std::fprintf(log.file, "cut block\n");
    ASSERT_EQ(results_file_written(log), 1);
    results_file_discard(log);
  }
  ResultsFile log;
  ASSERT_EQ(results_file_open(log, open.c_str()), 1);
  std::fprintf(log.file, "row 1\n");  // still in the stream's buffer
  EXPECT_EQ(read_file(open), "");

  results_file_close_all();
  EXPECT_EQ(log.file, nullptr);
  EXPECT_EQ(log.error, 0);
  EXPECT_EQ(read_file(open), "row 1\n");
  EXPECT_EQ(read_file(closed), "closed\n");
  EXPECT_EQ(read_file(taken_back), "earlier\n");
  results_file_close_all();  // nothing left open
  EXPECT_EQ(read_file(open), "row 1\n");
}

}  // namespace
