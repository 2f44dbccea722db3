// benchlog serve's pure parts in-process: escaping, hashing, tokens, an
// upload read into blocks, the comparison, and the store on a SQLite file
// (schema, migration, one copy per block, tokens).
// Over 600 lines: the in-process cases of every serve/ room (store, httpd,
// app, fleet-status) share its helpers and the SqliteStoreTest fixture.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <nlohmann/json.hpp>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "benchlog/names.h"
#include "benchlog/serve/httpd/forms.h"
#include "benchlog/serve/commands.h"
#include "benchlog/serve/httpd/httpd.h"
#include "benchlog/serve/app/metrics.h"
#include "benchlog/serve/app/app.h"
#include "benchlog/serve/app/auth.h"
#include "benchlog/serve/app/caches.h"
#include "tests/test_files.h"
#include "tools/serve_probe.h"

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
  EXPECT_GT(up.blocks[0].figures, 0);
  for (const Incoming& in : up.blocks) {
    // The figures held packed only, as stored.
    std::vector<FigureRow> packed;
    unpack_figures(in.packed, false, packed);
    EXPECT_EQ(static_cast<int64_t>(packed.size()), in.figures);
    EXPECT_TRUE(in.block.figures.empty());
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

// The blocks are made records as the reader hands them over, each block's
// text cut when the next one comes: a file cut anywhere (mid-line, without
// its last line end) holds what the reader read, each block's text from its
// first line to the next block's, with every figure packed and every
// problem reported.
TEST(ServeUpload, AFileCutAnywhereIsReadAsTheReaderReadsIt) {
  const std::string text = fixture("machineA/Hoplog.txt") + fixture("machineA/Hoplog.txt").substr(0, 9000);
  std::vector<size_t> cuts{text.size() - 1, text.size()};
  for (size_t n = 40; n < text.size(); n += 997) cuts.push_back(n);
  for (size_t n : cuts) {
    const std::string cut = text.substr(0, n);
    Upload up = read_upload("Hoplog.txt", cut);
    benchlog::ParseResult read;
    benchlog::parse_text("Hoplog.txt", cut, read);
    ASSERT_EQ(up.blocks.size(), read.blocks.size()) << n;
    std::vector<std::string> problems;
    for (const benchlog::Diagnostic& d : read.errors) problems.push_back(benchlog::format_diagnostic(d));
    EXPECT_EQ(up.problems, problems) << n;
    size_t at = cut.size();  // where the blocks' texts start, found from the end
    for (size_t k = up.blocks.size(); k-- > 0;) {
      const BlockRow& b = up.blocks[k].block;
      EXPECT_EQ(b.hash, sha256_hex(b.raw)) << n;
      ASSERT_LE(b.raw.size(), at) << n;
      at -= b.raw.size();
      EXPECT_EQ(cut.compare(at, b.raw.size(), b.raw), 0) << n << " block " << k;
      // It starts at its first line.
      size_t line_start = 0;
      for (int l = 1; l < read.blocks[k].line; ++l) line_start = cut.find('\n', line_start) + 1;
      EXPECT_EQ(at, line_start) << n << " block " << k;
      std::vector<FigureRow> packed;
      unpack_figures(up.blocks[k].packed, false, packed);
      ASSERT_EQ(packed.size(), read.blocks[k].figures.size()) << n << " block " << k;
      for (size_t f = 0; f < packed.size(); ++f)
        EXPECT_EQ(packed[f].value, read.blocks[k].figures[f].value) << n << " block " << k;
    }
  }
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

StoredBlock block_of(const std::string& program, std::vector<std::pair<std::string_view, double>> figs) {
  StoredBlock b;
  b.block.program = program;
  b.block.build = 64;
  for (auto& [test, v] : figs) b.block.figures.push_back({test, 1, 0, -1, 0, v, "MB/s"});
  b.block.figures.push_back({"ReadAll", 1, 1, -1, 0, 5, "MB/s"});  // thread figures are left out
  return b;
}

TEST(ServeCompare, MediansRatiosAndSpreads) {
  std::vector<StoredMachine> ms(3);
  for (int i = 0; i < 3; ++i) ms[i].id = i + 1;
  std::vector<std::vector<StoredBlock>> blocks = {
      {block_of("strider", {{"ReadAll", 100}, {"Inc32wds", 10}}), block_of("strider", {{"ReadAll", 110}}),
       block_of("strider", {{"ReadAll", 90}})},
      {block_of("strider", {{"ReadAll", 200}, {"Inc32wds", 10.2}}), block_of("strider", {{"ReadAll", 210}})},
      {block_of("strider", {{"Inc32wds", 30}})},
  };
  MachineCompare mc = compare_machines(ms, blocks);
  const benchlog::CompareTable& t = mc.table;
  ASSERT_EQ(t.columns.size(), 3u);
  ASSERT_EQ(t.rows.size(), 2u);
  const benchlog::CompareRow& a = t.rows[0];
  EXPECT_EQ(a.key.test, "ReadAll");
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
  EXPECT_NE(page.find("Each column is the runs of one machine"), std::string::npos);
  // 3 runs against 2: the raw ratio grey, not tested; the verdict first.
  EXPECT_NE(page.find("\">2.050<small class=\"np\">3 and 2 runs: not tested</small>"), std::string::npos) << page;
  EXPECT_LT(page.find("id=\"verdict\""), page.find("id=\"compare\""));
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

// Figures as benchlog reads them back, as the rows they were stored from.
std::vector<FigureRow> rows_of(const std::vector<benchlog::Figure>& figures) {
  std::vector<FigureRow> out;
  for (const benchlog::Figure& f : figures)
    out.push_back({std::string(f.test), f.threads, f.thread, f.size_bytes, f.pass, f.value, std::string(f.unit)});
  return out;
}

bool same_figures(const std::vector<FigureRow>& a, const std::vector<FigureRow>& b) {
  auto fields = [](const FigureRow& f) {
    return std::make_tuple(f.test, f.threads, f.thread, f.size_bytes, f.pass, f.unit);
  };
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    // Values bit for bit (a NaN equals itself here).
    if (fields(a[k]) != fields(b[k]) || std::memcmp(&a[k].value, &b[k].value, sizeof(double)) != 0) return false;
  }
  return true;
}

TEST(ServeStore, FiguresPackAndReadBackExactly) {
  std::vector<FigureRow> figures = {
      {"Serial RD", 1, 0, 6144, 0, 27292, "MB/s"},
      {"Serial RD", 8, 3, 6144, 2, 0.1, "MB/s"},
      {"MWIPS", 8, 0, -1, 0, 1e-300, "MWIPS"},
      {"x", -5, 0, INT64_MAX, 1, -0.0, "u"},
      {"back\\slash\nand line", 2, 1, 0, 0, 1.7976931348623157e308, "\\n"},
      {"", 0, 0, -1, 0, std::nan(""), ""},
      {"inf", 0, 0, -1, 0, -INFINITY, "MB/s"},
  };
  std::vector<FigureRow> back;
  unpack_figures(pack_figures(figures), false, back);
  EXPECT_TRUE(same_figures(back, figures));
  unpack_figures(pack_figures({}), false, back);
  EXPECT_TRUE(back.empty());
  // Whole measurements only: thread 0.
  unpack_figures(pack_figures(figures), true, back);
  ASSERT_EQ(back.size(), 5u);
  for (const FigureRow& f : back) EXPECT_EQ(f.thread, 0) << f.test;
  // As benchlog's figures: names from the program table, a name no reader
  // gives left out.
  std::vector<benchlog::Figure> named;
  unpack_figures(pack_figures(figures), false, named);
  EXPECT_TRUE(same_figures(rows_of(named), {figures[0], figures[1], figures[2]}));
  EXPECT_EQ(named[0].test.data(), benchlog::figure_name("Serial RD").data());  // the table's, not a copy

  std::string good = pack_figures({figures[0], figures[2]});
  for (const std::string& bad :
       {std::string(), std::string("F1 1 1\n"), std::string("F2 0 0\n"), good.substr(0, good.size() - 1),
        good + "0 1 0 0 0 1 0\n", std::string("F1 1 1\nn\n0 1 0 0 0 1 1\n"),  // no unit name 1
        std::string("F1 1 1\nn\n0 1 0 x 0 1 0\n"), std::string("F1 1 1\nn\\t\n0 1 0 0 0 1 0\n"),
        std::string("F1 99999999999 0\n"),
        // A per-thread figure, stepped over when only whole ones are kept:
        // no value, or no unit name 1.
        std::string("F1 1 1\nn\n0 1 1 0 0  0\n"), std::string("F1 1 1\nn\n0 1 1 0 0 1\n"),
        std::string("F1 1 1\nn\n0 1 1 0 0 1 1\n")})
    for (bool whole_only : {false, true})
      EXPECT_THROW(unpack_figures(bad, whole_only, back), std::runtime_error) << bad << whole_only;
}

TEST_F(SqliteStoreTest, FiguresOfAnEarlierSchemaArePackedAndUploadsReadBackWhole) {
  // A database of schema 4: figures a row each, stored out of order.
  const std::vector<FigureRow> old = {
      {"Serial RD", 1, 0, 6144, 0, 27292.5, "MB/s"}, {"Serial RD", 2, 1, 6144, 0, 13000, "MB/s"},
      {"Random RW", 2, 0, 98304, 1, 0.125, "MB/s"}};
  {
    auto db = open_sqlite(path());
    migrate(*db, 4);
    db->query("INSERT INTO tokens (name, hash, created) VALUES ('t', 'h', 'now')");
    db->query("INSERT INTO uploads (at, token_id, file, blocks_added, blocks_known) VALUES ('now', 1, 'f', 2, 0)");
    db->query("INSERT INTO machines (key, vendor, features_code, model_code, family, model, stepping, brand, mhz,"
              " architecture, processors, os, memory_mb, lines) VALUES ('k', 'AuthenticAMD', '178BFBFD', '00A00F11',"
              " 25, 1, 1, 'AMD EPYC', 2445, 'AMD64', 15, 'Linux', 1024, 'lines')");
    for (int k = 1; k <= 2; ++k)
      db->query("INSERT INTO blocks (hash, machine_id, upload_id, file_kind, program, build, version, start_time,"
                " end_time, status, options, raw) VALUES (?, 1, 1, 'Hoplog.txt', 'hopscan', 64, 'v', ?, '',"
                " 'complete', '{}', 'raw')",
                {Param::of("h" + std::to_string(k)), Param::of("2026-12-2" + std::to_string(k))});
    for (size_t seq : {2, 0, 1}) {
      const FigureRow& f = old[seq];
      db->query("INSERT INTO figures (block_id, seq, test, threads, thread, size_bytes, pass, value, unit)"
                " VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?)",
                {Param::of(static_cast<int64_t>(seq)), Param::of(f.test), Param::of(f.threads), Param::of(f.thread),
                 Param::of(f.size_bytes), Param::of(f.pass), Param::of(f.value), Param::of(f.unit)});
    }
  }
  auto store = open_store(path());
  StoredBlock b;
  ASSERT_TRUE(get_block(*store, 1, b));
  EXPECT_TRUE(same_figures(rows_of(b.block.figures), old));
  ASSERT_TRUE(get_block(*store, 2, b));
  EXPECT_TRUE(b.block.figures.empty());
  std::vector<StoredBlock> whole = machine_blocks(*store, 1, false, true);
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_TRUE(same_figures(rows_of(whole[0].block.figures), {old[0], old[2]}));
  with_db(*store, [](Db& db) {
    EXPECT_TRUE(db.query("SELECT name FROM sqlite_master WHERE name = 'figures'").empty());
  });

  // The token made before tokens had rights keeps both.
  std::vector<TokenRow> tokens = list_tokens(*store);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_TRUE(tokens[0].read && tokens[0].upload);

  // An upload's blocks read back with every figure as the reader read it.
  ASSERT_TRUE(add_token(*store, "lab", sha256_hex("secret")));
  const std::string hoplog = fixture("machineA/Hoplog.txt");
  Upload up = read_upload("Hoplog.txt", hoplog);
  benchlog::ParseResult read;
  benchlog::parse_text("Hoplog.txt", hoplog, read);
  ASSERT_FALSE(up.blocks.empty());
  ASSERT_EQ(up.blocks.size(), read.blocks.size());
  EXPECT_EQ(store_upload(*store, find_token(*store, sha256_hex("secret")), "Hoplog.txt", up.blocks).added,
            static_cast<int>(up.blocks.size()));
  size_t figures = 0;
  for (size_t k = 0; k < up.blocks.size(); ++k) {
    const Incoming& in = up.blocks[k];
    std::vector<StoredMachine> ms = list_machines(*store);
    bool found = false;
    for (const StoredMachine& m : ms)
      for (const StoredBlock& got : machine_blocks(*store, m.id, false))
        if (got.hash == in.block.hash) {
          found = true;
          figures += got.block.figures.size();
          EXPECT_TRUE(same_figures(rows_of(got.block.figures), rows_of(read.blocks[k].figures))) << got.id;
        }
    EXPECT_TRUE(found) << in.block.start;
  }
  EXPECT_GT(figures, 100u);
}

TEST_F(SqliteStoreTest, WritesWaitingTogetherCommitTogetherAndAFailureCostsOnlyItself) {
  auto store = open_store(path());
  ASSERT_TRUE(add_token(*store, "first", sha256_hex("first")));
  // The first write holds the one writer until the others wait in the
  // queue, so they form one group; the third of them fails after writing.
  constexpr int kWrites = 6, kFailing = 3;
  std::vector<std::thread> writers;
  std::vector<std::string> outcome(kWrites);
  auto write = [&](int k) {
    try {
      in_group_transaction(*store, [&, k](Db& db) {
        if (k == 0) {
          // (bounded: a test that went wrong fails instead of hanging)
          for (int waited = 0; waited < 20000; ++waited) {
            {
              std::lock_guard<std::mutex> lock(store->group_mu);
              if (store->queued.size() == kWrites - 1) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
        db.query("INSERT INTO tokens (name, hash, created) VALUES (?, 'h', 'now')",
                 {Param::of("w" + std::to_string(k))});
        if (k == kFailing) throw std::runtime_error("refused");
      });
      outcome[k] = "stored";
    } catch (const std::exception& e) {
      outcome[k] = e.what();
    }
  };
  for (int k = 0; k < kWrites; ++k) {
    writers.emplace_back(write, k);
    // The first leads: the others start once it has taken itself as a
    // group (a fixed pause let another lead on a loaded machine, and the
    // first then waited for a queue that was never to fill).
    for (bool leads = false; k == 0 && !leads; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
      std::lock_guard<std::mutex> lock(store->group_mu);
      leads = store->leading && store->queued.empty();
    }
  }
  for (auto& t : writers) t.join();
  std::set<std::string> names;
  for (const TokenRow& t : list_tokens(*store)) names.insert(t.name);
  for (int k = 0; k < kWrites; ++k) {
    std::string name = "w" + std::to_string(k);
    EXPECT_EQ(outcome[k], k == kFailing ? "refused" : "stored") << name;
    EXPECT_EQ(names.count(name), k == kFailing ? 0u : 1u) << name;
  }
  // Uploads through the group keep their counts whole.
  int64_t token = find_token(*store, sha256_hex("first"));
  std::string whets = fixture("machineA/Whets.txt");
  std::vector<std::thread> uploads;
  std::vector<UploadCounts> counts(4);
  for (int k = 0; k < 4; ++k)
    uploads.emplace_back([&, k] { counts[k] = store_upload(*store, token, "Whets.txt", read_upload("Whets.txt", whets).blocks); });
  for (auto& t : uploads) t.join();
  int added = 0, known = 0;
  for (const UploadCounts& c : counts) added += c.added, known += c.known;
  EXPECT_EQ(added, 2);
  EXPECT_EQ(known, 6);
  // Sent again naming a host: known blocks, and no machine of that host.
  EXPECT_EQ(store_upload(*store, token, "Whets.txt", read_upload("Whets.txt", whets, "other").blocks).known, 2);
  EXPECT_EQ(list_machines(*store).size(), 2u);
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
  std::vector<StoredMachine> ms = list_machines(*store);
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_EQ(ms[0].machine.brand, hostile);
  EXPECT_EQ(ms[0].blocks, 1);
  EXPECT_EQ(ms[0].programs, "whetstone");
  std::vector<StoredBlock> bs = machine_blocks(*store, ms[0].id, true);
  ASSERT_EQ(bs.size(), 1u);
  EXPECT_EQ(static_cast<int64_t>(bs[0].block.figures.size()), up.blocks[0].figures);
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
  // The name of a revoked token can be given to a new one; the old row
  // stays, still revoked, under the same name.
  ASSERT_TRUE(add_token(*store, "lab", sha256_hex("again")));
  EXPECT_GT(find_token(*store, sha256_hex("again")), 0);
  EXPECT_EQ(find_token(*store, sha256_hex("secret")), 0);
  EXPECT_FALSE(add_token(*store, "lab", sha256_hex("third")));
  ts = list_tokens(*store);
  ASSERT_EQ(ts.size(), 2u);
  EXPECT_EQ(ts[0].name, "lab");
  EXPECT_EQ(ts[1].name, "lab");
  EXPECT_NE(ts[0].revoked.empty(), ts[1].revoked.empty());
}

TEST_F(SqliteStoreTest, ListsComePageByPage) {
  auto store = open_store(path());
  ASSERT_TRUE(add_token(*store, "lab", sha256_hex("secret")));
  int64_t token = find_token(*store, sha256_hex("secret"));
  // Five runs of each of the file's two machines (the measured clock is
  // not part of a machine), all with the same start date.
  std::string text = fixture("machineA/Whets.txt");
  for (int i = 0; i < 5; ++i) {
    std::string t = text;
    for (size_t at = t.find("Measured 2445 MHz"); at != std::string::npos; at = t.find("Measured 2445 MHz", at + 1))
      t.replace(at, 17, "Measured " + std::to_string(3000 + i) + " MHz");
    ASSERT_EQ(store_upload(*store, token, "Whets.txt", read_upload("Whets.txt", t).blocks).added, 2);
  }
  std::vector<StoredMachine> ms = list_machines(*store);
  ASSERT_EQ(ms.size(), 2u);
  int64_t id = ms[0].id;
  std::vector<int64_t> all;
  for (const StoredBlock& b : machine_blocks(*store, id, false)) all.push_back(b.id);
  ASSERT_EQ(all.size(), 5u);

  // Every page size, both orders: each block once, in order, and the last
  // page says so.
  for (size_t limit : {1u, 2u, 5u, 1000u})
    for (bool newest : {false, true}) {
      std::vector<int64_t> seen;
      Page page;
      page.limit = limit;
      for (int pages = 0; pages < 10; ++pages) {
        std::vector<StoredBlock> got = machine_blocks_page(*store, id, false, newest, page);
        EXPECT_LE(got.size(), limit);
        for (const StoredBlock& b : got) {
          seen.push_back(b.id);
          EXPECT_FALSE(b.block.figures.empty());
          EXPECT_TRUE(b.raw.empty());
        }
        if (!page.next) break;
        page.after = page.next;
      }
      std::vector<int64_t> want = all;
      if (newest) std::reverse(want.begin(), want.end());
      EXPECT_EQ(seen, want) << limit << (newest ? " newest first" : "");
    }
  // A page also ends at its figure budget, yet holds one block at least;
  // raw text comes when asked for.
  Page page;
  std::vector<StoredBlock> got = machine_blocks_page(*store, id, true, false, page, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(page.next, all[0]);
  EXPECT_FALSE(got[0].raw.empty());
  // A cursor of another machine's block gives nothing.
  page = Page();
  page.after = machine_blocks(*store, ms[1].id, false)[0].id;
  EXPECT_TRUE(machine_blocks_page(*store, id, false, false, page).empty());
  EXPECT_EQ(page.next, 0);
  // Machines, one a page.
  page = Page();
  page.limit = 1;
  std::vector<StoredMachine> first = list_machines(*store, &page);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].id, ms[0].id);
  EXPECT_EQ(first[0].blocks, 5);
  EXPECT_EQ(first[0].programs, "whetstone");
  page.after = page.next;
  std::vector<StoredMachine> second = list_machines(*store, &page);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].id, ms[1].id);
  EXPECT_EQ(page.next, 0);
  StoredBlock one;
  ASSERT_TRUE(get_block(*store, all[2], one));
  EXPECT_FALSE(one.raw.empty());
  EXPECT_FALSE(get_block(*store, 999999, one));
}

TEST_F(SqliteStoreTest, AMachineIsDescribedByItsLatestRun) {
  auto store = open_store(path());
  ASSERT_TRUE(add_token(*store, "lab", sha256_hex("secret")));
  int64_t token = find_token(*store, sha256_hex("secret"));
  std::string text = fixture("machineA/Whets.txt");
  text = text.substr(0, text.find("\n", text.find("End of Test")) + 1);  // the first block
  auto run = [&](const std::string& date, const std::string& os) {
    std::string t = text;
    t.replace(t.find("Tue Dec 22 17:50:15 2026"), 24, date);
    t.replace(t.find("Debian GNU/Linux 12 (bookworm)"), 30, os);
    return read_upload("Whets.txt", t).blocks;
  };
  // Uploaded in the order middle, latest, earliest: the latest run's
  // system line is the machine's (one machine, whatever its system).
  for (const auto& [date, os] : std::vector<std::pair<std::string, std::string>>{
           {"Tue Dec 22 17:50:15 2026", "System B"}, {"Wed Dec 23 17:50:15 2026", "System C"},
           {"Mon Dec 21 17:50:15 2026", "System A"}}) {
    std::vector<Incoming> blocks = run(date, os);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(store_upload(*store, token, "Whets.txt", blocks).added, 1);
  }
  std::vector<StoredMachine> ms = list_machines(*store);
  ASSERT_EQ(ms.size(), 1u);
  std::string lines;
  for (const std::string& l : ms[0].machine.lines) lines += l + "\n";
  EXPECT_NE(lines.find("System C"), std::string::npos) << lines;
  EXPECT_NE(ms[0].machine.os.find("System C"), std::string::npos) << ms[0].machine.os;
}

TEST_F(SqliteStoreTest, AFullDiskIsReportedAsSuch) {
  auto db = open_sqlite(path());
  migrate(*db);
  Rows pages = db->query("PRAGMA page_count");
  db->query("PRAGMA max_page_count = " + std::to_string(std::stoll(pages.at(0).at(0)) + 4));
  EXPECT_THROW(db->query("INSERT INTO machines (key, vendor, features_code, model_code, family, model, stepping,"
                         " brand, mhz, architecture, processors, os, memory_mb, lines)"
                         " VALUES ('k', '', '', '', 0, 0, 0, '', 0, '', 0, '', 0, ?)",
                         {Param::of(std::string(1u << 20, 'x'))}),
               DiskFull);
}

// The / page's rows: per machine its block count, last run, programs and
// the headline of each program's latest block with figures, kept as
// blocks come (in any order) and made at the start for blocks stored
// before; the same as reading every block.
TEST_F(SqliteStoreTest, TheMachineListIsKeptAsBlocksComeInAnyOrder) {
  auto store = open_store(path());
  ASSERT_TRUE(add_token(*store, "lab", sha256_hex("secret")));
  int64_t token = find_token(*store, sha256_hex("secret"));
  for (const char* file : {"Hoplog.txt", "Whets.txt", "Strider.txt", "DUZIdid.txt"}) {
    Upload up = read_upload(file, fixture(std::string("machineA/") + file));
    // The latest first: an older run stored later changes no headline.
    for (auto it = up.blocks.rbegin(); it != up.blocks.rend(); ++it)
      store_upload(*store, token, file, {*it});
  }
  auto expected = [&] {
    std::map<int64_t, std::vector<std::string>> out;
    for (const StoredMachine& m : list_machines(*store)) {
      std::map<std::pair<std::string, int>, std::string> last;
      for (const StoredBlock& b : machine_blocks(*store, m.id, false))
        if (!b.block.figures.empty()) last[{b.block.program, b.block.build}] = headline_text(b.block);
      for (const auto& [k, text] : last)
        if (!text.empty()) out[m.id].push_back(text);
    }
    return out;
  };
  auto check = [&] {
    std::map<int64_t, std::vector<std::string>> headlines;
    int64_t generation = 0;
    std::vector<StoredMachine> listed = list_machines(*store), indexed = index_machines(*store, headlines, generation);
    ASSERT_EQ(listed.size(), indexed.size());
    for (size_t k = 0; k < listed.size(); ++k) {
      EXPECT_EQ(indexed[k].blocks, listed[k].blocks);
      EXPECT_EQ(indexed[k].last_run, listed[k].last_run);
      EXPECT_EQ(indexed[k].programs, listed[k].programs);
      EXPECT_EQ(indexed[k].machine.brand, listed[k].machine.brand);
    }
    EXPECT_EQ(headlines, expected());
    EXPECT_EQ(generation, block_total(*store));
    EXPECT_EQ(index_generation(*store), generation);
  };
  check();
  ASSERT_FALSE(expected().empty());
  // Rows of blocks stored before the table held headlines get them made.
  with_db(*store, [](Db& db) { db.query("UPDATE machine_programs SET headline = '', headline_block = 0"); });
  EXPECT_GT(fill_headlines(*store, headline_text), 0u);
  EXPECT_EQ(fill_headlines(*store, headline_text), 0u);
  check();
}

// The / page compares one figure across the machines: the most common
// headline figure, or the one asked for; a machine whose headline is
// another figure shows its value of this one; the cells sort as numbers.
TEST_F(SqliteStoreTest, TheIndexComparesOneFigureAcrossTheMachines) {
  auto store = open_store(path());
  ASSERT_TRUE(add_token(*store, "lab", sha256_hex("secret")));
  int64_t token = find_token(*store, sha256_hex("secret"));
  std::string a = fixture("machineA/Strider.txt"), other = a;
  for (size_t p = other.find("AMD EPYC"); p != std::string::npos; p = other.find("AMD EPYC", p + 1))
    other.replace(p, 8, "AMD ZEN9");
  other.replace(other.find(" 92424"), 6, " 99424");  // its headline: 6 KB, not 24 KB
  for (const std::string& text : {a, other, fixture("machineB/Strider.txt")})
    store_upload(*store, token, "Strider.txt", read_upload("Strider.txt", text).blocks);
  std::vector<StoredMachine> machines = list_machines(*store);
  std::map<int64_t, std::vector<std::string>> headlines;
  int64_t generation = 0;
  index_machines(*store, headlines, generation);
  ASSERT_EQ(machines.size(), 4u);  // machine A's file holds a 32-bit run of another
  auto figure_of = [&](int64_t id) { return headlines[id].at(0).substr(0, headlines[id].at(0).rfind(": ")); };
  const std::string common = figure_of(1), third = figure_of(3);
  ASSERT_EQ(figure_of(4), common);
  ASSERT_EQ(third, "strider64 128bSSE2, 2 threads, 6 KB");
  IndexMarks marks;
  std::vector<int64_t> rest = choose_index_figure(headlines, "", marks);
  EXPECT_EQ(marks.figure, common);
  ASSERT_EQ(marks.figures.size(), 3u);  // and machine 2's strider32 figure
  EXPECT_EQ(marks.figures[0], common);
  EXPECT_EQ(rest, std::vector<int64_t>{3});
  EXPECT_EQ(marks.values.size(), 2u);
  IndexMarks asked;
  EXPECT_EQ(choose_index_figure(headlines, third, asked), (std::vector<int64_t>{1, 4}));
  EXPECT_EQ(asked.figure, third);
  EXPECT_EQ(choose_index_figure(headlines, "no such figure", asked), std::vector<int64_t>{3});
  EXPECT_EQ(asked.figure, common);
  // Through the page: every machine has a value of the figure, each in
  // the machine's own block.
  IndexCache cache;
  for (const std::string& figure : {common, third}) {
    std::string page = *index_page(*store, cache, "", "", figure);
    EXPECT_NE(page.find("<th class=\"n\">" + html_escape(figure) + "</th>"), std::string::npos) << figure;
    EXPECT_NE(page.find("<option selected>" + html_escape(figure) + "</option>"), std::string::npos);
    for (const StoredMachine& m : machines) {
      std::pair<double, std::string> want;
      bool held = false;
      for (const StoredBlock& b : machine_blocks(*store, m.id, false)) held |= figure_value(b.block, figure, want);
      if (m.id == 2) {
        EXPECT_FALSE(held);
        continue;  // no strider64: shown as "—"
      }
      ASSERT_TRUE(held) << m.id << " " << figure;
      size_t row = page.find("<tr id=\"m-" + std::to_string(m.id) + "\">");
      ASSERT_NE(row, std::string::npos);
      std::string cells = page.substr(row, page.find("</tr>", row) - row);
      EXPECT_NE(cells.find("<td class=\"n\" data-v=\"" + benchlog::number_text(want.first) + "\">"), std::string::npos)
          << cells;
    }
  }
}

// While uploads are being stored, / answers the page it last built and
// builds it again behind the answer, but never a page that read the store
// longer ago than stale_for; without uploads under way the page is current.
TEST_F(SqliteStoreTest, TheIndexAnswersItsLastPageOnlyWhileUploadingAndWithinItsBound) {
  auto store = open_store(path());
  ASSERT_TRUE(add_token(*store, "lab", sha256_hex("secret")));
  int64_t token = find_token(*store, sha256_hex("secret"));
  const std::string whets = fixture("machineA/Whets.txt");
  auto add_machine = [&](const std::string& brand) {
    std::string text = whets;
    for (size_t at; (at = text.find("AMD EPYC")) != std::string::npos;) text.replace(at, 8, brand);
    store_upload(*store, token, "Whets.txt", read_upload("Whets.txt", text).blocks);
  };
  auto shows = [](const std::shared_ptr<const std::string>& page, const std::string& brand) {
    return page->find(brand) != std::string::npos;
  };
  IndexCache cache;
  cache.stale_for = std::chrono::hours(1);
  add_machine("First machine");
  ASSERT_TRUE(shows(index_page(*store, cache, "", "", "", true), "First machine"));  // none kept: built
  add_machine("Second machine");
  EXPECT_FALSE(shows(index_page(*store, cache, "", "", "", true), "Second machine"));  // the last page
  {
    // The build behind that answer: the next request has its page.
    std::unique_lock<std::mutex> lock(cache.mu);
    ASSERT_TRUE(cache.wake.wait_for(lock, std::chrono::seconds(20), [&] { return cache.builds > 0; }));
  }
  EXPECT_TRUE(shows(index_page(*store, cache, "", "", "", true), "Second machine"));
  // Past its bound the request builds the page itself, uploads or not.
  add_machine("Third machine");
  cache.stale_for = std::chrono::milliseconds(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(shows(index_page(*store, cache, "", "", "", true), "Third machine"));
  cache.stale_for = std::chrono::hours(1);
  add_machine("Fourth machine");
  EXPECT_TRUE(shows(index_page(*store, cache, "", "", "", false), "Fourth machine"));
  // Another filter is a page of its own, built when first asked for.
  EXPECT_TRUE(shows(index_page(*store, cache, "fourth", "", "", true), "Fourth machine"));
}

// A database that cannot be written, and SQLite's shared index (-shm) cut
// under the running store: Unavailable (503 and a log line), never a crash
// (a read through the cut mapping would be SIGBUS); once the connections
// are reopened the store works again.
TEST_F(SqliteStoreTest, FilesFailingUnderTheStoreAreUnavailableNotACrash) {
  {
    auto db = open_sqlite(path());
    migrate(*db);
    db->query("PRAGMA query_only = 1");  // writes fail as on a read-only file
    EXPECT_THROW(db->query("INSERT INTO tokens (name, hash, created) VALUES ('t', 'h', 'now')"), Unavailable);
  }
  auto store = open_store(path());
  ASSERT_TRUE(add_token(*store, "lab", sha256_hex("secret")));
  int64_t token = find_token(*store, sha256_hex("secret"));
  Upload up = read_upload("Whets.txt", fixture("machineA/Whets.txt"));
  ASSERT_EQ(store_upload(*store, token, "Whets.txt", up.blocks).added, 2);
  size_t machines = list_machines(*store).size();
  ASSERT_GT(machines, 0u);
  ASSERT_EQ(truncate((path() + "-shm").c_str(), 0), 0);
  EXPECT_THROW(list_machines(*store), Unavailable);
  // Every connection of the cut index closed (the idle writer too): the
  // next builds it anew.
  EXPECT_EQ(list_machines(*store).size(), machines);
  EXPECT_EQ(store_upload(*store, token, "Whets.txt", up.blocks).known, 2);
}

// --- the HTTP layer's pure parts --------------------------------------------

TEST(ServeHttp, HeadsAreReadOrRefusedWithTheirStatus) {
  HttpLimits lim;
  std::string long_target = "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x";
  std::string many = "GET / HTTP/1.1";
  for (int i = 0; i < 101; ++i) many += "\r\nX-" + std::to_string(i) + ": v";
  const std::string nul(1, '\0');
  const std::pair<std::string, int> cases[] = {
      {"GET /a%20b?m=1&m=2&q=x+y HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer t", 0},
      {"GET / HTTP/1.0", 0},
      {"GET http://host:8080/compare?m=3 HTTP/1.1\r\nHost: host:8080", 0},
      {"GET / HTTP/2.0", 505},
      {"GET / HTTX/1.1", 400},
      {"GET /\x01 HTTP/1.1 extra", 400},
      {"GET relative HTTP/1.1", 400},
      {"GET /%zz HTTP/1.1", 400},
      {"GET /%00 HTTP/1.1", 400},
      {"G(T / HTTP/1.1", 400},
      {"GET / HTTP/1.1\r\n folded: line", 400},
      {"GET / HTTP/1.1\r\nNo colon here", 400},
      {"GET / HTTP/1.1\r\nBad Name: v", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6", 400},
      {"POST / HTTP/1.1\r\nContent-Length: -1", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked", 501},
      {long_target, 414},
      {many, 431},
      // NUL and control bytes: in a name (a NUL once ended the name early),
      // a method, a value; a tab and 8-bit text are values' own.
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length" + nul + ": 5", 400},
      {"G" + nul + "T / HTTP/1.1\r\nHost: x", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nX: a" + nul + "b", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nX: a\x01b", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nX: a\x7f", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nX: a\tb \xc3\xa9", 0},
      // Exactly one Host (HTTP/1.0 may send none); no chunked HTTP/1.0.
      {"GET / HTTP/1.1", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nHost: y", 400},
      {"GET / HTTP/1.0\r\nHost: x", 0},
      {"POST / HTTP/1.0\r\nTransfer-Encoding: chunked", 400},
  };
  for (const auto& [head, status] : cases) {
    HttpRequest req;
    EXPECT_EQ(parse_head(head, lim, req), status) << head.substr(0, 60);
  }
  HttpRequest req;
  ASSERT_EQ(parse_head(cases[0].first, lim, req), 0);
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.path, "/a b");
  EXPECT_EQ(req.param_values("m"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(req.param("q"), "x y");
  ASSERT_NE(req.header("authorization"), nullptr);
  EXPECT_EQ(*req.header("authorization"), "Bearer t");
  HttpRequest absolute;
  ASSERT_EQ(parse_head("GET http://host:8080/compare?m=3 HTTP/1.1\r\nHost: host:8080", lim, absolute), 0);
  EXPECT_EQ(absolute.path, "/compare");
}

TEST(ServeHttp, ChunkedBodiesAreDecodedInAnyPieces) {
  const std::string body = "5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nTrailer: x\r\n\r\nNEXT";
  for (size_t piece : {body.size(), size_t{1}, size_t{3}}) {
    ChunkDecoder d;
    std::string out;
    size_t used = 0;
    for (size_t at = 0; at < body.size() && d.state != ChunkDecoder::kDone; at += piece) {
      size_t n = std::min(piece, body.size() - at);
      used += d.feed(body.data() + at, n, out);
    }
    EXPECT_EQ(d.state, ChunkDecoder::kDone) << piece;
    EXPECT_EQ(out, "hello world");
    EXPECT_EQ(body.substr(used), "NEXT") << piece;  // the next request is left alone
    EXPECT_EQ(d.wire, used) << piece;               // sizes, extensions and trailers counted too
  }
  // At most 100 trailers, however many reads bring them.
  std::string trailers = "0\r\n";
  for (int i = 0; i < 200; ++i) trailers += "T: v\r\n";
  for (size_t piece : {trailers.size(), size_t{6}}) {
    ChunkDecoder d;
    std::string out;
    for (size_t at = 0; at < trailers.size() && d.state != ChunkDecoder::kBad; at += piece)
      d.feed(trailers.data() + at, std::min(piece, trailers.size() - at), out);
    EXPECT_EQ(d.state, ChunkDecoder::kBad) << piece;
  }
  for (const char* bad : {"zz\r\n", "5\r\nhelloX\r\n", "1234567890abcdef0\r\n"}) {
    ChunkDecoder d;
    std::string out;
    d.feed(bad, strlen(bad), out);
    EXPECT_EQ(d.state, ChunkDecoder::kBad) << bad;
  }
}

TEST(ServeHttp, AnswersGoOutWholeWithTheirFraming) {
  HttpResponse res;
  res.status = 413;
  res.content_type = "application/json";
  res.body = "{}";
  std::string out = serialize(res, {{"X-Content-Type-Options", "nosniff"}}, false, false);
  EXPECT_EQ(out,
            "HTTP/1.1 413 Content Too Large\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
            "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n{}");
  // HEAD: the length of the body not sent.
  EXPECT_EQ(serialize(res, {}, true, true).find("{}"), std::string::npos);
  EXPECT_NE(serialize(res, {}, true, true).find("Content-Length: 2\r\nConnection: keep-alive"), std::string::npos);
}

TEST(ServeHttp, FormsTokensAndCookies) {
  std::vector<FormFile> files;
  std::string two =
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Whets.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nline 1\r\nline 2\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Hoplog.txt\"\r\n\r\nhop\r\n--XyZ--\r\n";
  ASSERT_TRUE(parse_multipart("multipart/form-data; boundary=XyZ", two, files));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "Whets.txt");
  EXPECT_EQ(files[0].text, "line 1\r\nline 2");
  EXPECT_EQ(files[1].name, "Hoplog.txt");
  EXPECT_EQ(files[1].text, "hop");
  files.clear();
  EXPECT_FALSE(parse_multipart("multipart/form-data", two, files));
  EXPECT_FALSE(parse_multipart("multipart/form-data; boundary=\"XyZ\"", "--XyZ\r\nno end", files));

  EXPECT_EQ(form_field("a=1&token=ab%2Bc+d&b=2", "token"), "ab+c d");
  EXPECT_EQ(form_field("tokens=1", "token"), "");
  const std::pair<const char*, const char*> auth[] = {
      {"Bearer abc", "abc"}, {"bearer abc", "abc"}, {"BEARER  abc ", "abc"}, {"Basic abc", ""}, {"Bearer", ""}};
  for (const auto& [h, t] : auth) {
    std::string header = h;
    EXPECT_EQ(bearer_token(&header), t) << h;
  }
  EXPECT_EQ(bearer_token(nullptr), "");
  std::string cookies = "a=1; benchlog_token=tok; other=2";
  EXPECT_EQ(cookie_value(&cookies, "benchlog_token"), "tok");
  EXPECT_EQ(cookie_value(&cookies, "token"), "");
  EXPECT_EQ(unix_lines("a\r\nb\r\n\rc\n"), "a\nb\n\rc\n");
}

// Which browser POSTs come from the service's own pages, and which
// forwarded headers are believed.
TEST(ServeAuth, PostsFromOtherSitesAndForwardedHeaders) {
  const std::vector<std::string> trusted = {"10.0.0.5"};
  struct Case {
    const char* peer;
    std::vector<std::pair<std::string, std::string>> headers;
    bool own;
  };
  const Case cases[] = {
      {"127.0.0.1", {}, true},  // curl, a script: no browser
      {"127.0.0.1", {{"host", "127.0.0.1:18082"}, {"origin", "http://127.0.0.1:18082"}}, true},
      {"127.0.0.1", {{"host", "127.0.0.1:18082"}, {"origin", "http://127.0.0.1:18090"}}, false},  // same site
      {"127.0.0.1", {{"host", "127.0.0.1:18082"}, {"origin", "null"}}, false},
      {"127.0.0.1", {{"host", "Results.Example"}, {"origin", "https://results.example"}}, true},
      {"127.0.0.1", {{"origin", "http://127.0.0.1:18082"}}, false},  // no Host to match
      {"127.0.0.1", {{"sec-fetch-site", "same-origin"}, {"origin", "http://elsewhere"}}, true},
      {"127.0.0.1", {{"sec-fetch-site", "same-site"}, {"host", "a:1"}, {"origin", "http://a:1"}}, false},
      {"127.0.0.1", {{"sec-fetch-site", "cross-site"}}, false},
      {"127.0.0.1", {{"sec-fetch-site", "none"}}, true},
      // Behind the proxy the Host may be the service's own address.
      {"10.0.0.5",
       {{"host", "127.0.0.1:8080"}, {"x-forwarded-host", "results.example"}, {"origin", "https://results.example"}},
       true},
      {"10.0.0.6",
       {{"host", "127.0.0.1:8080"}, {"x-forwarded-host", "results.example"}, {"origin", "https://results.example"}},
       false},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    HttpRequest req;
    req.peer = cases[k].peer;
    req.headers = cases[k].headers;
    EXPECT_EQ(post_from_own_pages(req, trusted), cases[k].own) << k;
  }
  HttpRequest req;
  req.headers = {{"x-forwarded-proto", "HTTPS"}};
  req.peer = "10.0.0.5";
  EXPECT_TRUE(reached_over_https(req, trusted));
  req.peer = "127.0.0.1";
  EXPECT_FALSE(reached_over_https(req, trusted));
  EXPECT_FALSE(reached_over_https(req, {}));
  std::string cookie = session_cookie("abc", true);
  EXPECT_NE(cookie.find("benchlog_session=abc; Path=/; HttpOnly; SameSite=Strict; Max-Age="), std::string::npos);
  EXPECT_NE(cookie.find("; Secure"), std::string::npos);
  EXPECT_EQ(session_cookie("", false).find("Secure"), std::string::npos);
  EXPECT_NE(session_cookie("", false).find("Max-Age=0"), std::string::npos);
}

TEST(ServeFleetStatus, InventoryHostsAndTheirFate) {
  EXPECT_EQ(inventory_hosts("# hosts\nsolo\n[web]\nw1 ansible_host=10.0.0.1\nw2\n[web:vars]\nansible_user=me\n"
                            "[all:children]\nweb\n[db]\nw1\n  d1  ansible_port=22\nkey=value\n"),
            (std::vector<std::string>{"solo", "w1", "w2", "d1"}));
  const std::string hosts = R"([
    {"host": "ok", "reported": "2027-01-02T10:00:00Z", "status": "complete", "exit_status": 0, "last_block": "2027-01-02 09:59:00"},
    {"host": "bad", "reported": "2027-01-02T10:00:00Z", "status": "run-suite exited 1", "exit_status": 1,
     "stderr_tail": "== strider64 A\nstrider64: no memory\n\n"},
    {"host": "old", "reported": "2026-12-01T10:00:00Z", "status": "complete", "exit_status": 0},
    {"host": "blocks", "reported": null, "status": null, "last_block": "2027-01-02 11:00:00"}])";
  struct Case {
    std::string host, since, line;
    bool ok;
  } cases[] = {
      {"ok", "2027-01-02T00:00:00Z", "ok: reported 2027-01-02T10:00:00Z: complete", true},
      {"ok", "", "ok: reported 2027-01-02T10:00:00Z: complete", true},
      {"bad", "", "bad: reported 2027-01-02T10:00:00Z: run-suite exited 1; it said: strider64: no memory", false},
      {"old", "2027-01-02T00:00:00Z",
       "old: not reported since 2027-01-02T00:00:00Z (last: 2026-12-01T10:00:00Z, complete)", false},
      {"blocks", "2027-01-02T10:30:00Z", "blocks: results of 2027-01-02 11:00:00 (no run record)", true},
      {"blocks", "2027-01-02T11:30:00Z", "blocks: not reported since 2027-01-02T11:30:00Z (last: 2027-01-02 11:00:00)",
       false},
      {"gone", "", "gone: never reported", false},
  };
  for (const Case& c : cases) {
    bool ok = true;
    std::vector<std::string> lines = fleet_status_lines({c.host}, hosts, c.since, ok);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.line);
    EXPECT_EQ(ok, c.ok) << c.host << " " << c.since;
  }
  bool ok = true;
  std::vector<std::string> lines = fleet_status_lines({"ok", "bad", "gone"}, "not json", "", ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(lines.back(), "0 of 3 hosts reported a complete run; 0 failed, 3 not reported");
}

TEST(ServeMetrics, RoutesAreAFixedSetAndTheTextIsCumulative) {
  const std::pair<const char*, const char*> routes[] = {
      {"/", "/"},
      {"/machine/12", "/machine/{id}"},
      {"/machine/x", "other"},
      {"/api/machines/3/blocks", "/api/machines/{id}/blocks"},
      {"/api/machines//blocks", "other"},
      {"/../../etc/passwd", "other"},
      {"/changes", "/changes"},
      {"/api/changes", "/api/changes"},
      {"/changesfoo", "other"},
      {"/changes/x", "other"},
  };
  for (const auto& [path, route] : routes) EXPECT_EQ(route_of(path), route) << path;
  Metrics m;
  count_request(m, "/", 200, 0.002);
  count_request(m, "/", 200, 0.3);
  count_request(m, "/nope", 404, 20);
  std::string text = metrics_text(m, 3);
  EXPECT_NE(text.find("benchlog_http_requests_total{route=\"/\",status=\"200\"} 2\n"), std::string::npos);
  EXPECT_NE(text.find("benchlog_http_requests_total{route=\"other\",status=\"404\"} 1\n"), std::string::npos);
  EXPECT_NE(text.find("_bucket{le=\"0.0025\"} 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("_bucket{le=\"0.5\"} 2\n"), std::string::npos);
  EXPECT_NE(text.find("_bucket{le=\"+Inf\"} 3\n"), std::string::npos);
  EXPECT_NE(text.find("benchlog_open_connections 3\n"), std::string::npos);
  HttpEvents http;
  http.refused_network = 7;
  text = metrics_text(m, 3, &http);
  EXPECT_NE(text.find("benchlog_connections_refused_total{reason=\"network\"} 7\n"), std::string::npos) << text;
  EXPECT_NE(text.find("benchlog_connections_refused_total{reason=\"full\"} 0\n"), std::string::npos);
}

TEST(ServeHttp, ClientsAreCountedByAddressNetworkAndTrustedProxy) {
  const std::pair<const char*, const char*> nets[] = {
      {"192.0.2.77", "192.0.2.0/24"},   {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"::ffff:10.1.2.3", "10.1.2.0/24"}, {"not an address", ""}, {"", ""}};
  for (const auto& [a, n] : nets) EXPECT_EQ(network_of(a), n) << a;
  const std::vector<std::string> proxies = {"10.0.0.1", "10.0.0.2"};
  const std::pair<const char*, const char*> forwarded[] = {
      {"203.0.113.5", "203.0.113.5"},
      {"198.51.100.1, 203.0.113.5", "203.0.113.5"},  // the nearest the proxy saw; the rest the client says
      {"203.0.113.5, 10.0.0.2", "203.0.113.5"},     // through both proxies
      {"[2001:db8::1]", "2001:db8::1"},
      {"10.0.0.1", ""},
      {"203.0.113.5, unknown", ""},
      {"", ""}};
  for (const auto& [f, c] : forwarded) EXPECT_EQ(forwarded_client(f, proxies), c) << f;
}

}  // namespace

// The HTTP server in this process on a free port, with a handler that
// builds a large answer slowly: size bytes of the letter of the data's
// version when its building began (a POST changes the data).
struct SlowPages {
  HttpLimits lim;
  HttpEvents events;
  std::atomic<int> builds{0}, version{0};
  size_t size;
  int listen_fd = -1, stop[2] = {-1, -1};
  std::string url;
  Handler handler = [this](const HttpRequest& req, HttpResponse& res) {
    if (req.method == "POST") {
      ++version;
      res.status = 204;
      return;
    }
    ++builds;
    char letter = static_cast<char>('a' + version);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    res.content_type = "text/plain";
    res.body = std::string(size, letter);
  };
  HeadCheck check = [](const HttpRequest&, HttpResponse&) { return true; };
  std::thread server;

  SlowPages(size_t answer_size, size_t memory, Handler other = nullptr) : size(answer_size) {
    if (other) handler = std::move(other);
    lim.workers = 8;
    lim.memory = memory;
    int port = 0;
    std::string why;
    listen_fd = listen_on("127.0.0.1", port, why);
    EXPECT_GE(listen_fd, 0) << why;
    EXPECT_EQ(pipe(stop), 0);
    url = "http://127.0.0.1:" + std::to_string(port);
    server = std::thread([this] { http_serve(listen_fd, stop[0], lim, {}, check, handler, events); });
  }
  ~SlowPages() {
    EXPECT_EQ(write(stop[1], "x", 1), 1);
    server.join();
    close(stop[0]);
    close(stop[1]);
    close(listen_fd);
  }
  // n requests at once (target, then target?v=I with distinct): each
  // answer's letter, "503", or "?" and what came; sorted.
  std::vector<std::string> at_once(int n, const httplib::Headers& headers = {}, bool distinct = false) {
    std::vector<std::string> got(n);
    std::vector<std::thread> ts;
    for (int i = 0; i < n; ++i)
      ts.emplace_back([&, i] {
        httplib::Client cli(url);
        auto r = cli.Get(distinct ? "/big?v=" + std::to_string(i) : "/big", headers);
        if (r && r->status == 200 && r->body.size() == size) got[i] = r->body.substr(0, 1);
        else if (r && r->status == 503) got[i] = "503";
        else got[i] = "?" + (r ? std::to_string(r->status) : httplib::to_string(r.error()));
      });
    for (auto& t : ts) t.join();
    std::sort(got.begin(), got.end());
    return got;
  }
};

TEST(ServeHttp, IdenticalLargeRequestsShareOneBuiltAnswer) {
  SlowPages pages(200000, 256u << 20);
  // The first answer shows the path answers large; then 8 at once are built once.
  EXPECT_EQ(pages.at_once(1), std::vector<std::string>{"a"});
  EXPECT_EQ(pages.builds, 1);
  EXPECT_EQ(pages.at_once(8), std::vector<std::string>(8, "a"));
  EXPECT_EQ(pages.builds, 2);
  EXPECT_GE(pages.events.answers_shared, 7);
  // Requests with credentials share nothing.
  EXPECT_EQ(pages.at_once(2, {{"Authorization", "Bearer x"}}), std::vector<std::string>(2, "a"));
  EXPECT_EQ(pages.builds, 4);
  // A request coming after a write does not take an answer begun before it.
  std::string first;
  std::thread early([&] {
    httplib::Client cli(pages.url);
    auto r = cli.Get("/big");
    first = r ? r->body.substr(0, 1) : "?";
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  httplib::Client writer(pages.url);
  auto posted = writer.Post("/data", "", "text/plain");
  ASSERT_TRUE(posted && posted->status == 204);
  auto later = writer.Get("/big");
  early.join();
  EXPECT_EQ(first, "a");
  EXPECT_EQ(later ? later->body.substr(0, 1) : "?", "b");
  EXPECT_EQ(pages.builds, 6);
}

TEST(ServeHttp, LargeAnswersTheBudgetCannotHoldAreNotBuilt) {
  // A budget of 1 MB holds three answers of 300 KB: of 8 different requests
  // at once, three are built and the others told 503 before any work.
  SlowPages pages(300000, 1u << 20);
  EXPECT_EQ(pages.at_once(1), std::vector<std::string>{"a"});
  std::vector<std::string> want = {"503", "503", "503", "503", "503", "a", "a", "a"};
  EXPECT_EQ(pages.at_once(8, {}, true), want);
  EXPECT_EQ(pages.builds, 4);
  EXPECT_EQ(pages.events.refused_memory, 5);
}

TEST(ServeHttp, AReadIsAnsweredWhileItsNetworksUploadsHoldTheWorkers) {
  // Uploads from one address held in their handlers, more than the pool's
  // workers for one network: a GET from the same address still gets a
  // worker before any of them ends.
  std::mutex mu;
  std::condition_variable cv;
  bool go = false;
  int inside = 0;
  SlowPages pages(4, 256u << 20, [&](const HttpRequest& req, HttpResponse& res) {
    if (req.method != "POST") {
      res.body = "page";
      return;
    }
    std::unique_lock<std::mutex> lock(mu);
    ++inside;
    cv.notify_all();
    cv.wait(lock, [&] { return go; });
    res.status = 204;
  });
  std::vector<int> status(10, 0);
  std::vector<std::thread> uploads;
  for (int i = 0; i < 10; ++i)
    uploads.emplace_back([&, i] {
      httplib::Client cli(pages.url);
      cli.set_read_timeout(20, 0);
      auto r = cli.Post("/upload", std::string(1000, 'x'), "text/plain");
      status[i] = r ? r->status : -1;
    });
  {
    std::unique_lock<std::mutex> lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return inside >= 5; }));
  }
  httplib::Client reader(pages.url);
  reader.set_read_timeout(5, 0);
  auto page = reader.Get("/");
  {
    std::lock_guard<std::mutex> lock(mu);
    go = true;
  }
  cv.notify_all();
  for (auto& t : uploads) t.join();
  EXPECT_TRUE(page && page->status == 200 && page->body == "page") << (page ? page->status : -1);
  EXPECT_EQ(status, std::vector<int>(10, 204));
}

TEST(ServeHttp, ACrowdOfReadsDoesNotStopItsNetworksUploads) {
  // Reads from one address fill its workers and more wait; each let go
  // frees one worker. An upload from the same address is answered long
  // before the reads waiting have all started.
  std::mutex mu;
  std::condition_variable cv;
  int entered = 0, permits = 0;
  SlowPages pages(4, 256u << 20, [&](const HttpRequest& req, HttpResponse& res) {
    if (req.method == "POST") {
      res.status = 204;
      return;
    }
    std::unique_lock<std::mutex> lock(mu);
    ++entered;
    cv.notify_all();
    cv.wait(lock, [&] { return permits > 0; });
    --permits;
    res.body = "page";
  });
  const int reads = 16;
  std::vector<std::thread> readers;
  for (int i = 0; i < reads; ++i)
    readers.emplace_back([&] {
      httplib::Client cli(pages.url);
      cli.set_read_timeout(30, 0);
      auto r = cli.Get("/");
      EXPECT_TRUE(r && r->status == 200);
    });
  {
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered >= 6; }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the other reads queue
  std::atomic<int> upload{0};
  std::thread uploader([&] {
    httplib::Client cli(pages.url);
    auto r = cli.Post("/upload", std::string(100, 'x'), "text/plain");
    upload = r ? r->status : -1;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // One read let go at a time until the upload is answered.
  int started = 0;
  for (int i = 0; i < reads && upload == 0; ++i) {
    {
      std::lock_guard<std::mutex> lock(mu);
      ++permits;
    }
    cv.notify_all();
    for (int w = 0; w < 40 && upload == 0; ++w) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard<std::mutex> lock(mu);
    started = entered;
  }
  uploader.join();
  {
    std::lock_guard<std::mutex> lock(mu);
    permits = reads;
  }
  cv.notify_all();
  for (auto& t : readers) t.join();
  EXPECT_EQ(upload, 204);
  EXPECT_LT(started, reads - 2);
}

TEST(ServeHttp, ABodyCutByTheClientIsAnswered400AndNotHandled) {
  SlowPages pages(4, 256u << 20);
  const std::pair<const char*, const char*> cases[] = {
      {"POST /data HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n0123456789",
       "the body ended after 10 of its 1000 bytes"},
      {"POST /data HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
       "the chunked body ended before its last chunk"},
  };
  for (const auto& [sent, why] : cases) {
    int fd = connect_from(port_of(pages.url));
    ASSERT_GE(fd, 0);
    timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ASSERT_EQ(write(fd, sent, strlen(sent)), static_cast<ssize_t>(strlen(sent)));
    shutdown(fd, SHUT_WR);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(fd);
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 400") << got;
    EXPECT_NE(got.find(why), std::string::npos) << got;
  }
  EXPECT_EQ(pages.version, 0);  // the handler never ran
}

TEST(ServeOptions, BadLimitsAreRefusedWithTheirReason) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--send-timeout", "0"}, "--send-timeout takes whole seconds, at least 1"},
      {{"--send-timeout", "2s"}, "--send-timeout takes whole seconds"},
      {{"--send-rate", "512"}, "--send-rate takes a size a second of at least 1K"},
      {{"--send-rate", "fast"}, "--send-rate takes a size"},
      {{"--db-timeout"}, "--db-timeout takes whole seconds"},
      {{"--memory", "8M"}, "--memory takes a size of at least 16M"},
  };
  for (const auto& [extra, why] : cases) {
    std::vector<std::string> args = {"serve", "--db", "/nonexistent/never-opened.sqlite"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::ostringstream out, err;
    EXPECT_EQ(serve_main(args, out, err), 2) << extra[0];
    EXPECT_NE(err.str().find(why), std::string::npos) << err.str();
  }
}
