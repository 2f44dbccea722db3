// The comparison cache on a SQLite file: the bytes it holds stay within its
// bound, the least recently used machines go first, and what it answers is
// what reading the machine afresh gives, also after eviction and after a
// block is added.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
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
      a.column.blocks.size() != b.column.blocks.size() || a.column.machines != b.column.machines ||
      a.column.name != b.column.name)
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
  // The machine as read afresh from its blocks, by a cache that keeps
  // everything (the inputs kept in the store dropped first).
  std::shared_ptr<const CachedMachine> fresh(int64_t id) {
    drop_inputs();
    CompareCache all;
    bool read = false;
    std::shared_ptr<const CachedMachine> m = compare_blocks(*store, all, id, -1, nullptr, &read);
    EXPECT_TRUE(read);
    return m;
  }
  void drop_inputs() {
    with_db(*store, [](Db& db) { db.query("DELETE FROM compare_inputs"); });
  }
  // The cache's own account: its bytes are those of the machines it keeps,
  // within the bound, each in the order once.
  static void check_account(CompareCache& c) {
    size_t sum = 0;
    for (const auto& [id, e] : c.machines) sum += e.machine->bytes;
    EXPECT_EQ(c.held, sum);
    EXPECT_TRUE(c.most == 0 || c.held <= c.most) << c.held << " of " << c.most;
    EXPECT_EQ(c.order.size(), c.machines.size());
  }
};

TEST_F(CompareCacheTest, KeptWithinItsBoundLeastRecentlyUsedFirstStoredAndAlwaysRight) {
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

  drop_inputs();

  // Room for two of the three alike.  Each answer from memory (the same
  // record as before), from the input the store keeps, or from the blocks.
  enum From { kept, stored, blocks };
  CompareCache c;
  c.most = 2 * want[0]->bytes + want[0]->bytes / 2;
  std::map<size_t, std::shared_ptr<const CachedMachine>> last;
  auto get = [&](size_t k, From from, CompareCache& cache) {
    bool read = false;
    std::shared_ptr<const CachedMachine> m = compare_blocks(*store, cache, ids[k], -1, nullptr, &read);
    EXPECT_EQ(read, from == blocks) << "machine " << k;
    EXPECT_EQ(m == last[k], from == kept) << "machine " << k;
    EXPECT_TRUE(m && same_source(m->source, want[k]->source) && m->span == want[k]->span) << "machine " << k;
    check_account(cache);
    return last[k] = m;
  };
  get(0, blocks, c);
  get(1, blocks, c);
  get(0, kept, c);  // 0 used last: 1 goes first
  get(2, blocks, c);
  EXPECT_EQ(c.machines.count(ids[1]), 0u);
  EXPECT_EQ(c.machines.size(), 2u);
  get(1, stored, c);  // again after its eviction, the same; 0 went now
  EXPECT_EQ(c.machines.count(ids[0]), 0u);
  get(3, blocks, c);

  // A block added: the kept entry and the stored input are stale, the
  // blocks read again.
  std::shared_ptr<const CachedMachine> before = want[2];
  std::string text = text_of("machineA", "Whets.txt", "Cache two");  // ids[2], by brand
  for (size_t p = 0; (p = text.find(" 17:", p)) != std::string::npos; p += 4) text.replace(p, 4, " 18:");  // an hour later
  upload("machineA", "Whets.txt", "", text);
  want[2] = fresh(ids[2]);
  EXPECT_GT(want[2]->source.column.blocks.size(), before->source.column.blocks.size());
  drop_inputs();
  get(2, blocks, c);
  CompareCache elsewhere;  // another service on the database
  get(2, stored, elsewhere);

  // A stored input that is not whole is made again from the blocks (and
  // stored again).
  with_db(*store, [&](Db& db) {
    db.query("UPDATE compare_inputs SET input = substr(input, 1, 300) WHERE machine_id = ?", {Param::of(ids[2])});
  });
  CompareCache third, fourth;
  get(2, blocks, third);
  get(2, stored, fourth);

  // A machine larger than the whole bound is answered, not kept.
  CompareCache small;
  small.most = want[0]->bytes - 1;
  std::shared_ptr<const CachedMachine> m = compare_blocks(*store, small, ids[0]);
  EXPECT_TRUE(m && same_source(m->source, want[0]->source));
  EXPECT_TRUE(small.machines.empty());
  EXPECT_EQ(small.held, 0u);
}

// The stored text gives back every bit of the values and every character
// of the texts; a text cut or spoilt anywhere is refused, never misread.
TEST_F(CompareCacheTest, StoredInputsReadBackExactlyOrNotAtAll) {
  int64_t id = list_machines(*store).at(0).id;
  CachedMachine m = *fresh(id);
  ASSERT_GE(m.source.values.size(), 6u);
  ASSERT_FALSE(m.source.column.blocks.empty());
  m.source.column.blocks[0].file = "a\tb\nc\\d\\n";
  m.source.column.blocks[0].busy = "busy\t\\t";
  m.span = {"2026-01-01T00:00:00", "2026-\n"};
  const double odd[] = {-0.0, std::nan("7"), 5e-324, -std::numeric_limits<double>::infinity(), 0.1, 1e308};
  for (size_t k = 0; k < 6; ++k) m.source.values[k] = odd[k];
  std::string text = pack_compare_input(m);
  CachedMachine back;
  ASSERT_TRUE(unpack_compare_input(text, id, back));
  EXPECT_TRUE(same_source(back.source, m.source));
  EXPECT_EQ(back.span, m.span);
  for (size_t cut = 0; cut < text.size(); cut += 1 + cut / 8) {
    CachedMachine bad;
    EXPECT_FALSE(unpack_compare_input(text.substr(0, cut), id, bad)) << cut;
  }
  for (char spoil : {'g', '\n', ' '}) {
    std::string bad_text = text;
    bad_text[bad_text.size() - 5] = spoil;  // in the last value
    CachedMachine bad;
    EXPECT_FALSE(unpack_compare_input(bad_text, id, bad)) << spoil;
  }
  std::string other_build = text;
  other_build.replace(0, 2, "C0");
  EXPECT_FALSE(unpack_compare_input(other_build, id, back));
}

}  // namespace
