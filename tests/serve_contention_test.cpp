// The contention record in the running service, on SQLite and PostgreSQL:
// a database of the schema before it upgraded with its blocks kept;
// benchlog upload sending each file's records; the record stored, joined
// and shown as benchlog json shows it; curl's form with a malformed, an
// oversized and a lone sidecar; a known block getting its record later.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "benchlog/serve/app/contention.h"
#include "benchlog/serve/app/app.h"
#include "tests/serve_fixture.h"
#include "tests/test_files.h"

using nlohmann::json;

namespace {

struct ContentionServeTest : ServeTest {};

// A record line as the programs write it (others in processors).
std::string record(const std::string& program, int build, const std::string& file, const std::string& start,
                   int threads, double others, double steal_s = 0, double mhz_end = 2390) {
  const double wall = 2.0;
  char line[1024];
  std::snprintf(line, sizeof line,
                "{\"program\":\"%s\",\"build\":%d,\"file\":\"%s\",\"start\":\"%s\",\"pid\":4242,\"test\":null,"
                "\"threads\":%d,\"used\":%d,\"cpus\":15,\"wall_s\":%.3f,\"steal_s\":%.3f,\"steal_share\":%.4f,"
                "\"others_s\":%.2f,\"others_cpus\":%.2f,\"runnable_max\":9,\"pressure_share\":null,"
                "\"mhz_start\":2400,\"mhz_end\":%.0f}\n",
                program.c_str(), build, file.c_str(), start.c_str(), threads, threads, wall, steal_s,
                steal_s / (wall * threads), others * wall, others, mhz_end);
  return line;
}

void write_file(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_TRUE(f) << path;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

json get_json(const std::string& url, const std::string& path) {
  auto r = get(url, path);
  EXPECT_TRUE(r && r->status == 200) << path;
  return r ? json::parse(r->body, nullptr, false) : json();
}

int64_t count(Db& db, const std::string& table) { return std::stoll(db.query("SELECT COUNT(*) FROM " + table).at(0).at(0)); }

TEST_P(ContentionServeTest, UploadsKeepTheirRecordAndShowItAsBenchlogDoes) {
  std::string token = add_token("lab");
  // A database of the schema before the record, holding one block.
  {
    auto db = open_db();
    // Schema 5: without block_contention (6), sessions and token rights (7),
    // alerts (8), run records (9), environment records (10, 11), machine_programs (12),
    // compare_inputs (13).
    for (const char* undo : {"DROP TABLE compare_inputs", "DROP TABLE machine_programs", "DROP TABLE block_env", "DROP TABLE block_contention", "DROP TABLE sessions", "DROP TABLE alerts",
                             "DROP TABLE runs", "ALTER TABLE tokens DROP COLUMN can_read",
                             "ALTER TABLE tokens DROP COLUMN can_upload"})
      db->query(undo);
    db->query("UPDATE schema_version SET version = 5");
    db->query("INSERT INTO uploads (at, token_id, file, blocks_added, blocks_known) VALUES ('now', 1, 'f', 0, 0)");
    db->query("INSERT INTO machines (key, vendor, features_code, model_code, family, model, stepping, brand, mhz,"
              " architecture, processors, os, memory_mb, lines) VALUES ('old', 'AuthenticAMD', '178BFBFD',"
              " '00A00F11', 25, 1, 1, 'Old EPYC', 2445, 'AMD64', 15, 'Linux', 1024, 'lines')");
    db->query("INSERT INTO blocks (hash, machine_id, upload_id, file_kind, program, build, version, start_time,"
              " end_time, status, options, raw) VALUES ('h1', 1, 1, 'Strider.txt', 'strider', 64, 'v',"
              " '2026-01-01T00:00:00', '', 'complete', '{}', 'raw')");
  }
  Server s;
  ASSERT_TRUE(s.start({"--db", db, "--listen", "127.0.0.1:0"}, scratch.dir)) << s.err();
  EXPECT_EQ(open_db()->query("SELECT version FROM schema_version"), Rows{{std::to_string(kSchemaVersion)}});
  json old = get_json(s.url, "/api/machines/1/blocks");
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0]["hash"], "h1");
  EXPECT_FALSE(old[0].contains("contention"));

  // A results folder with its sidecar: a quiet and a busy measurement of
  // the block, a bad line, and a record of a file not in the folder.
  const std::string start = "2026-12-22T18:24:19";
  std::string folder = scratch.dir + "/quiet";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  write_file(folder + "/Strider.txt", fixture("strider_small.txt"));
  write_file(folder + "/contention.jsonl", record("strider", 64, "Strider.txt", start, 1, 0.2) +
                                               record("strider", 64, "Strider.txt", start, 2, 6.0, 0.1, 2300) +
                                               "{\"program\":\"strider\",\"threads\":\"two\"}\n" +
                                               record("whetstone", 64, "Whets.txt", start, 8, 0.1));
  std::string out = scratch.dir + "/upload.out", err = scratch.dir + "/upload.err";
  EXPECT_EQ(run({BENCHLOG_BIN, "upload", s.url, folder, "--token-file", scratch.dir + "/token-lab"}, out, err), 0)
      << read_file(err);
  EXPECT_NE(read_file(out).find("1 blocks added"), std::string::npos) << read_file(out);
  EXPECT_NE(read_file(err).find("contention.jsonl:3: expected a contention record"), std::string::npos)
      << read_file(err);

  // The stored record is the member benchlog json gives the folder's block.
  std::string local = scratch.dir + "/local.json";
  ASSERT_EQ(run({BENCHLOG_BIN, "json", folder}, local), 0);
  json want = json::parse(read_file(local))["blocks"][0]["contention"];
  ASSERT_EQ(want["records"], 2);
  EXPECT_EQ(want["marks"], json({"others", "steal"}));
  int64_t machine = 0;
  for (const json& m : get_json(s.url, "/api/machines"))
    if (m["id"] != 1) machine = m["id"].get<int64_t>();
  ASSERT_GT(machine, 0);
  json blocks = get_json(s.url, "/api/machines/" + std::to_string(machine) + "/blocks");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]["contention"], want);
  EXPECT_EQ(get_json(s.url, "/api/blocks/" + std::to_string(blocks[0]["id"].get<int64_t>()))["contention"], want);
  EXPECT_EQ(count(*open_db(), "block_contention"), 1);

  // The machine page says, per run, whether it was marked, why, and the figures.
  auto page = get(s.url, "/machine/" + std::to_string(machine));
  ASSERT_TRUE(page && page->status == 200);
  for (const char* text : {"<th>how quiet</th>", "marked: others used 6.0 of 13 free processors at 2 threads; steal 2.5 %",
                           "others 3.1 processors, steal 0.3 %, clock 2400 to 2300 MHz over the run"})
    EXPECT_NE(page->body.find(text), std::string::npos) << text;

  // curl's form.  Each row: the parts, the status, text the answer holds,
  // the blocks added and the blocks given a record by it.
  httplib::Client cli(s.url);
  cli.set_read_timeout(60);
  httplib::Headers h{{"Authorization", "Bearer " + token}};
  std::string whets = fixture("machineA/Whets.txt");
  ASSERT_TRUE(cli.Post("/api/upload?file=Whets.txt", h, whets, "text/plain"));  // known below, without a record
  struct Case {
    const char* what;
    httplib::MultipartFormDataItems parts;
    int status;
    std::string answer;
    int added, recorded;
  } cases[] = {
      {"malformed sidecar: its lines refused, the results stored",
       {{"file", fixture("machineA/Hoplog.txt"), "Hoplog.txt", "text/plain"},
        {"file", "not a record\n{\"program\": 1}\n\xff\xfe\n", "contention.jsonl", "application/x-ndjson"}},
       200, "contention.jsonl:2: expected a contention record", 4, 0},
      {"oversized sidecar: nothing stored",
       {{"file", fixture("machineA/DUZIdid.txt"), "DUZIdid.txt", "text/plain"},
        {"file", std::string(kMaxUploadSidecar + 1, '\n'), "contention.jsonl", "application/x-ndjson"}},
       413, "contention.jsonl is larger than 8 MB", 0, 0},
      {"a sidecar alone", {{"file", record("whetstone", 64, "Whets.txt", "2026-12-22T17:50:15", 8, 9.0), "contention.jsonl", ""}},
       400, "no results file came with contention.jsonl", 0, 0},
      {"a known block gets its record (only once)",
       {{"file", whets, "Whets.txt", "text/plain"},
        {"file", record("whetstone", 64, "Whets.txt", "2026-12-22T17:50:15", 8, 9.0) +
                     record("whetstone", 64, "Whets.txt", "2026-12-22T17:50:15", 1, 0.1),
         "CONTENTION.JSONL", "application/x-ndjson"}},
       200, "\"blocks_known\": 2", 0, 1},
  };
  for (const Case& c : cases) {
    for (int again = 0; again < (c.recorded ? 2 : 1); ++again) {
      int64_t blocks_before = count(*open_db(), "blocks"), records_before = count(*open_db(), "block_contention");
      auto r = cli.Post("/api/upload", h, c.parts);
      ASSERT_TRUE(r) << c.what;
      EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
      EXPECT_NE(r->body.find(c.answer), std::string::npos) << c.what << ": " << r->body;
      EXPECT_EQ(count(*open_db(), "blocks") - blocks_before, c.added) << c.what;
      EXPECT_EQ(count(*open_db(), "block_contention") - records_before, again ? 0 : c.recorded) << c.what;
    }
  }
  // The whetstone block now carries the record: marked by others at 8 threads.
  bool found = false;
  for (const json& m : get_json(s.url, "/api/machines"))
    for (const json& b : get_json(s.url, "/api/machines/" + std::to_string(m["id"].get<int64_t>()) + "/blocks"))
      if (b["program"] == "whetstone" && b["start"] == "2026-12-22T17:50:15") {
        found = true;
        ASSERT_TRUE(b.contains("contention")) << b.dump();
        EXPECT_EQ(b["contention"]["marks"], json({"others"}));
        EXPECT_EQ(b["contention"]["measurements"].size(), 2u);
      } else if (b["program"] != "strider") {
        EXPECT_FALSE(b.contains("contention")) << b["program"] << " " << b["start"];
      }
  EXPECT_TRUE(found);
}

// A run stopped in calibration leaves only its header, as an allocation
// failure does; the stop line uploaded with it makes it a stopped block,
// in the API and on the machine page, with no problem for its end.
TEST_P(ContentionServeTest, AStoppedRunIsStoredAsStoppedWithItsReason) {
  add_token("lab");
  Server s;
  ASSERT_TRUE(s.start({"--db", db, "--listen", "127.0.0.1:0"}, scratch.dir)) << s.err();
  std::string folder = scratch.dir + "/stopped";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string full = fixture("strider_small.txt");
  write_file(folder + "/Strider.txt", full.substr(0, full.find("                    Part 1")));
  write_file(folder + "/contention.jsonl",
             "{\"program\":\"strider\",\"build\":64,\"file\":\"Strider.txt\",\"start\":\"2026-12-22T18:24:19\","
             "\"pid\":4242,\"stop\":{\"signal\":\"SIGINT\",\"time\":\"2026-12-22T18:24:21\",\"reached\":\"calibration\"}}\n");
  std::string out = scratch.dir + "/upload.out", err = scratch.dir + "/upload.err";
  EXPECT_EQ(run({BENCHLOG_BIN, "upload", s.url, folder, "--token-file", scratch.dir + "/token-lab"}, out, err), 0)
      << read_file(err);
  EXPECT_EQ(read_file(out).find("expected the rest of the block"), std::string::npos) << read_file(out);
  EXPECT_EQ(read_file(err).find("expected the rest of the block"), std::string::npos) << read_file(err);
  const std::string reason = "stopped by SIGINT during calibration, 2026-12-22 18:24:21";
  int found = 0;
  for (const json& m : get_json(s.url, "/api/machines")) {
    const std::string id = std::to_string(m["id"].get<int64_t>());
    for (const json& b : get_json(s.url, "/api/machines/" + id + "/blocks")) {
      ++found;
      EXPECT_EQ(b["status"], "stopped") << b.dump();
      EXPECT_EQ(b.value("reason", ""), reason) << b.dump();
      EXPECT_EQ(b["contention"]["stop"]["reached"], "calibration") << b.dump();
    }
    auto page = get(s.url, "/machine/" + id);
    ASSERT_TRUE(page && page->status == 200);
    EXPECT_NE(page->body.find(reason), std::string::npos);
  }
  EXPECT_EQ(found, 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, ContentionServeTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
