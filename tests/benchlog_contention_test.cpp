// benchlog and contention.jsonl: records joined to their blocks (also two
// runs that started in the same second), judged, and shown by json, csv,
// summary and compare (marked counts, --quiet-only, --busy-at).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "benchlog/benchlog.h"
#include "benchlog/contention.h"
#include "tests/test_files.h"

using namespace benchlog;

namespace {

const std::string kFixtures = BENCHLOG_FIXTURES;

// strider_small.txt's block with its start date replaced.
std::string strider_block(const std::string& date) {
  // Each call reads the fixture afresh, so blocks with different dates can be concatenated into
  // one results file.
  std::string text = read_file(kFixtures + "/strider_small.txt");
  const std::string old = "Tue Dec 22 18:24:19 2026";
  // If the fixture's date ever changes, find returns npos and replace throws std::out_of_range, so
  // the test stops instead of running on an undated block. The new date must keep the same form,
  // because "Tue Dec 22 10:00:00 2026" has to match a record whose start is "2026-12-22T10:00:00".
  text.replace(text.find(old), old.size(), date);
  return text;
}

// A record line as the programs write it; others in processors.
std::string record(const std::string& start, long pid, int threads, double others, double wall = 1.0,
                   double steal = 0.0, double mhz_end = 2400) {
  char line[1024];
  // Seconds are derived from the shares so that the fields agree: others 9.0 over 1 s gives
  // others_s 9.00, and steal 0.05 at 1 thread over 1 s gives steal_s 0.05. The 15 cpus are fixed,
  // which sets the free processors the tests expect: 15 - 2 = 13 at 2 threads and 15 - 8 = 7 at 8.
  // The arguments must stay in the order of the format string.
  std::snprintf(line, sizeof line,
                "{\"program\":\"strider\",\"build\":64,\"file\":\"Strider.txt\",\"start\":\"%s\","
                "\"pid\":%ld,\"test\":null,\"threads\":%d,\"used\":%d,\"cpus\":15,\"wall_s\":%.3f,"
                "\"steal_s\":%.2f,\"steal_share\":%.4f,\"others_s\":%.2f,\"others_cpus\":%.2f,"
                "\"runnable_max\":3,\"pressure_share\":null,\"mhz_start\":2400,\"mhz_end\":%.0f}\n",
                start.c_str(), pid, threads, threads, wall, steal * wall * threads, steal,
                others * wall, others, mhz_end);
  return line;
}

// ASSERT_TRUE returns from the enclosing function, so this helper has to be void. A failed open
// ends only the helper; the calling test records the failure and carries on.
void write(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

// The streams are new for each call and both strings are overwritten, so a check after a run sees
// only that run's output, never text left from an earlier command.
int run(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::ostringstream o, e;
  const int status = benchlog_main(args, o, e);
  out = o.str();
  err = e.str();
  return status;
}

TEST(BenchlogContention, RecordsAreReadAndJudged) {
  ContentionRecord r;
  ASSERT_TRUE(parse_contention_line(record("2026-12-22T18:24:19", 7, 2, 1.5), r));
  EXPECT_EQ(r.program, "strider");
  EXPECT_EQ(r.build, 64);
  EXPECT_EQ(r.pid, 7);
  EXPECT_EQ(r.threads, 2);
  // The record carries "test":null, which reads as an empty string; the null pressure_share below
  // reads as -1, which keeps it apart from a measured 0.
  EXPECT_TRUE(r.test.empty());
  EXPECT_DOUBLE_EQ(r.figures.others_cpus, 1.5);
  EXPECT_EQ(r.figures.pressure_share, -1);
  // The last case has every field that record() writes, so it must fail on a value and not on a
  // missing key: threads is 0. Its odd start is not the cause, since the start "s" is accepted
  // just below.
  for (const char* bad : {"", "{}", "[1,2]", "{\"program\":\"strider\"}", "not json",
                          "{\"program\":\"strider\",\"build\":64,\"file\":\"S\",\"start\":\"x\",\"pid\":1,"
                          "\"test\":null,\"threads\":0,\"used\":1,\"cpus\":15,\"wall_s\":1,\"steal_s\":0,"
                          "\"steal_share\":0,\"others_s\":0,\"others_cpus\":0,\"runnable_max\":1,"
                          "\"pressure_share\":null,\"mhz_start\":1,\"mhz_end\":1}"})
    EXPECT_FALSE(parse_contention_line(bad, r)) << bad;

  // Builds a measurement at 8 threads through the parser itself, leaving 7 processors free. The
  // arguments are wall time first, then others, the reverse of record(). EXPECT is used because an
  // ASSERT cannot return from a lambda that yields a value.
  auto m = [](double wall, double others) {
    ContentionRecord x;
    EXPECT_TRUE(parse_contention_line(record("s", 1, 8, others, wall), x));
    return ContentionMeasurement{"", 8, x.figures, 0, false};
  };
  const ContentionThresholds t = kContentionDefaults;
  // With 7 free processors, 1.0 used by others is 14 % and stays unmarked, while 3.0 is 43 % and
  // marks the block even though its other measurement is quiet. The three short ones reach 2.0 of
  // 7, or 29 %. Two of 0.05 s make only 0.1 s, so even 9.0 processors leave the block unjudged.
  const struct {
    const char* what;
    std::vector<ContentionMeasurement> ms;
    bool judged, marked;
  } cases[] = {
      {"quiet", {m(1, 0.5), m(1, 1.0)}, true, false},
      {"one busy measurement", {m(1, 0.5), m(1, 3.0)}, true, true},
      // Each too short alone; together 0.3 s at 2.0 processors.
      {"short ones together", {m(0.1, 2.0), m(0.1, 2.0), m(0.1, 2.0)}, true, true},
      {"too short even together", {m(0.05, 9.0), m(0.05, 9.0)}, false, false},
  };
  for (const auto& c : cases) {
    const BlockContention j = judge_contention(c.ms, t);
    EXPECT_EQ(j.judged, c.judged) << c.what;
    EXPECT_EQ(j.marked(), c.marked) << c.what;
  }
  EXPECT_EQ(contention_words(judge_contention({m(0.05, 9.0)}, t)), "not judged: measurements too short");
  EXPECT_EQ(contention_words(judge_contention({m(2, 3.0)}, t)),
            "marked: others used 3.0 of 7 free processors at 8 threads");
}

TEST(BenchlogContention, JoinedToBlocksAndShown) {
  Scratch scratch("benchlog-contention");
  const std::string dir = scratch.dir;
  // Five runs: quiet, busy, two in the same second (quiet, then busy), and
  // one without records.
  write(dir + "/Strider.txt", strider_block("Tue Dec 22 10:00:00 2026") + strider_block("Tue Dec 22 10:01:00 2026") +
                                  strider_block("Tue Dec 22 10:02:00 2026") + strider_block("Tue Dec 22 10:02:00 2026") +
                                  strider_block("Tue Dec 22 10:03:00 2026"));
  write(dir + "/contention.jsonl",
        record("2026-12-22T10:00:00", 100, 1, 0.5) + record("2026-12-22T10:00:00", 100, 2, 0.4) +
            record("2026-12-22T10:01:00", 101, 1, 0.3) + record("2026-12-22T10:01:00", 101, 2, 9.0) +
            "{broken\n" + record("2026-12-22T10:02:00", 102, 1, 0.2) +
            record("2026-12-22T10:02:00", 103, 1, 0.2, 1.0, 0.05) + record("2026-12-22T10:02:00", 102, 2, 0.2) +
            record("2026-12-22T10:02:00", 103, 2, 0.2, 1.0, 0.0, 2000));

  std::string out, err;
  ASSERT_EQ(run({"json", dir}, out, err), 0) << err;
  EXPECT_NE(err.find("contention.jsonl:5: expected a contention record"), std::string::npos) << err;
  const auto j = nlohmann::json::parse(out);
  const auto& blocks = j["blocks"];
  ASSERT_EQ(blocks.size(), 5u);
  const struct {
    bool marked;
    std::vector<std::string> marks;
  } want[] = {{false, {}}, {true, {"others"}}, {false, {}}, {true, {"steal", "clock"}}};
  for (size_t i = 0; i < 4; ++i) {
    const auto& c = blocks[i]["contention"];
    ASSERT_TRUE(c.is_object()) << i;
    EXPECT_EQ(c["records"], 2) << i;
    EXPECT_EQ(c["marked"], want[i].marked) << i;
    EXPECT_EQ(c["marks"].get<std::vector<std::string>>(), want[i].marks) << i;
    EXPECT_EQ(c["measurements"][1]["threads"], 2) << i;
  }
  EXPECT_EQ(blocks[1]["contention"]["why"], "others used 9.0 of 13 free processors at 2 threads");
  EXPECT_NEAR(blocks[1]["contention"]["run"]["others_cpus"].get<double>(), 4.65, 1e-9);
  EXPECT_FALSE(blocks[4].contains("contention"));

  // A file given by name finds the records beside it too.
  ASSERT_EQ(run({"json", dir + "/Strider.txt"}, out, err), 0);
  EXPECT_TRUE(nlohmann::json::parse(out)["blocks"][1]["contention"]["marked"].get<bool>());

  ASSERT_EQ(run({"csv", dir}, out, err), 0);
  const auto rows = split_lines(out);
  EXPECT_NE(rows[0].find(",marked,busy,others_cpus,steal_share,runnable_max,mhz_start,mhz_end\r"),
            std::string::npos);
  // Block 2's 2-thread rows belong to its busy measurement, its 1-thread
  // rows to a quiet one; block 5 has no record.
  bool busy_row = false, quiet_row = false, empty_row = false;
  for (const std::string& row : rows) {
    if (row.find(",2,strider,64,2026-12-22T10:01:00,ReadAll,2,0,") != std::string::npos)
      busy_row = row.find(",1,others,9.00,0.0000,3,2400,2400\r") != std::string::npos;
    if (row.find(",2,strider,64,2026-12-22T10:01:00,ReadAll,1,0,") != std::string::npos)
      quiet_row = row.find(",1,,0.30,") != std::string::npos;
    if (row.find(",5,strider,64,2026-12-22T10:03:00,ReadAll,1,0,") != std::string::npos)
      empty_row = row.find(",,,,,,,\r") != std::string::npos;
  }
  EXPECT_TRUE(busy_row && quiet_row && empty_row) << out;

  // The latest block (no record) carries no flag; a marked latest one does.
  ASSERT_EQ(run({"summary", dir + "/Strider.txt"}, out, err), 0);
  EXPECT_EQ(out.find("[BUSY"), std::string::npos) << out;
  ASSERT_EQ(run({"summary", dir}, out, err), 0);
  EXPECT_NE(out.find("strider64   5 blocks, 4 with a record, 2 marked\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Strider.txt:" + std::to_string(blocks[3]["line"].get<int>()) +
                     " 2026-12-22T10:02:00: steal 5.0 % at 1 thread; clock 2400 to 2000 MHz at 2 threads"),
            std::string::npos)
      << out;

  // The report's section names the marked blocks too.
  ASSERT_EQ(run({"html", dir, "-o", dir + "/page.html"}, out, err), 0) << err;
  const std::string page = read_file(dir + "/page.html");
  EXPECT_NE(page.find("<h2>How quiet the machine was</h2>"), std::string::npos);
  EXPECT_NE(page.find("strider64: 5 blocks, 4 with a record, 2 marked"), std::string::npos);
  EXPECT_NE(page.find("others used 9.0 of 13 free processors at 2 threads"), std::string::npos);
  // The headline row carries the mark, the reason on hover.
  EXPECT_NE(page.find("<span class=\"busy\" title=\"others used 9.0 of 13 free processors at 2 threads\">busy (2 of 5)"
                      "</span>"),
            std::string::npos);

  // Thresholds are settings: others at up to the whole free set, steal 10 %.
  ASSERT_EQ(run({"summary", dir, "--busy-at", "1,0.1,0.5"}, out, err), 0);
  EXPECT_NE(out.find("4 with a record, 0 marked"), std::string::npos) << out;
  EXPECT_EQ(run({"summary", dir, "--busy-at", "1,0.1"}, out, err), 2);
  EXPECT_NE(err.find("--busy-at needs three shares"), std::string::npos);
}

// A stop line as the programs write it.
std::string stop_line(const std::string& start, long pid, const std::string& signal, const std::string& reached) {
  return "{\"program\":\"strider\",\"build\":64,\"file\":\"Strider.txt\",\"start\":\"" + start +
         "\",\"pid\":" + std::to_string(pid) + ",\"stop\":{\"signal\":\"" + signal +
         "\",\"time\":\"2026-12-22T10:05:07\",\"reached\":\"" + reached + "\"}}\n";
}

// A run stopped before its first row leaves the header alone, as an
// allocation failure does; its stop line tells them apart.  A run stopped
// after some rows keeps them and says at which measurement.
TEST(BenchlogContention, AStopLineTellsAStoppedRunFromAFailedOne) {
  Scratch scratch("benchlog-contention");
  const std::string dir = scratch.dir;
  const std::string full = strider_block("Tue Dec 22 10:00:00 2026");
  const std::string header = full.substr(0, full.find("                    Part 1"));
  const std::string one_set = full.substr(0, full.find("                    Part 2"));
  auto dated = [](std::string text, const std::string& date) {
    const std::string old = "Tue Dec 22 10:00:00 2026";
    return text.replace(text.find(old), old.size(), date);
  };
  write(dir + "/Strider.txt", dated(header, "Tue Dec 22 10:01:00 2026") +   // allocation failure
                                  dated(header, "Tue Dec 22 10:02:00 2026") +   // SIGINT in calibration
                                  dated(one_set, "Tue Dec 22 10:03:00 2026") +  // SIGTERM in set 2
                                  full);
  write(dir + "/contention.jsonl", stop_line("2026-12-22T10:02:00", 7, "SIGINT", "calibration") +
                                       record("2026-12-22T10:03:00", 8, 1, 0.1) +
                                       stop_line("2026-12-22T10:03:00", 8, "SIGTERM",
                                                 "measurement 9 of 14 (Inc16wds, 6 KB, 2 threads)") +
                                       "{\"program\":\"strider\",\"stop\":{}}\n");
  std::string out, err;
  ASSERT_EQ(run({"json", dir}, out, err), 0) << err;
  const auto j = nlohmann::json::parse(out);
  const auto& blocks = j["blocks"];
  ASSERT_EQ(blocks.size(), 4u);
  const struct {
    const char* status;
    const char* reason;  // nullptr: none
  } want[] = {
      {"cut", nullptr},
      {"stopped", "stopped by SIGINT during calibration, 2026-12-22 10:05:07"},
      {"stopped", "stopped by SIGTERM at measurement 9 of 14 (Inc16wds, 6 KB, 2 threads), 2026-12-22 10:05:07"},
      {"complete", nullptr},
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(blocks[i]["status"], want[i].status) << i;
    if (want[i].reason)
      EXPECT_EQ(blocks[i]["reason"], want[i].reason) << i;
    else
      EXPECT_FALSE(blocks[i].contains("reason")) << i;
  }
  EXPECT_EQ(blocks[1]["contention"]["stop"]["signal"], "SIGINT");
  EXPECT_EQ(blocks[2]["contention"]["records"], 1);
  EXPECT_EQ(blocks[2]["figures"].size(), 7u);  // set 1's row stays
  // Only the allocation failure is a cut block; the stop line that names
  // no run is a problem of the sidecar.
  ASSERT_EQ(j["errors"].size(), 2u) << j["errors"].dump();
  EXPECT_EQ(j["errors"][1]["message"], "expected the rest of the block, found the start of the next block");
  EXPECT_LT(j["errors"][1]["line"].get<int>(), blocks[1]["line"].get<int>()) << j["errors"].dump();
  EXPECT_NE(err.find("contention.jsonl:4: expected a contention record"), std::string::npos) << err;

  // summary names the stops, also when the latest block of the folder
  // has no figures; the report has them in a section of their own.
  ASSERT_EQ(run({"summary", dir}, out, err), 0);
  EXPECT_NE(out.find("Stopped runs:\n  strider64: stopped by SIGINT during calibration, 2026-12-22 10:05:07 ("), std::string::npos)
      << out;
  EXPECT_NE(out.find("  strider64: stopped by SIGTERM at measurement 9 of 14"), std::string::npos) << out;
  ASSERT_EQ(run({"html", dir, "-o", dir + "/page.html"}, out, err), 0) << err;
  const std::string page = read_file(dir + "/page.html");
  EXPECT_NE(page.find("<h2>Stopped runs</h2>"), std::string::npos);
  EXPECT_NE(page.find("strider64: stopped by SIGINT during calibration"), std::string::npos);
  write(dir + "/Strider.txt", dated(header, "Tue Dec 22 10:02:00 2026"));
  ASSERT_EQ(run({"summary", dir}, out, err), 0);
  EXPECT_NE(out.find("No results to summarise.\nStopped runs:\n  strider64: stopped by SIGINT during calibration"),
            std::string::npos)
      << out;
}

TEST(BenchlogContention, CompareCountsMarkedBlocksPerSide) {
  Scratch scratch("benchlog-contention");
  const std::string a = scratch.dir + "/A", b = scratch.dir + "/B";
  mkdir(a.c_str(), 0755);
  mkdir(b.c_str(), 0755);
  std::string ta, tb, ra, rb;
  for (int i = 0; i < 3; ++i) {
    const std::string date = "Tue Dec 22 10:0" + std::to_string(i) + ":00 2026";
    const std::string iso = "2026-12-22T10:0" + std::to_string(i) + ":00";
    ta += strider_block(date);
    tb += strider_block(date);
    ra += record(iso, 10 + i, 1, 0.5) + record(iso, 10 + i, 2, 0.5);
    rb += record(iso, 20 + i, 1, 0.5) + record(iso, 20 + i, 2, 12.0);
  }
  write(a + "/Strider.txt", ta);
  write(b + "/Strider.txt", tb);
  write(a + "/contention.jsonl", ra);
  write(b + "/contention.jsonl", rb);

  std::string out, err;
  ASSERT_EQ(run({"compare", a, b}, out, err), 0) << err;
  EXPECT_NE(out.find("  A  strider64: 3 blocks, 3 with a record, 0 marked\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  B  strider64: 3 blocks, 3 with a record, 3 marked\n"), std::string::npos) << out;
  EXPECT_NE(out.find("B/Strider.txt:3 2026-12-22T10:00:00: others used 12.0 of 13 free processors at 2 threads"),
            std::string::npos)
      << out;
  // Each marked block is flagged where the blocks are listed; the summary
  // of the busy side flags its headline.
  EXPECT_NE(out.find("complete  BUSY: others used 12.0 of 13 free processors at 2 threads\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  BUSY: " + b + " ran on a busy machine for strider64 (3 of 3 blocks): its ratios may show the load, "
                     "not the program. (others used 12.0 of 13 free processors at 2 threads)\n"),
            std::string::npos)
      << out;
  ASSERT_EQ(run({"summary", b}, out, err), 0) << err;
  EXPECT_NE(out.find(" [BUSY: others used 12.0 of 13 free processors at 2 threads]\n"), std::string::npos) << out;
  ASSERT_EQ(run({"compare", a, b}, out, err), 0) << err;
  EXPECT_NE(out.find("strider64: the inputs differ in marking (A 0 of 3, B 3 of 3 marked): its ratios may show "
                     "how busy the machine was, not the program"),
            std::string::npos)
      << out;

  ASSERT_EQ(run({"compare", a, b, "--quiet-only"}, out, err), 0) << err;
  EXPECT_NE(out.find("3 marked and left out (--quiet-only)"), std::string::npos) << out;
  EXPECT_NE(out.find("strider64: B keeps 0 quiet runs, too few to judge (3 or more are needed)"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("differ in marking"), std::string::npos) << out;
  EXPECT_NE(out.find("Only in A"), std::string::npos) << out;

  // The CSV carries the same: every row of a program its counts per side
  // and whether the sides differ in marking; rows of no program empty.
  // Each case: arguments, the header's end, a figure row's end, a machine
  // or input row's end.
  Scratch bare("benchlog-contention");
  write(bare.dir + "/Strider.txt", ta);
  struct CsvCase {
    std::vector<std::string> args;
    std::string header, figure, other;
  } cases[] = {
      {{"compare", a, b, "--csv"}, ",p,significant,blocks_a,marked_a,blocks_b,marked_b,marking_differs\r\n",
       ",3,0,3,3,true\r\n", ",,,,,\r\n"},
      {{"compare", b, b, "--csv"}, ",marking_differs\r\n", ",3,3,3,3,false\r\n", ",,,,,\r\n"},
      {{"compare", a, b, "--csv", "--quiet-only"}, ",marking_differs\r\n", ",3,0,3,3,false\r\n", ""},
      {{"compare", a, b, a, "--csv"}, ",outlier,blocks,marked,marking_differs\r\n", "", ",,,\r\n"},
      {{"compare", bare.dir, bare.dir, "--csv"}, ",p,significant\r\n", ",false\r\n", ",,,,,,,\r\n"},
  };
  for (const CsvCase& c : cases) {
    ASSERT_EQ(run(c.args, out, err), 0) << err;
    std::vector<std::string> lines;
    for (size_t p = 0, nl; (nl = out.find('\n', p)) != std::string::npos; p = nl + 1) lines.push_back(out.substr(p, nl + 1 - p));
    ASSERT_GT(lines.size(), 2u) << out;
    auto ends = [](const std::string& line, const std::string& tail) {
      return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };
    EXPECT_TRUE(ends(lines[0], c.header)) << lines[0];
    for (const std::string& l : lines) {
      if (l.rfind("figure,strider", 0) == 0 && !c.figure.empty()) {
        EXPECT_TRUE(ends(l, c.figure)) << l;
      }
      if ((l.rfind("machine,", 0) == 0 || l.rfind("input,", 0) == 0) && !c.other.empty()) {
        EXPECT_TRUE(ends(l, c.other)) << l;
      }
    }
    if (c.header.find(",blocks,marked,") != std::string::npos)  // three inputs: each its own counts, B differing from A
      for (const char* want : {",1,,3,", ",2,,3,", ",3,,3,"}) {
        bool found = false;
        for (const std::string& l : lines)
          if (l.rfind("figure,strider", 0) == 0 && l.find(want) != std::string::npos) {
            found = true;
            EXPECT_TRUE(ends(l, std::string(want) == ",2,,3," ? ",3,3,true\r\n" : ",3,0,false\r\n")) << l;
          }
        EXPECT_TRUE(found) << want << "\n" << out;
      }
  }

  // Inputs without records compare as before, without the section.
  ASSERT_EQ(run({"compare", bare.dir, bare.dir}, out, err), 0);
  EXPECT_EQ(out.find("How quiet"), std::string::npos) << out;
}

}  // namespace
