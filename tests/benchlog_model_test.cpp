// One machine identity: which blocks ran on the same machine, the host
// read from a results folder's run.json, and the same grouping in every
// output (summary, json, compare, the HTML report); the program table's
// results files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "benchlog/benchlog.h"
#include "benchlog/compare.h"
#include "benchlog/history.h"
#include "benchlog/html.h"
#include "benchlog/infile.h"
#include "benchlog/names.h"
#include "sysident/system_report.h"
#include "tests/test_files.h"

#include <sched.h>

using namespace benchlog;

namespace {

// The build must define BENCHLOG_FIXTURES as the path of the fixtures folder. Callers join their
// file names to it with a leading slash.
const std::string kFixtures = BENCHLOG_FIXTURES;

// The strider64 block of machineA/Strider.txt (up to the next block's marker).
std::string strider64_block() {
  // The second search starts at the end of the first marker's line, so a repeat of the marker text
  // on that same line cannot end the block early. Anything ahead of the first marker is kept,
  // because the cut starts at 0. With no second marker, next is npos and the whole text is
  // returned.
  std::string text = read_file(kFixtures + "/machineA/Strider.txt");
  size_t first = text.find(" ####");
  size_t next = text.find(" ####", text.find('\n', first));
  return text.substr(0, next);
}

// Changes the first occurrence alone. A missing from text fails the test but does not stop it, and
// the text comes back as it was. That check matters to callers that expect no effect from a
// change: without it, a misspelt pattern would compare a block with itself and pass.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Line 5 of the machine description as the programs write it on this host
// with the calling thread allowed only its first `keep` processors (0: as
// it is), as under taskset or a container's cpuset.
std::string line5_pinned(int keep) {
  cpu_set_t saved, narrow;
  sched_getaffinity(0, sizeof saved, &saved);
  CPU_ZERO(&narrow);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < keep; ++cpu)
    if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &narrow), ++kept;
  if (keep > 0) sched_setaffinity(0, sizeof narrow, &narrow);
  identify_system();
  sched_setaffinity(0, sizeof saved, &saved);
  return system_report.lines[5];
}

// Parses a text that must hold exactly one block, then sets the host by hand, as no folder with a
// run.json is involved here. If nothing was parsed, an empty Block is returned, so the index is
// not out of range and the caller's own checks still run.
Block block_of(const std::string& text, const std::string& host = "") {
  ParseResult r;
  parse_text("Strider.txt", text, r);
  EXPECT_EQ(r.blocks.size(), 1u);
  Block b = r.blocks.empty() ? Block() : r.blocks[0];
  b.host = host;
  return b;
}

// Three strider64 runs, then three more after a kernel update.
std::string six_runs() {
  std::string block = strider64_block(), text;
  const char* days[] = {"Tue Dec 22", "Wed Dec 23", "Thu Dec 24", "Fri Dec 25", "Sat Dec 26", "Sun Dec 27"};
  for (int k = 0; k < 6; ++k) {
    // At k = 0 the day is replaced by itself. Runs 0 to 2 keep build 44 of 6.18 and runs 3 to 5
    // get 6.19, which gives the date ranges Dec 22 to 24 and Dec 25 to 27 that the report test
    // looks for.
    std::string b = replaced(block, "Tue Dec 22", days[k]);
    if (k >= 3) b = replaced(b, "Version 6.18, build 44", "Version 6.19, build 2");
    text += b;
  }
  return text;
}

// Binary mode keeps the bytes as given. The stream is a temporary, so the file is flushed and
// closed before the function returns and can be read at once.
void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(BenchlogMachine, OneRuleOfWhatNamesAMachine) {
  const std::string block = strider64_block();
  const MachineId base = machine_id(block_of(block));
  ASSERT_FALSE(base.key.empty());
  EXPECT_EQ(base.label, "AMD EPYC, 15 processors");
  struct Case {
    const char* from;
    const char* to;
    bool same;
  };
  // The same host pinned two ways: the description as written under all
  // its processors, then under one.
  const std::string kLine5 = "  AMD64 processor architecture, 15 CPUs ";
  const std::string all = line5_pinned(0), one = line5_pinned(1);
  const std::string pinned_base = replaced(block, kLine5, all);
  const Case cases[] = {
      {all.c_str(), one.c_str(), true},
      {"Measured 2445 MHz", "Measured 2501 MHz", true},
      {"Free 22559 MB", "Free 100 MB", true},
      {"Version 6.18, build 44", "Version 6.19, build 2", true},
      {"AMD64 processor architecture", "Intel processor architecture", true},
      {"User Virtual Space 134217728 MB", "User Virtual Space 4096 MB", true},
      {"Memory 24103 MB", "Memory 48206 MB", false},
      {", 15 CPUs", ", 16 CPUs", false},
      {"AMD EPYC Measured", "AMD EPYD Measured", false},
      {"Features Code 178BFBFD", "Features Code 078BFBFD", false},
      {"Model Code 00A00F11", "Model Code 00A00F12", false},
      {"CPU AuthenticAMD", "CPU GenuineIntel", false},
  };
  for (const Case& c : cases) {
    const bool pinning = &c == &cases[0];  // against the block as written unpinned
    const std::string& from = pinning ? pinned_base : block;
    MachineId id = machine_id(block_of(replaced(from, c.from, c.to)));
    EXPECT_EQ(id.key == (pinning ? machine_id(block_of(from)).key : base.key), c.same) << c.from << " -> " << c.to;
  }
  // Hosts are part of it: two hosts with one description are two machines,
  // named by host.
  MachineId alpha = machine_id(block_of(block, "alpha")), beta = machine_id(block_of(block, "beta"));
  EXPECT_NE(alpha.key, beta.key);
  EXPECT_NE(alpha.key, base.key);
  EXPECT_EQ(alpha.label, "alpha (AMD EPYC, 15 processors)");
  // Labels that read alike say what tells them apart.
  MachineId more = machine_id(block_of(replaced(block, "Memory 24103 MB", "Memory 48206 MB")));
  EXPECT_EQ(distinct_labels({base, more, alpha}),
            (std::vector<std::string>{base.label + " [memory 24103 MB]", more.label + " [memory 48206 MB]",
                                      alpha.label}));
  Block none;
  EXPECT_EQ(machine_id(none).key, "");
  EXPECT_EQ(machine_id(none).label, "a machine the blocks do not describe");
}

// One size text and one machine label serve every writer: the change
// events name hopscan's largest size as the report does ("96 MB", not
// "98304 KB"), and the service's machine rows read like the blocks' labels.
TEST(BenchlogMachine, OneSizeTextAndOneMachineLabel) {
  const std::pair<int64_t, const char*> sizes[] = {
      {-1, ""}, {1000, "1000 B"}, {6144, "6 KB"}, {int64_t(96) << 20, "96 MB"}, {int64_t(131070) << 10, "131070 KB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(size_text(bytes), text) << bytes;
  SeriesKey k;
  k.test = "Serial RD";
  k.threads = 1;
  k.size_bytes = int64_t(96) << 20;
  EXPECT_EQ(move_label(k), "Serial RD 96 MB 1 thread");
  struct Label {
    const char *host, *brand;
    int processors;
    const char* text;
  };
  const Label labels[] = {{"node1", "AMD EPYC", 15, "node1 (AMD EPYC, 15 processors)"},
                          {"", "AMD EPYC", 15, "AMD EPYC, 15 processors"},
                          {"node1", "", -1, "node1"},
                          {"", "", -1, "a machine the blocks do not describe"}};
  for (const Label& l : labels) EXPECT_EQ(machine_label(l.host, l.brand, l.processors), l.text) << l.text;
  EXPECT_EQ(machine_id(block_of(strider64_block(), "node1")).label, "node1 (AMD EPYC, 15 processors)");
}

// The one bounded read: whole regular files up to the bound, and a reason
// for everything else (nothing for a missing file).
TEST(BenchlogMachine, BoundedReadOfWholeFiles) {
  Scratch s("bounded-read");
  write(s.path("small"), "0123456789");
  std::string text, why;
  EXPECT_TRUE(read_bounded(s.path("small"), 10, text, why));
  EXPECT_EQ(text, "0123456789");
  EXPECT_FALSE(read_bounded(s.path("small"), 9, text, why));
  EXPECT_EQ(why, "larger than 9 bytes");
  EXPECT_TRUE(text.empty());
  EXPECT_FALSE(read_bounded(s.path("missing"), 10, text, why));
  EXPECT_EQ(why, "");
  EXPECT_FALSE(read_bounded(s.dir, 10, text, why));
  EXPECT_EQ(why, "not a regular file");
}

TEST(BenchlogMachine, SixRunsAcrossAKernelUpdateAreOneMachineEverywhere) {
  Scratch s("benchlog-model");
  write(s.path("Strider.txt"), six_runs());
  std::ostringstream out, err;
  ASSERT_EQ(benchlog_main({"summary", s.dir}, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("strider64   6 runs on AMD EPYC, 15 processors\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(out.str().find("3 runs"), std::string::npos) << out.str();

  std::ostringstream js;
  ASSERT_EQ(benchlog_main({"json", s.dir}, js, err), 0) << err.str();
  auto j = nlohmann::json::parse(js.str());
  ASSERT_EQ(j["groups"].size(), 1u) << js.str().substr(0, 2000);
  EXPECT_EQ(j["groups"][0]["blocks"], nlohmann::json({0, 1, 2, 3, 4, 5}));

  ParseResult r;
  read_path(s.dir, r);
  ASSERT_EQ(r.blocks.size(), 6u);
  CompareSource src = compare_source(r, s.dir);
  EXPECT_EQ(src.blocks.size(), 6u);
  EXPECT_EQ(src.machines, 1);
  ASSERT_EQ(src.parts.size(), 1u);
  for (const Series& se : src.parts[0].series) EXPECT_EQ(se.values.size(), 6u);

  // The report: one machine whose history shows both systems, and the
  // headline's runs counted as the statistics count them.
  std::string html = html_page(report_of(r), HtmlPage());
  EXPECT_NE(html.find("<h3>Machine 1"), std::string::npos);
  EXPECT_EQ(html.find("<h3>Machine 2"), std::string::npos);
  size_t old_kernel = html.find("Version 6.18, build 44"), new_kernel = html.find("Version 6.19, build 2");
  ASSERT_NE(old_kernel, std::string::npos);
  ASSERT_NE(new_kernel, std::string::npos);
  EXPECT_LT(old_kernel, new_kernel);
  EXPECT_NE(html.find("(2026-12-22 to 2026-12-24)"), std::string::npos);
  EXPECT_NE(html.find("(2026-12-25 to 2026-12-27)"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"n\">6</td>"), std::string::npos);
  size_t heads = html.find("<section id=\"headlines\">");
  ASSERT_NE(heads, std::string::npos);
  std::string headlines = html.substr(heads, html.find("</section>", heads) - heads);
  EXPECT_NE(headlines.find("<td class=\"n\">6</td>"), std::string::npos) << headlines;  // the runs column
  EXPECT_EQ(html.find("id=\"compare\""), std::string::npos) << "one machine, nothing to compare";
}

TEST(BenchlogMachine, HostsFromRunJsonNameTwoMachinesWithOneDescription) {
  Scratch s("benchlog-model");
  std::string text = six_runs();
  for (const char* host : {"alpha", "beta"}) {
    std::string dir = s.path(host);
    mkdir(dir.c_str(), 0755);
    write(dir + "/Strider.txt", text);
    write(dir + "/run.json", std::string(R"({"repeat": 3, "host": ")") + host + "\\u0007\"}");
  }
  std::ostringstream out, err;
  ASSERT_EQ(benchlog_main({"summary", s.path("alpha"), s.path("beta/Strider.txt")}, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("6 runs on alpha (AMD EPYC, 15 processors)\n"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("6 runs on beta (AMD EPYC"), std::string::npos) << out.str();

  ParseResult r;
  read_path(s.path("alpha"), r);
  read_path(s.path("beta"), r);
  ASSERT_EQ(r.blocks.size(), 12u);
  EXPECT_EQ(r.blocks[0].host, "alpha");
  EXPECT_EQ(r.blocks[11].host, "beta");
  std::string html = html_page(report_of(r), HtmlPage());
  EXPECT_NE(html.find("<h3>Machine 1: alpha (AMD EPYC"), std::string::npos);
  EXPECT_NE(html.find("<h3>Machine 2: beta (AMD EPYC"), std::string::npos);
  EXPECT_NE(html.find("id=\"compare\""), std::string::npos);

  // Without a run.json (or with one naming no host) the host is unknown.
  write(s.path("alpha/run.json"), R"({"host": 7})");
  ParseResult plain;
  read_path(s.path("alpha/Strider.txt"), plain);
  ASSERT_FALSE(plain.blocks.empty());
  EXPECT_EQ(plain.blocks[0].host, "");
}

TEST(BenchlogNames, HeadlinesComeFromTheProgramTable) {
  // One size measured: its headline row once (the report's table of
  // numbers showed it twice), the summary naming it once.
  ParseResult r;
  read_path(kFixtures + "/strider_small.txt", r);
  ASSERT_EQ(r.blocks.size(), 1u);
  std::string html = html_page(report_of(r), HtmlPage());
  size_t rows = 0;
  for (size_t at = html.find(">ReadAll MB/s, 6 KB<"); at != std::string::npos; at = html.find(">ReadAll MB/s, 6 KB<", at + 1))
    ++rows;
  EXPECT_EQ(rows, 1u);
  EXPECT_EQ(headline_line(r.blocks[0]).rfind("ReadAll MB/s 6 KB: ", 0), 0u) << headline_line(r.blocks[0]);
  std::vector<FigureKey> keys;
  for (const Figure& f : r.blocks[0].figures) keys.push_back(key_of(f));
  std::vector<HeadlineFigure> figs = headline_figures(*program_info("strider"), keys);
  ASSERT_EQ(figs.size(), 1u);
  EXPECT_EQ(figs[0].size, 6 * 1024);
  FigureKey mflops{"Float", "MFLOPS", 1, 0, -1, 1};
  figs = headline_figures(*program_info("addspeed"), {mflops});
  ASSERT_EQ(figs.size(), 2u);
  EXPECT_EQ(figs[0].test, "Float");
  EXPECT_EQ(figs[1].test, "Integer");
}

TEST(BenchlogNames, FilesCommandListsTheProgramTablesFiles) {
  std::ostringstream out, err;
  ASSERT_EQ(benchlog_main({"files"}, out, err), 0);
  EXPECT_EQ(out.str(), "Whets.txt\nHoplog.txt\nStrider.txt\nDUZIdid.txt\n");
  std::ostringstream all;
  ASSERT_EQ(benchlog_main({"files", "--all"}, all, err), 0);
  EXPECT_EQ(all.str(), out.str() + "contention.jsonl\n");
  // A stray word and a shortened option are both usage errors, status 2; "--al" is not taken for
  // "--all".
  for (const char* bad : {"x", "--al"}) EXPECT_EQ(benchlog_main({"files", bad}, out, err), 2) << bad;
  for (const ProgramInfo& p : programs()) EXPECT_EQ(results_file(p.program), p.results_file);
  EXPECT_EQ(program_info("nosuch"), nullptr);
  // Each status must survive being turned into text and back. A text that belongs to none of them
  // makes status_of return false.
  for (Status st : {Status::complete, Status::cancelled, Status::failed, Status::cut}) {
    Status back = Status::complete;
    EXPECT_TRUE(status_of(status_text(st), back));
    EXPECT_EQ(back, st);
  }
  Status none;
  EXPECT_FALSE(status_of("unreadable", none));
}

}  // namespace
