// The service files blocks by the one machine identity: the runs of one
// machine across a kernel update under one machine, two hosts with one
// description as two, and a database of the earlier rule migrated.
#include <gtest/gtest.h>

#include <map>

#include "benchlog/serve/app/app.h"
#include "tests/test_files.h"

using namespace benchlog::serve;

namespace {

const std::string kFixtures = BENCHLOG_FIXTURES;

std::string strider64_block() {
  std::string text = read_file(kFixtures + "/machineA/Strider.txt");
  size_t first = text.find(" ####");
  return text.substr(0, text.find(" ####", text.find('\n', first)));
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Three strider64 runs, then three more after a kernel update.
std::string six_runs() {
  std::string block = strider64_block(), text;
  const char* days[] = {"Tue Dec 22", "Wed Dec 23", "Thu Dec 24", "Fri Dec 25", "Sat Dec 26", "Sun Dec 27"};
  for (int k = 0; k < 6; ++k) {
    std::string b = replaced(block, "Tue Dec 22", days[k]);
    if (k >= 3) b = replaced(b, "Version 6.18, build 44", "Version 6.19, build 2");
    text += b;
  }
  return text;
}

struct ServeModelTest : ::testing::Test {
  Scratch dir{"serve-model"};
  std::string path() const { return dir.dir + "/results.sqlite"; }
};

TEST_F(ServeModelTest, OneMachineAcrossAKernelUpdateAndOnePerHost) {
  auto store = open_store(path());
  ASSERT_TRUE(add_token(*store, "lab", sha256_hex("secret")));
  int64_t token = find_token(*store, sha256_hex("secret"));
  Upload up = read_upload("Strider.txt", six_runs());
  ASSERT_EQ(up.blocks.size(), 6u);
  EXPECT_EQ(store_upload(*store, token, "Strider.txt", up.blocks).added, 6);
  std::vector<StoredMachine> ms = list_machines(*store);
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].blocks, 6);
  std::string page = page_machine(ms[0], machine_blocks(*store, ms[0].id, true));
  // Every run is on the machine's page, by its date.
  for (const char* day : {"2026-12-22T", "2026-12-23T", "2026-12-24T", "2026-12-25T", "2026-12-26T", "2026-12-27T"})
    EXPECT_NE(page.find(day), std::string::npos) << day;

  // Runs of one description from two hosts: two machines, named by host
  // (the five blocks already known stay where they are).
  std::string other = replaced(six_runs(), "Tue Dec 22 18:22:22", "Tue Dec 22 18:22:23");
  EXPECT_EQ(store_upload(*store, token, "Strider.txt", read_upload("Strider.txt", other, "alpha").blocks).added, 1);
  EXPECT_EQ(store_upload(*store, token, "Strider.txt", read_upload("Strider.txt", replaced(other, "18:22:23", "18:22:24"), "beta").blocks)
                .added,
            1);
  ms = list_machines(*store);
  ASSERT_EQ(ms.size(), 3u);
  EXPECT_EQ(ms[1].host, "alpha");
  EXPECT_EQ(ms[2].host, "beta");
  EXPECT_NE(page_machine(ms[1], machine_blocks(*store, ms[1].id, false)).find("<title>alpha (AMD EPYC, "),
            std::string::npos);
  EXPECT_EQ(upload_host("al pha/../x"), "alpha..x");
}

TEST_F(ServeModelTest, MigrationRekeysAndMergesMachinesOfTheEarlierRule) {
  {
    auto db = open_sqlite(path());
    migrate(*db, 1);
    db->query("INSERT INTO tokens (name, hash, created) VALUES ('t', 'h', 'now')");
    db->query("INSERT INTO uploads (at, token_id, file, blocks_added, blocks_known) VALUES ('now', 1, 'f', 0, 0)");
    // The 64-bit and the 32-bit build's description of one machine (the
    // earlier rule counted the architecture word), and another machine.
    const char* machines[][3] = {{"old-a", "AMD64", "24103"}, {"old-b", "Intel", "24103"}, {"old-c", "AMD64", "48206"}};
    for (auto& m : machines)
      db->query("INSERT INTO machines (key, vendor, features_code, model_code, family, model, stepping, brand, mhz,"
                " architecture, processors, os, memory_mb, lines) VALUES (?, 'AuthenticAMD', '178BFBFD', '00A00F11',"
                " 25, 1, 1, 'AMD EPYC', 2445, ?, 15, 'Linux', ?, 'lines')",
                {Param::of(m[0]), Param::of(m[1]), Param::of(static_cast<int64_t>(std::stoll(m[2])))});
    for (int k = 1; k <= 3; ++k)
      db->query("INSERT INTO blocks (hash, machine_id, upload_id, file_kind, program, build, version, start_time,"
                " end_time, status, options, raw) VALUES (?, ?, 1, 'Strider.txt', 'strider', 64, 'v', '', '',"
                " 'complete', '{}', 'raw')",
                {Param::of("h" + std::to_string(k)), Param::of(k)});
  }
  auto store = open_store(path());
  std::vector<StoredMachine> ms = list_machines(*store);
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_EQ(ms[0].id, 1);
  EXPECT_EQ(ms[0].blocks, 2);
  EXPECT_EQ(ms[1].blocks, 1);
  // New uploads of that machine join the migrated one.
  ASSERT_TRUE(add_token(*store, "lab", sha256_hex("secret")));
  Upload up = read_upload("Strider.txt", strider64_block());
  ASSERT_EQ(up.blocks.size(), 1u);
  EXPECT_EQ(machine_by_key(*store, up.blocks[0].machine.key), ms[0].id);
}

}  // namespace
