// The Linux layer's parsers and its non-blocking key read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "platform/console.h"
#include "platform/directory.h"
#include "platform/osinfo.h"

namespace {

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
  parse_os_release_name("NAME=x\nXPRETTY_NAME=\"no\"\n", name, sizeof name);
  EXPECT_STREQ(name, "");
  parse_os_release_name("", name, sizeof name);
  EXPECT_STREQ(name, "");

  // An over-long value is cut to fit, never overrun.
  std::string text = "PRETTY_NAME=\"" + std::string(300, 'x') + "\"\n";
  parse_os_release_name(text.c_str(), name, sizeof name);
  EXPECT_EQ(std::strlen(name), 127u);
}

TEST(OsInfo, MeminfoAndAddressSpace) {
  const char* meminfo =
      "MemTotal:       24681532 kB\nMemFree:        24000000 kB\nMemAvailable:   24261916 kB\n";
  EXPECT_EQ(parse_meminfo_bytes(meminfo, "MemTotal"), 24681532ull * 1024);
  EXPECT_EQ(parse_meminfo_bytes(meminfo, "MemAvailable"), 24261916ull * 1024);
  EXPECT_EQ(parse_meminfo_bytes(meminfo, "Mem"), 0u);
  EXPECT_EQ(parse_meminfo_bytes(meminfo, "SwapTotal"), 0u);

  const uint64_t unlimited = ~uint64_t{0};
  EXPECT_EQ(user_address_space(32, unlimited), uint64_t{1} << 32);
  EXPECT_EQ(user_address_space(64, unlimited), uint64_t{1} << 47);
  EXPECT_EQ(user_address_space(64, 1u << 30), uint64_t{1} << 30);
}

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
  close(fds[1]);
  int saved = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  int key = console_read_key();
  char left = 0;
  ssize_t got = read(STDIN_FILENO, &left, 1);
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_EQ(key, -1);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(left, 'k');
}

TEST(Directory, CurrentDirectory) {
  char buf[4096];
  ASSERT_EQ(current_directory(buf, sizeof buf), 1);
  EXPECT_EQ(buf[0], '/');
  char tiny[2];
  EXPECT_EQ(current_directory(tiny, sizeof tiny), 0);
  EXPECT_STREQ(tiny, "");
}

}  // namespace
