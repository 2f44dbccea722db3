// benchlog serve's pure parts in-process: escaping, hashing, tokens, an
// upload read into blocks, the comparison, and the store on a SQLite file
// (schema, migration, one copy per block, tokens).
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "benchlog/serve/http.h"
#include "benchlog/serve/serve.h"
#include "tests/test_files.h"

using namespace benchlog::serve;

namespace {

std::string fixture(const std::string& rel) {
  std::string text = read_file(std::string(BENCHLOG_FIXTURES) + "/" + rel);
  EXPECT_FALSE(text.empty()) << rel;
  return text;
}

TEST(ServeText, EscapesEveryMarkupCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain 1.5 MB/s", "plain 1.5 MB/s"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a & b \"c\"", "a &amp; b &quot;c&quot;"},
      {"&amp;", "&amp;amp;"},
      {"", ""},
  };
  for (auto& [in, want] : cases) EXPECT_EQ(html_escape(in), want) << in;
}

TEST(ServeText, JsonStringsAndListenAddresses) {
  EXPECT_EQ(json_string("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
  EXPECT_EQ(json_string("bad \xff byte"), "\"bad \xEF\xBF\xBD byte\"");
  std::string host;
  int port = 0;
  EXPECT_TRUE(split_listen("127.0.0.1:8080", host, port));
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(port, 8080);
  EXPECT_TRUE(split_listen("[::1]:0", host, port));
  EXPECT_EQ(host, "::1");
  EXPECT_EQ(port, 0);
  for (const char* bad : {"8080", ":8080", "host:", "host:99999", "host:8x"})
    EXPECT_FALSE(split_listen(bad, host, port)) << bad;
  EXPECT_EQ(display_db("postgresql://bench:secret@db.example/results"), "postgresql://bench:***@db.example/results");
  EXPECT_EQ(display_db("postgresql://db.example:5432/results"), "postgresql://db.example:5432/results");
  EXPECT_EQ(display_db("results.sqlite"), "results.sqlite");
}

TEST(ServeTokens, HashesAndNewTokens) {
  // FIPS 180-2 test vectors.
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string t = new_token();
    EXPECT_EQ(t.size(), 64u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 20u);
  for (const char* ok : {"lab", "host-1.example_2"}) EXPECT_TRUE(valid_token_name(ok)) << ok;
  for (const std::string& bad : {std::string(), std::string("a b"), std::string("x;y"), std::string("../t"),
                                 std::string(65, 'a')})
    EXPECT_FALSE(valid_token_name(bad)) << bad;
}

TEST(ServeUpload, NamesNeverLeaveTheirFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"Whets.txt", "Whets.txt"},           {"/etc/passwd", "passwd"},
      {"..\\..\\x.txt", "x.txt"},           {"..", "upload.txt"},
      {"", "upload.txt"},                   {"a<b>\"c.txt", "abc.txt"},
      {"dir/../Hoplog.txt", "Hoplog.txt"},
  };
  for (auto& [in, want] : cases) EXPECT_EQ(upload_name(in), want) << in;
}

TEST(ServeUpload, ReadsBlocksWithRawTextAndHash) {
  std::string text = fixture("machineA/Hoplog.txt");
  Upload up = read_upload("Hoplog.txt", text);
  ASSERT_EQ(up.blocks.size(), 4u);
  std::string joined;
  std::set<std::string> hashes;
  EXPECT_FALSE(up.blocks[0].block.figures.empty());
  for (const Incoming& in : up.blocks) {
    EXPECT_EQ(in.block.program, "hopscan");
    EXPECT_EQ(in.block.file_kind, "Hoplog.txt");
    EXPECT_EQ(in.block.hash, sha256_hex(in.block.raw));
    EXPECT_EQ(in.machine.key.size(), 64u);
    joined += in.block.raw;
    hashes.insert(in.block.hash);
  }
  EXPECT_EQ(hashes.size(), 4u);
  // The blocks' texts are the file from the first block on, without a gap.
  EXPECT_EQ(text.substr(text.size() - joined.size()), joined);
  // The same block under another name, or in another file, hashes the same.
  Upload again = read_upload("other.txt", up.blocks[1].block.raw);
  ASSERT_EQ(again.blocks.size(), 1u);
  EXPECT_EQ(again.blocks[0].block.hash, up.blocks[1].block.hash);

  Upload garbage = read_upload("x.txt", "no results here\n\x01\x02\n");
  EXPECT_TRUE(garbage.blocks.empty());
}

TEST(ServeUpload, MachineKeyIgnoresWhatChangesBetweenRuns) {
  std::string text = fixture("machineA/Whets.txt");
  Upload a = read_upload("Whets.txt", text);
  ASSERT_FALSE(a.blocks.empty());
  std::string other_clock = text, other_cpu = text;
  other_clock.replace(other_clock.find("Measured 2445 MHz"), 17, "Measured 2501 MHz");
  other_cpu.replace(other_cpu.find("AMD EPYC"), 8, "AMD EPYD");
  EXPECT_EQ(read_upload("Whets.txt", other_clock).blocks[0].machine.key, a.blocks[0].machine.key);
  EXPECT_NE(read_upload("Whets.txt", other_cpu).blocks[0].machine.key, a.blocks[0].machine.key);
}

BlockRow block_of(const std::string& program, std::vector<std::pair<std::string, double>> figs) {
  BlockRow b;
  b.program = program;
  b.build = 64;
  for (auto& [test, v] : figs) b.figures.push_back({test, 1, 0, -1, 0, v, "MB/s"});
  b.figures.push_back({"per-thread", 1, 1, -1, 0, 5, "MB/s"});  // thread figures are left out
  return b;
}

TEST(ServeCompare, MediansRatiosAndSpreads) {
  std::vector<MachineRow> ms(3);
  for (int i = 0; i < 3; ++i) ms[i].id = i + 1;
  std::vector<std::vector<BlockRow>> blocks = {
      {block_of("strider", {{"a", 100}, {"b", 10}}), block_of("strider", {{"a", 110}}),
       block_of("strider", {{"a", 90}})},
      {block_of("strider", {{"a", 200}, {"b", 10.2}}), block_of("strider", {{"a", 210}})},
      {block_of("strider", {{"b", 30}})},
  };
  MachineCompare mc = compare_machines(ms, blocks);
  const benchlog::CompareTable& t = mc.table;
  ASSERT_EQ(t.columns.size(), 3u);
  ASSERT_EQ(t.rows.size(), 2u);
  const benchlog::CompareRow& a = t.rows[0];
  EXPECT_EQ(a.key.test, "a");
  EXPECT_DOUBLE_EQ(a.cells[0].stats.median, 100);
  EXPECT_DOUBLE_EQ(a.cells[1].stats.median, 205);
  EXPECT_FALSE(a.cells[2].present);
  EXPECT_EQ(a.cells[0].stats.n, 3);
  EXPECT_DOUBLE_EQ(a.cells[0].stats.spread, 0.2);
  EXPECT_DOUBLE_EQ(a.cells[1].ratio, 2.05);
  const benchlog::CompareRow& b = t.rows[1];
  EXPECT_DOUBLE_EQ(b.cells[1].ratio, 1.02);
  EXPECT_DOUBLE_EQ(b.cells[2].ratio, 3.0);
  // Fewer than 3 runs a side: nothing is significant, nothing marked.
  for (const benchlog::CompareRow& row : t.rows)
    for (const benchlog::CompareCell& c : row.cells) EXPECT_FALSE(c.outlier || c.significant);
  // The page is the report's comparison section; the JSON carries the same.
  std::string page = page_compare(mc);
  EXPECT_NE(page.find("<section id=\"compare\">"), std::string::npos);
  EXPECT_NE(page.find("A group is the runs of one machine"), std::string::npos);
  EXPECT_NE(page.find(">2.050</td>"), std::string::npos) << page;
  EXPECT_EQ(page.find("<script"), page.find("</main>") + 7);  // the page's own only
  auto j = nlohmann::json::parse(json_compare(mc));
  EXPECT_EQ(j["rows"][0]["median"], nlohmann::json({100, 205, nullptr}));
  EXPECT_EQ(j["rows"][0]["runs"], nlohmann::json({3, 2, 0}));
  EXPECT_EQ(j["means"].size(), 3u);
}

struct SqliteStoreTest : ::testing::Test {
  Scratch dir{"serve-test"};
  std::string path() const { return dir.dir + "/results.sqlite"; }
};

TEST_F(SqliteStoreTest, SchemaIsMadeOnceAndNewerSchemasAreRefused) {
  {
    auto db = open_sqlite(path());
    EXPECT_EQ(migrate(*db), 0);
    EXPECT_EQ(migrate(*db), kSchemaVersion);
    EXPECT_EQ(db->query("SELECT version FROM schema_version"), Rows{{std::to_string(kSchemaVersion)}});
    EXPECT_EQ(db->query("PRAGMA journal_mode"), Rows{{"wal"}});
    db->query("UPDATE schema_version SET version = ?", {Param::of(kSchemaVersion + 1)});
  }
  auto db = open_sqlite(path());
  EXPECT_THROW(migrate(*db), std::runtime_error);
}

TEST_F(SqliteStoreTest, StoresEachBlockOnceAndHostileTextAsText) {
  auto store = open_store(path());
  ASSERT_TRUE(add_token(*store, "lab", sha256_hex("secret")));
  EXPECT_FALSE(add_token(*store, "lab", sha256_hex("other")));
  int64_t token = find_token(*store, sha256_hex("secret"));
  ASSERT_GT(token, 0);
  EXPECT_EQ(find_token(*store, sha256_hex("secreT")), 0);

  std::string text = fixture("machineA/Whets.txt");
  const std::string hostile = "'; DROP TABLE figures; -- <script>alert(1)</script>";
  text.replace(text.find("AMD EPYC"), 8, hostile);
  Upload up = read_upload("Whets.txt", text);
  ASSERT_EQ(up.blocks.size(), 2u);
  UploadCounts c = store_upload(*store, token, "Whets.txt", up.blocks);
  EXPECT_EQ(c.added, 2);
  EXPECT_EQ(c.known, 0);
  c = store_upload(*store, token, "Whets.txt", up.blocks);
  EXPECT_EQ(c.added, 0);
  EXPECT_EQ(c.known, 2);

  // The file holds one block of each of two machines.
  std::vector<MachineRow> ms = list_machines(*store);
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_EQ(ms[0].brand, hostile);
  EXPECT_EQ(ms[0].blocks, 1);
  EXPECT_EQ(ms[0].programs, "whetstone");
  std::vector<BlockRow> bs = machine_blocks(*store, ms[0].id, true);
  ASSERT_EQ(bs.size(), 1u);
  EXPECT_EQ(bs[0].figures.size(), up.blocks[0].block.figures.size());
  EXPECT_EQ(bs[0].raw, up.blocks[0].block.raw);
  std::string page = page_machine(ms[0], bs);
  EXPECT_EQ(page.find("<script"), page.find("</main>") + 7);  // the page's own only
  EXPECT_NE(page.find("&#39;; DROP TABLE figures; -- &lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);

  EXPECT_TRUE(revoke_token(*store, "lab"));
  EXPECT_FALSE(revoke_token(*store, "lab"));
  EXPECT_EQ(find_token(*store, sha256_hex("secret")), 0);
  std::vector<TokenRow> ts = list_tokens(*store);
  ASSERT_EQ(ts.size(), 1u);
  EXPECT_FALSE(ts[0].revoked.empty());
}

}  // namespace
