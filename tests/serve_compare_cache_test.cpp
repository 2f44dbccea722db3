// The comparison cache on a SQLite file: the bytes it holds stay within its
// bound, the least recently used machines go first, and what it answers is
// what reading the machine afresh gives, also after eviction and after a
// block is added.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "benchlog/serve/app/app.h"
#include "benchlog/serve/app/caches.h"
#include "benchlog/serve/store/store.h"
#include "tests/test_files.h"

using namespace benchlog::serve;

namespace {

bool same_source(const benchlog::ComparePrepared& a, const benchlog::ComparePrepared& b) {
  if (a.values.size() != b.values.size() || a.figures.size() != b.figures.size() || a.programs != b.programs ||
      a.column.blocks.size() != b.column.blocks.size() || a.column.machines != b.column.machines)
    return false;
  for (size_t k = 0; k < a.values.size(); ++k)
    if (std::memcmp(&a.values[k], &b.values[k], sizeof(double)) != 0) return false;
  for (size_t k = 0; k < a.figures.size(); ++k) {
    const auto &x = a.figures[k], &y = b.figures[k];
    if (x.part != y.part || x.build != y.build || !(x.key == y.key) || x.hash != y.hash || x.first != y.first ||
        x.count != y.count)
      return false;
  }
  for (size_t k = 0; k < a.column.blocks.size(); ++k) {
    const auto &x = a.column.blocks[k], &y = b.column.blocks[k];
    if (x.file != y.file || x.line != y.line || x.program != y.program || x.build != y.build || x.start != y.start ||
        x.status != y.status || x.busy != y.busy)
      return false;
  }
  return true;
}

struct CompareCacheTest : ::testing::Test {
  Scratch dir{"serve-cache-test"};
  std::unique_ptr<Store> store = open_store(dir.dir + "/results.sqlite");
  int64_t token = 0;

  void SetUp() override {
    ASSERT_TRUE(add_token(*store, "lab", "hash"));
    token = find_token(*store, "hash");
    // machineA's four files under three brands (three machines alike in
    // size), and machineB's strider.
    for (const char* brand : {"Cache one", "Cache two", "Cache six"})
      for (const char* file : {"Whets.txt", "Hoplog.txt", "Strider.txt", "DUZIdid.txt"}) upload("machineA", file, brand);
    upload("machineB", "Strider.txt", "");
  }
  static std::string text_of(const std::string& folder, const std::string& file, const std::string& brand) {
    std::string text = read_file(std::string(BENCHLOG_FIXTURES) + "/" + folder + "/" + file);
    if (size_t at = text.find("AMD EPYC"); !brand.empty() && at != std::string::npos) text.replace(at, 8, brand);
    return text;
  }
  void upload(const std::string& folder, const std::string& file, const std::string& brand,
              const std::string& text = "") {
    Upload up = read_upload(file, text.empty() ? text_of(folder, file, brand) : text);
    ASSERT_FALSE(up.blocks.empty()) << folder << "/" << file;
    store_upload(*store, token, file, up.blocks);
  }
  // The machine as read afresh, by a cache that keeps everything.
  std::shared_ptr<const CachedMachine> fresh(int64_t id) {
    CompareCache all;
    return compare_blocks(*store, all, id);
  }
  // The cache's own account: its bytes are those of the machines it keeps,
  // within the bound, each in the order once.
  static void check_account(CompareCache& c) {
    size_t sum = 0;
    for (const auto& [id, e] : c.machines) sum += e.machine->bytes;
    EXPECT_EQ(c.held, sum);
    EXPECT_LE(c.held, c.most);
    EXPECT_EQ(c.order.size(), c.machines.size());
  }
};

TEST_F(CompareCacheTest, KeptWithinItsBoundLeastRecentlyUsedFirstAndAlwaysRight) {
  // The three alike by their brands, then the one with the most blocks of
  // the rest (machineB's).
  std::map<std::string, StoredMachine> by_brand;
  StoredMachine other;
  for (const StoredMachine& m : list_machines(*store))
    if (m.machine.brand.rfind("Cache ", 0) == 0) by_brand[m.machine.brand] = m;
    else if (m.blocks > other.blocks) other = m;
  ASSERT_EQ(by_brand.size(), 3u);
  by_brand["~"] = other;
  std::vector<int64_t> ids;
  std::vector<std::shared_ptr<const CachedMachine>> want;
  for (const auto& [brand, m] : by_brand) {
    ids.push_back(m.id);
    want.push_back(fresh(m.id));
    ASSERT_TRUE(want.back());
    EXPECT_EQ(want.back()->bytes, cached_bytes(*want.back()));
    EXPECT_GT(want.back()->bytes, want.back()->source.values.size() * sizeof(double));
  }
  ASSERT_EQ(want[0]->bytes, want[1]->bytes);
  ASSERT_EQ(want[0]->bytes, want[2]->bytes);

  // Room for two of the three alike.
  CompareCache c;
  c.most = 2 * want[0]->bytes + want[0]->bytes / 2;
  auto get = [&](size_t k, bool read_expected) {
    bool read = false;
    std::shared_ptr<const CachedMachine> m = compare_blocks(*store, c, ids[k], -1, nullptr, &read);
    EXPECT_EQ(read, read_expected) << "machine " << k;
    EXPECT_TRUE(m && same_source(m->source, want[k]->source) && m->span == want[k]->span) << "machine " << k;
    check_account(c);
    return m;
  };
  get(0, true);
  get(1, true);
  get(0, false);  // 0 used last: 1 goes first
  get(2, true);
  EXPECT_EQ(c.machines.count(ids[1]), 0u);
  EXPECT_EQ(c.machines.size(), 2u);
  get(1, true);  // read again after its eviction, the same; 0 went now
  EXPECT_EQ(c.machines.count(ids[0]), 0u);
  get(3, true);
  get(2, false);

  // A block added: the kept entry is stale and read again, with the block.
  std::shared_ptr<const CachedMachine> before = get(2, false);
  std::string text = text_of("machineA", "Whets.txt", "Cache two");  // ids[2], by brand
  for (size_t p = 0; (p = text.find(" 17:", p)) != std::string::npos; p += 4) text.replace(p, 4, " 18:");  // an hour later
  upload("machineA", "Whets.txt", "", text);
  want[2] = fresh(ids[2]);
  std::shared_ptr<const CachedMachine> after = get(2, true);
  EXPECT_GT(after->source.column.blocks.size(), before->source.column.blocks.size());

  // A machine larger than the whole bound is answered, not kept.
  CompareCache small;
  small.most = want[0]->bytes - 1;
  std::shared_ptr<const CachedMachine> m = compare_blocks(*store, small, ids[0]);
  EXPECT_TRUE(m && same_source(m->source, want[0]->source));
  EXPECT_TRUE(small.machines.empty());
  EXPECT_EQ(small.held, 0u);
}

}  // namespace
