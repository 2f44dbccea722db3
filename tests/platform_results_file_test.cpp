// Results files: what an interrupt closes (the open ones, flushed) and what
// it leaves alone (the closed and the discarded ones); one writer at a time
// (a second open waits for the first's lock, or gives up and says so).
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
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

TEST(ResultsFile, LockHolderIsFoundInProcLocks) {
  const char* text =
      "1: POSIX  ADVISORY  WRITE 100 fd:01:77 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 4242 fd:01:77 0 EOF\n"
      "2: -> FLOCK  ADVISORY  WRITE 4343 fd:01:77 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE 5151 08:02:77 0 EOF\n";
  EXPECT_EQ(lock_holder_in(text, 0xfd, 1, 77), 4242);   // the waiter and the POSIX lock are not it
  EXPECT_EQ(lock_holder_in(text, 8, 2, 77), 5151);      // same inode on another device
  EXPECT_EQ(lock_holder_in(text, 0xfd, 1, 78), 0);
  EXPECT_EQ(lock_holder_in("", 0xfd, 1, 77), 0);
}

// Standard error of the calls in body, as text.
template <typename Body>
std::string stderr_of(Body body) {
  std::fflush(stderr);
  FILE* capture = std::tmpfile();
  const int saved = dup(2);
  dup2(fileno(capture), 2);
  body();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text = read_stream(capture);
  std::fclose(capture);
  return text;
}

// A child holds the file's lock as a running program would; the parent's
// open waits for it and says once who holds it, or gives up after the
// bounded wait with EBUSY and writes nothing.
TEST(ResultsFile, ASecondWriterWaitsForTheFirstOrGivesUp) {
  Scratch scratch("results-file");
  const std::string path = scratch.path("Strider.txt");
  struct Case {
    int hold_ms;  // how long the child keeps the lock
    int wait_ms;  // the parent's bound
    bool opens;
  } cases[] = {{1500, 300, false}, {300, 5000, true}};
  const int saved_wait = results_file_lock_wait_ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hold_ms);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      ResultsFile held;
      if (!results_file_open(held, path.c_str())) _exit(1);
      std::fprintf(held.file, "first block\n");
      (void)!write(ready[1], "x", 1);
      usleep(static_cast<useconds_t>(c.hold_ms) * 1000);
      _exit(results_file_close(held) ? 0 : 1);
    }
    char x;
    ASSERT_EQ(read(ready[0], &x, 1), 1);
    close(ready[0]);
    close(ready[1]);
    results_file_lock_wait_ms = c.wait_ms;
    ResultsFile log;
    int opened = 0;
    const std::string err = stderr_of([&] { opened = results_file_open(log, path.c_str()); });
    results_file_lock_wait_ms = saved_wait;
    const std::string who = "Strider.txt is in use by process " + std::to_string(child) + " (";
    EXPECT_NE(err.find(who), std::string::npos) << err;
    EXPECT_EQ(err.find(who, err.find(who) + 1), std::string::npos) << "said once: " << err;
    EXPECT_EQ(opened, c.opens ? 1 : 0);
    if (opened) {
      std::fprintf(log.file, "second block\n");
      EXPECT_EQ(results_file_close(log), 1);
      EXPECT_EQ(err.find("still in use"), std::string::npos) << err;
    } else {
      EXPECT_EQ(log.error, EBUSY);
      EXPECT_EQ(log.file, nullptr);
      EXPECT_NE(err.find("Strider.txt is still in use by process " + std::to_string(child)), std::string::npos)
          << err;
    }
    EXPECT_EQ(wait_status(child), 0);
    EXPECT_EQ(read_file(path), c.opens ? "first block\nsecond block\n" : "first block\n");
    std::remove(path.c_str());
  }
}

}  // namespace
