// The Linux layer's parsers and its non-blocking key read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/directory.h"
#include "platform/osinfo.h"
#include "platform/threads.h"
#include "platform/clock.h"
#include <ctime>
#include <string>

namespace {

// Fields missing from the release string come out as 0. The build is the third dotted number, so
// "6.1.0-18-amd64" gives 0 and not 18.
TEST(OsInfo, KernelRelease) {
  struct {
    const char* release;
    uint32_t major, minor, build;
  } cases[] = {{"6.1.0-18-amd64", 6, 1, 0},
               {"6.18.44+deb13-cloud-amd64", 6, 18, 44},
               {"5.10.209", 5, 10, 209},
               {"4.19", 4, 19, 0},
               {"6", 6, 0, 0},
               {"", 0, 0, 0},
               {"weird", 0, 0, 0}};
  for (const auto& c : cases) {
    // A zeroed record means the rows expecting 0, 0, 0 hold whether the parser stores zeros or
    // leaves the fields alone.
    VersionInfo v{};
    parse_kernel_release(c.release, &v);
    EXPECT_EQ(v.major, c.major) << c.release;
    EXPECT_EQ(v.minor, c.minor) << c.release;
    EXPECT_EQ(v.build, c.build) << c.release;
  }
}

TEST(OsInfo, OsReleasePrettyName) {
  char name[128];
  parse_os_release_name("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
                        name, sizeof name);
  EXPECT_STREQ(name, "Debian GNU/Linux 12 (bookworm)");
  parse_os_release_name("ID=arch\nPRETTY_NAME=Arch Linux\n", name, sizeof name);
  EXPECT_STREQ(name, "Arch Linux");
  // The key must match from the start of its line. The buffer still holds "Arch Linux" here, so
  // the empty result also shows that a failed search clears it.
  parse_os_release_name("NAME=x\nXPRETTY_NAME=\"no\"\n", name, sizeof name);
  EXPECT_STREQ(name, "");
  parse_os_release_name("", name, sizeof name);
  EXPECT_STREQ(name, "");

  // An over-long value is cut to fit, never overrun.
  std::string text = "PRETTY_NAME=\"" + std::string(300, 'x') + "\"\n";
  // 300 characters go into 128 bytes: 127 are kept and the last byte is the terminator.
  parse_os_release_name(text.c_str(), name, sizeof name);
  EXPECT_EQ(std::strlen(name), 127u);
}

TEST(OsInfo, MeminfoAndAddressSpace) {
  const char* meminfo =
      "MemTotal:       24681532 kB\nMemFree:        24000000 kB\nMemAvailable:   24261916 kB\n";
  // The kB figure is scaled by 1024 in 64 bits, as 24681532 * 1024 is far beyond 32 bits.
  EXPECT_EQ(parse_meminfo_bytes(meminfo, "MemTotal"), 24681532ull * 1024);
  EXPECT_EQ(parse_meminfo_bytes(meminfo, "MemAvailable"), 24261916ull * 1024);
  // "Mem" begins all three lines but is no whole key, so it reads as 0, just like the absent
  // SwapTotal.
  EXPECT_EQ(parse_meminfo_bytes(meminfo, "Mem"), 0u);
  EXPECT_EQ(parse_meminfo_bytes(meminfo, "SwapTotal"), 0u);

  const uint64_t unlimited = ~uint64_t{0};
  // The result is the smaller of the limit and what the pointer width allows: 2^32 or 2^47 when
  // unlimited, but 2^30 under a 1 GiB limit.
  EXPECT_EQ(user_address_space(32, unlimited), uint64_t{1} << 32);
  EXPECT_EQ(user_address_space(64, unlimited), uint64_t{1} << 47);
  EXPECT_EQ(user_address_space(64, 1u << 30), uint64_t{1} << 30);
}

// These records describe the machine running the test, so only bounds and relations between fields
// can be checked.
TEST(OsInfo, QueriesFillRecords) {
  VersionInfo v;
  query_version(&v);
  EXPECT_EQ(v.platform_id, static_cast<uint32_t>(kPlatformLinux));
  EXPECT_GE(v.major, 2u);
  SystemInfo s;
  query_system_info(&s);
  EXPECT_GE(s.processor_count, 1u);
  MemoryStatus m;
  query_memory_status(&m);
  EXPECT_GT(m.total_phys, 0u);
  EXPECT_LE(m.avail_phys, m.total_phys);
  EXPECT_LE(m.avail_virtual, m.total_virtual);
}

TEST(Console, KeyReadReturnsAtOnceWithoutTerminal) {
  // Put a pipe holding a key on standard input: not a terminal, so no wait
  // and nothing consumed.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "k", 1), 1);
  // With the last write end closed, the read further down gets end of file instead of blocking if
  // the key was wrongly consumed.
  close(fds[1]);
  int saved = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  int key = console_read_key();
  char left = 0;
  ssize_t got = read(STDIN_FILENO, &left, 1);
  // Standard input is put back before the checks, so their outcome cannot leave the pipe in place
  // for later tests.
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_EQ(key, -1);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(left, 'k');
}

TEST(Console, EscapeIsToldFromEscapeSequences) {
  const struct {
    const char* bytes;
    int escape;
  } cases[] = {
      {"\x1b", 1},       {"ab\x1b", 1},       {"\x1b\x1b[A", 1},  // Escape, then an arrow key
      {"\x1b[A", 0},     {"\x1bOP", 0},       {"k", 0},
      {"", 0},
  };
  // The failure label skips a leading 0x1b so that the message does not start an escape sequence
  // on the terminal.
  for (const auto& c : cases)
    EXPECT_EQ(escape_in(reinterpret_cast<const unsigned char*>(c.bytes), static_cast<int>(std::strlen(c.bytes))),
              c.escape)
        << c.bytes + (c.bytes[0] == 0x1b);
}

TEST(Directory, CurrentDirectory) {
  char buf[4096];
  ASSERT_EQ(current_directory(buf, sizeof buf), 1);
  EXPECT_EQ(buf[0], '/');
  // Two bytes hold just "/" and its terminator, so the call must fail and leave an empty string;
  // this relies on the tests not running in the root directory.
  char tiny[2];
  EXPECT_EQ(current_directory(tiny, sizeof tiny), 0);
  EXPECT_STREQ(tiny, "");
}

// With "cores", workers take the first allowed CPUs in order; with "spread", every second list
// entry. The main thread takes the next entry in that step, or the first one when the list has run
// out: spread over {2,3,5,7,11} with 3 workers uses entries 0, 2 and 4, and entry 6 does not
// exist, so main gets CPU 2. Spreading 8 workers needs 2 * 8 - 1 = 15 CPUs.
TEST(Pinning, PlansFromSettingAndAllowedCpus) {
  const int eight[] = {0, 1, 2, 3, 4, 5, 6, 7};
  const int sixteen[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const int sparse[] = {2, 3, 5, 7, 11};
  struct {
    const char* value;
    const int* cpus;
    // count is how much of cpus may be used, so a row can offer just the first 2 of eight.
    int count, workers;
    int ok, mode;
    std::string workers_on;  // "cpu,cpu,...|main"
    const char* error_part;
  } cases[] = {
      {nullptr, eight, 8, 8, 1, kPinNone, "", ""},
      {"", eight, 8, 8, 1, kPinNone, "", ""},
      {"none", eight, 8, 8, 1, kPinNone, "", ""},
      {"cores", eight, 8, 4, 1, kPinCores, "0,1,2,3|4", ""},
      {"cores", eight, 8, 8, 1, kPinCores, "0,1,2,3,4,5,6,7|0", ""},
      {"cores", sparse, 5, 3, 1, kPinCores, "2,3,5|7", ""},
      {"spread", sixteen, 16, 8, 1, kPinSpread, "0,2,4,6,8,10,12,14|0", ""},
      {"spread", sixteen, 16, 4, 1, kPinSpread, "0,2,4,6|8", ""},
      {"spread", sparse, 5, 3, 1, kPinSpread, "2,5,11|2", ""},
      {"cores", eight, 2, 8, 0, kPinNone, "", "needs 8 CPUs for 8 threads, the process may use 2"},
      {"spread", eight, 8, 8, 0, kPinNone, "", "needs 15 CPUs"},
      {"Cores", eight, 8, 8, 0, kPinNone, "", "SUITE_PIN=Cores is not known"},
      {"1", eight, 8, 8, 0, kPinNone, "", "is not known"},
  };
  for (const auto& c : cases) {
    PinPlan plan;
    char error[160] = "";
    const std::string label = c.value ? c.value : "(unset)";
    ASSERT_EQ(make_pin_plan(c.value, c.cpus, c.count, c.workers, &plan, error, sizeof error),
              c.ok) << label;
    // Checked for refused settings too: they must leave the plan at kPinNone.
    EXPECT_EQ(plan.mode, c.mode) << label;
    if (c.ok && c.mode != kPinNone) {
      std::string got;
      for (int t = 0; t < plan.worker_count; ++t) got += (t ? "," : "") + std::to_string(plan.cpu[t]);
      got += "|" + std::to_string(plan.main_cpu);
      EXPECT_EQ(got, c.workers_on) << label;
    }
    if (!c.ok) {
      EXPECT_NE(std::string(error).find(c.error_part), std::string::npos) << error;
    }
  }
}

TEST(Threads, SeamFailsOnlyTheNthStart) {
  std::atomic<int> ran{0};
  std::thread slots[4];
  // Starts are counted from 1, so the third one is slots[2].
  fail_thread_start_at(3);
  int started[4];
  int failed_errno = 0;
  for (int k = 0; k < 4; ++k) {
    // Cleared before each start and copied right after a failure, so the value belongs to that
    // start and no later call can overwrite it.
    errno = 0;
    started[k] = start_thread(slots[k], [&ran] { ++ran; });
    if (!started[k]) failed_errno = errno;
  }
  // The failed slot holds no thread, and join on it would throw; a started one left unjoined would
  // end the program when slots is destroyed.
  for (auto& t : slots)
    if (t.joinable()) t.join();
  EXPECT_EQ(started[0] + started[1] + started[3], 3);
  EXPECT_EQ(started[2], 0);
  EXPECT_FALSE(slots[2].joinable());
  EXPECT_EQ(failed_errno, EAGAIN);  // the reason callers print
  EXPECT_EQ(thread_start_permitted(), 1);  // the seam fires once
  fail_thread_start_at(0);
}

TEST(Clock, TickClockResolvesMillisecondsApartFromTheCounter) {
  timespec res{};
  ASSERT_EQ(clock_getres(CLOCK_MONOTONIC_RAW, &res), 0);
  EXPECT_EQ(res.tv_sec, 0);
  EXPECT_LE(res.tv_nsec, 1000000);
  // Readings a few milliseconds apart differ by about that much.
  uint32_t a = tick_clock_ms();
  sleep_ms(5);
  uint32_t b = tick_clock_ms();
  // Unsigned subtraction stays right if the counter wraps between the readings: 3 - 0xFFFFFFFE is
  // 5. There is no upper bound because a sleep may overrun.
  EXPECT_GE(b - a, 5u);
}

}  // namespace
