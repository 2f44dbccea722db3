// Change points, histories and events: planted series with a known answer,
// the false alarms of series without change, stability as a history grows,
// one event for a change that moves many figures, and benchlog changes on
// real repeated runs of this machine with and without a planted drop;
// power and false events on generated histories, busy runs left out, and
// the suspects named from pairs of environment records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "benchlog/changepoint.h"
#include "benchlog/changes.h"
#include "benchlog/history.h"
#include "benchlog/html.h"
#include "benchlog/env_json.h"
#include "tests/generated_history.h"
#include "tests/planted_history.h"
#include "tests/test_files.h"

using namespace benchlog;

namespace {

// level[i] times noise of +-spread, uniform (seeded: the same every run).
std::vector<double> noisy(const std::vector<double>& level, double spread, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<double> v;
  for (double l : level) v.push_back(l * (1 + spread * (2.0 * rng() / rng.max() - 1)));
  return v;
}

// n values at 100, then at each (from, level) the level from index from on.
std::vector<double> steps(int n, std::vector<std::pair<int, double>> moves) {
  std::vector<double> v(static_cast<size_t>(n), 100);
  for (auto [from, level] : moves)
    for (int i = from; i < n; ++i) v[static_cast<size_t>(i)] = level;
  return v;
}

std::vector<int> positions(const std::vector<ChangePoint>& ps) {
  std::vector<int> at;
  for (const ChangePoint& p : ps) at.push_back(p.at);
  return at;
}

}  // namespace

TEST(ChangePoints, PlantedSeriesGiveTheirPointsWithinOneRun) {
  std::vector<double> flat = noisy(steps(30, {}), 0.05, 7);
  for (int i = 10; i < 20; ++i) flat[static_cast<size_t>(i)] = 100;  // ten equal values
  std::vector<double> outlier = noisy(steps(30, {}), 0.05, 8);
  outlier[20] = 500;
  struct Case {
    const char* name;
    std::vector<double> values;
    std::vector<int> expected;
  } cases[] = {
      {"step up", noisy(steps(30, {{15, 130}}), 0.05, 1), {15}},
      {"step down", noisy(steps(30, {{12, 75}}), 0.05, 2), {12}},
      {"step in the last four runs", noisy(steps(30, {{26, 70}}), 0.05, 3), {26}},
      {"two steps", noisy(steps(40, {{12, 130}, {26, 90}}), 0.05, 4), {12, 26}},
      {"A/A", noisy(steps(40, {}), 0.05, 5), {}},
      {"single outlier", outlier, {}},
      {"constant", steps(30, {}), {}},
      {"flat section", flat, {}},
      // 4 + 4 runs: the most extreme of the 70 orders has p 1/35, so no
      // test that assumes nothing of the noise can call it at 0.01.
      {"shortest series searched", steps(8, {{4, 200}}), {}},
      {"shorter than 8 runs", steps(7, {{4, 200}}), {}},
      {"shortest series a perfect step shows in", steps(16, {{8, 200}}), {8}},
  };
  for (const Case& c : cases) {
    std::vector<ChangePoint> found = change_points(c.values, ChangeOptions{});
    std::vector<int> at = positions(found);
    ASSERT_EQ(at.size(), c.expected.size()) << c.name << ": " << testing::PrintToString(at);
    for (size_t i = 0; i < at.size(); ++i) {
      EXPECT_LE(std::abs(at[i] - c.expected[i]), 1) << c.name;
      EXPECT_LE(found[i].p, 0.01) << c.name;
    }
  }
  // The medians and ratio of a point are those of its neighbouring segments.
  std::vector<ChangePoint> two = change_points(steps(40, {{12, 130}, {26, 90}}), ChangeOptions{});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].before, 100);
  EXPECT_EQ(two[0].after, 130);
  EXPECT_EQ(two[1].before, 130);
  EXPECT_EQ(two[1].after, 90);
  EXPECT_NEAR(two[1].ratio, 90.0 / 130, 1e-12);
}

// The p of the best split is an upper bound of its chance: of many series
// without change, at most about alpha show a split at p <= alpha.
TEST(ChangePoints, SeriesWithoutChangeRarelyPassTheirLevel) {
  for (int n : {12, 30, 100}) {
    int below_5 = 0, below_1 = 0, tries = 4000;
    std::mt19937 rng(static_cast<unsigned>(n));
    std::lognormal_distribution<double> heavy(0, 0.3);
    for (int t = 0; t < tries; ++t) {
      std::vector<double> v;
      for (int i = 0; i < n; ++i) v.push_back(100 * heavy(rng));
      double p = best_split(v.data(), n, 4).p;
      below_5 += p <= 0.05;
      below_1 += p <= 0.01;
    }
    EXPECT_LE(below_5, tries * 0.05 * 1.2) << n << " runs";
    EXPECT_LE(below_1, tries * 0.01 * 1.5) << n << " runs";
  }
}

// Tested together, a lone weak move among many quiet series is not taken
// for a change, while the same move in many series is.
TEST(ChangePoints, ManySeriesAreJudgedTogether) {
  std::vector<double> weak = noisy(steps(24, {{12, 108}}), 0.05, 11);
  ChangeOptions opt;
  ASSERT_EQ(change_points(weak, opt).size(), 1u);
  std::vector<std::vector<double>> quiet;
  for (unsigned s = 0; s < 200; ++s) quiet.push_back(noisy(steps(24, {}), 0.05, 100 + s));
  std::vector<const std::vector<double>*> with_quiet{&weak};
  for (auto& q : quiet) with_quiet.push_back(&q);
  auto found = change_points_many(with_quiet, opt);
  size_t points = 0;
  for (auto& f : found) points += f.size();
  EXPECT_EQ(points, 0u);
  std::vector<std::vector<double>> moved;
  for (unsigned s = 0; s < 50; ++s) moved.push_back(noisy(steps(24, {{12, 108}}), 0.05, 300 + s));
  std::vector<const std::vector<double>*> with_moved{&weak};
  for (auto& q : quiet) with_moved.push_back(&q);
  for (auto& m : moved) with_moved.push_back(&m);
  found = change_points_many(with_moved, opt);
  EXPECT_EQ(found[0].size(), 1u);
  size_t moved_found = 0, quiet_found = 0;
  for (size_t i = 1; i < found.size(); ++i) (i <= quiet.size() ? quiet_found : moved_found) += found[i].size();
  // The level is a false discovery rate: a few quiet series may pass it
  // beside fifty that moved.
  EXPECT_LE(quiet_found, 2u);
  EXPECT_GE(moved_found, 40u) << quiet_found;
}

// Runs added at the end may add a point or move one by a run, never remove
// it or move it further.
TEST(ChangePoints, PointsStayAsTheHistoryGrows) {
  struct Case {
    const char* name;
    std::vector<double> values;
  } cases[] = {
      {"one step", noisy(steps(60, {{20, 85}}), 0.08, 21)},
      {"two steps", noisy(steps(70, {{20, 80}, {42, 95}}), 0.08, 22)},
      {"a small step", noisy(steps(80, {{30, 94}}), 0.05, 23)},
  };
  for (const Case& c : cases) {
    std::vector<int> seen;  // every point found so far
    for (size_t n = 8; n <= c.values.size(); ++n) {
      std::vector<double> prefix(c.values.begin(), c.values.begin() + static_cast<long>(n));
      std::vector<int> at = positions(change_points(prefix, ChangeOptions{}));
      for (int old : seen)
        EXPECT_TRUE(std::any_of(at.begin(), at.end(), [old](int a) { return std::abs(a - old) <= 1; }))
            << c.name << ": the point at " << old << " is gone with " << n << " runs: "
            << testing::PrintToString(at);
      seen = at;
    }
    EXPECT_FALSE(seen.empty()) << c.name;
  }
}

namespace {

const char* const kModes[] = {"Inc32wds", "Inc16wds", "Inc8wds", "Inc4wds", "Inc2wds", "ReadAll", "128bSSE2"};
const int64_t kSizesKb[] = {6, 24, 96, 384, 768, 1536, 16380, 131070};

// A strider64 block of run r (dated one hour apart): every mode, size and
// thread set, times factor(size) from run drop_at on.
Block strider_block(int r, int drop_at, double drop, std::mt19937& rng) {
  Block b;
  b.program = "strider";
  b.build = 64;
  b.file = "Strider.txt";
  b.line = 1 + 60 * r;
  char date[32];
  snprintf(date, sizeof date, "2026-12-%02dT%02d:00:00", 1 + r / 24, r % 24);
  b.start = date;
  for (int threads : {1, 2, 4, 6, 8})
    for (int64_t kb : kSizesKb)
      for (const char* mode : kModes) {
        Figure f;
        f.test = mode;
        f.unit = "MB/s";
        f.threads = threads;
        f.size_bytes = kb * 1024;
        double level = 40000.0 * threads / (1 + static_cast<double>(kb) / 1000);
        if (r >= drop_at && kb >= 16380) level *= drop;
        f.value = std::round(level * (1 + 0.05 * (2.0 * rng() / rng.max() - 1)));
        b.figures.push_back(f);
      }
  return b;
}

}  // namespace

// A 25 % drop in every strider64 figure of 16380 KB and more, added out of
// date order: one event at the run of the drop, not seventy.
TEST(ChangeEvents, OneDropOfManyFiguresIsOneEvent) {
  for (double drop : {0.75, 1.0}) {
    std::mt19937 rng(5);
    std::vector<Block> blocks;
    for (int r = 0; r < 30; ++r) blocks.push_back(strider_block(r, 18, drop, rng));
    std::rotate(blocks.begin(), blocks.begin() + 11, blocks.end());  // files read in another order
    History h;
    for (const Block& b : blocks) history_add(h, {b.start, b.file + ":" + std::to_string(b.line), 0, b.program, b.build}, b.figures);
    history_finish(h);
    ASSERT_EQ(h.groups.size(), 1u);
    ASSERT_EQ(h.series.size(), 5u * 8 * 7);
    int searched = 0;
    std::vector<ChangeEvent> events = find_events(h, EventOptions{}, &searched);
    EXPECT_EQ(searched, 280);
    if (drop == 1.0) {
      EXPECT_TRUE(events.empty()) << event_text(events.front(), "");
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << event_text(events.front(), "") << event_text(events.back(), "");
    const ChangeEvent& e = events[0];
    EXPECT_EQ(e.program, "strider");
    EXPECT_EQ(e.build, 64);
    EXPECT_EQ(e.at, 18);
    EXPECT_EQ(e.run.date, "2026-12-01T18:00:00");
    EXPECT_EQ(e.figures, 70);
    EXPECT_EQ(e.down, 70);
    EXPECT_EQ(e.up, 0);
    EXPECT_NEAR(e.median_ratio, 0.75, 0.02);
    EXPECT_EQ(e.size_min, 16380 * 1024);
    EXPECT_EQ(e.size_max, 131070 * 1024);
    EXPECT_EQ(e.threads, (std::vector<int>{1, 2, 4, 6, 8}));
    ASSERT_EQ(e.largest.size(), 3u);
    for (const Move& m : e.largest) EXPECT_LT(m.point.ratio, 0.8);
    EXPECT_GE(std::fabs(std::log(e.largest[0].point.ratio)), std::fabs(std::log(e.largest[2].point.ratio)));
    std::string json = event_json(e, "AMD EPYC", 7, "/machine/7");
    for (const char* part : {"\"machine_id\":7", "\"link\":\"/machine/7\"", "\"program\":\"strider\"", "\"figures\":70", "\"down\":70",
                             "\"size_min\":16773120", "\"threads\":[1,2,4,6,8]", "\"position\":19"})
      EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
  }
}

// Points of one program within the window of each other are one event;
// further apart, or of another program, they are two.
TEST(ChangeEvents, PointsAreGroupedByProgramAndNearness) {
  struct Case {
    const char* name;
    int second_at;  // where the second series moves
    const char* second_program;
    size_t events;
  } cases[] = {
      {"same run", 14, "strider", 1},
      {"three runs later", 17, "strider", 1},
      {"ten runs later", 24, "strider", 2},
      {"another program", 14, "hopscan", 2},
  };
  for (const Case& c : cases) {
    History h;
    for (int r = 0; r < 40; ++r) {
      char date[32];
      snprintf(date, sizeof date, "2026-12-01T%02d:%02d:00", r / 60, r % 60);
      for (const char* program : {"strider", "hopscan"}) {
        Figure f;
        f.test = "ReadAll";
        f.unit = "MB/s";
        f.threads = 1;
        f.size_bytes = 6144;
        bool moved = std::string(program) == "strider" ? r >= 14 : false;
        bool second = std::string(program) == c.second_program && r >= c.second_at;
        std::vector<Figure> figs;
        f.value = (moved ? 80 : 100) + (r % 3);
        figs.push_back(f);
        f.test = "Inc2wds";
        f.value = (second ? 120 : 100) + (r % 5);
        figs.push_back(f);
        history_add(h, {date, "x", r, program, 64}, figs);
      }
    }
    history_finish(h);
    EventOptions opt;
    opt.min_figures = 1;
    EXPECT_EQ(find_events(h, opt).size(), c.events) << c.name;
    // One figure alone is not an event by default; two that moved together are.
    opt.min_figures = 2;
    EXPECT_EQ(find_events(h, opt).size(), c.events == 1 ? 1u : 0u) << c.name;
  }
}

TEST(ChangesCommand, RealRepeatedRunsWithAndWithoutAPlantedDrop) {
  std::string aa = read_file(std::string(BENCHLOG_FIXTURES) + "/strider64_aa.txt");
  ASSERT_FALSE(aa.empty());
  Scratch s("changes-test");
  {
    std::ofstream(s.path("Strider.txt")) << aa;
    std::ostringstream out, err;
    EXPECT_EQ(benchlog_main({"changes", s.dir}, out, err), 0) << out.str() << err.str();
    EXPECT_NE(out.str().find("no change"), std::string::npos) << out.str();
  }
  {
    std::ofstream(s.path("Strider.txt")) << planted(aa, 16, 0.75, 16380);
    std::ostringstream out, err;
    EXPECT_EQ(benchlog_main({"changes", s.dir, "--json"}, out, err), 4) << err.str();
    std::string j = out.str();
    EXPECT_NE(j.find("\"format\": \"benchlog changes 1\""), std::string::npos) << j;
    // This machine's noise hides the drop in some of the 28 figures; those
    // found make one event at the run of the drop, all of them down.
    auto doc = nlohmann::json::parse(j);
    ASSERT_EQ(doc["machines"].size(), 1u);
    auto events = doc["machines"][0]["events"];
    ASSERT_EQ(events.size(), 1u) << j;
    EXPECT_NEAR(events[0]["position"].get<int>(), 16, 1) << j;
    EXPECT_GE(events[0]["figures"].get<int>(), 10) << j;
    EXPECT_EQ(events[0]["up"], 0) << j;
    EXPECT_EQ(events[0]["size_max"], 131070 * 1024) << j;
    std::ostringstream text, err2;
    EXPECT_EQ(benchlog_main({"changes", s.path("Strider.txt")}, text, err2), 4);
    EXPECT_NE(text.str().find("1 change\n  2026-12-26T"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("figures moved down"), std::string::npos) << text.str();
  }
}

TEST(ChangesCommand, UsageAndUnreadableInputs) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"changes", "--alpha", "2"}, 2, "--alpha needs a number between 0 and 1"},
      {{"changes", "--min-segment", "x"}, 2, "--min-segment needs a whole number"},
      {{"changes", "--window"}, 2, "--window needs a number"},
      {{"changes", "--bogus"}, 2, "unknown option --bogus"},
      {{"changes", "/nonexistent/folder"}, 1, ""},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(benchlog_main(c.args, out, err), c.status) << testing::PrintToString(c.args);
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
  }
}

// The report of a folder with a history has a section of its changes; the
// report of one run has none.
TEST(ChangesReport, SectionOnlyWithAHistory) {
  std::string aa = read_file(std::string(BENCHLOG_FIXTURES) + "/strider64_aa.txt");
  ParseResult history, one;
  parse_text("Strider.txt", planted(aa, 16, 0.75, 16380), history);
  parse_text("Strider.txt", blocks_of(aa, 0, 1), one);
  ASSERT_EQ(history.blocks.size(), 30u);
  ASSERT_EQ(one.blocks.size(), 1u);
  std::string page = html_page(report_of(history), HtmlPage{});
  size_t at = page.find("<section id=\"changes\">");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(page.find("href=\"#changes\""), std::string::npos);
  std::string section = page.substr(at, page.find("</section>", at) - at);
  EXPECT_NE(section.find("strider64: "), std::string::npos) << section;
  EXPECT_NE(section.find("figures moved down"), std::string::npos) << section;
  EXPECT_EQ(html_page(report_of(one), HtmlPage{}).find("id=\"changes\""), std::string::npos);
}

namespace {

std::string env_text(const std::string& kernel, const std::string& spectre, const char* governor = "\"performance\"",
                     const char* extra = "") {
  return std::string("{\"kernel_release\":\"") + kernel +
         "\",\"kernel_cmdline\":\"BOOT_IMAGE=/vmlinuz root=/dev/sda1 ro quiet splash mitigations=auto\","
         "\"governor\":" + governor + ",\"boost\":\"on\",\"microcode\":\"0xa201016\",\"thp\":\"madvise\","
         "\"mitigations\":{\"spectre_v2\":\"" + spectre + "\",\"meltdown\":\"Not affected\"},\"smt\":\"on\","
         "\"compiler\":\"GCC 12.2.0\",\"build_flags\":\"-O2\",\"suite_version\":\"2.0\",\"suite_commit\":\"abc1234\","
         "\"memory_bytes\":25270484992,\"numa_nodes\":1" + extra + ",\"unreadable\":{}}";
}

}  // namespace

// What changed between the runs around a point, from pairs of recorded
// environments (or none) and the machine lines.
TEST(ChangeSuspects, PairsOfRecords) {
  const std::string base = env_text("6.18.2", "Mitigation: Retpolines");
  struct Case {
    const char* name;
    std::string before, after;  // "" = no record
    std::string system_after;   // "" = the same system line
    const char* text;
  } cases[] = {
      {"the same record", base, base, "", "no recorded change: the machine is the same as far as it knows"},
      {"kernel and a mitigation", base, env_text("6.19.0", "Mitigation: IBRS"), "",
       "kernel 6.18.2 → 6.19.0; mitigations: spectre_v2 changed"},
      {"governor now unreadable", base, env_text("6.18.2", "Mitigation: Retpolines", "null"), "",
       "governor now unreadable"},
      {"governor now readable", env_text("6.18.2", "Mitigation: Retpolines", "null"), base, "",
       "governor now readable: performance"},
      {"long value", base,
       env_text("6.18.2", "Mitigation: Retpolines").replace(base.find("quiet"), 5, "quiet nosmt isolcpus=2-7"), "",
       "kernel command line: added nosmt isolcpus=2-7"},
      {"memory", base,
       env_text("6.18.2", "Mitigation: Retpolines").replace(base.find("25270484992"), 11, "34359738368"), "",
       "memory 24099 MB → 32768 MB"},
      {"no record on either side", "", "", "", "no recorded change: the machine is the same as far as it knows (no environment record on either side"},
      {"record after only", "", base, "", "no environment record before the change"},
      {"system line without records", "", "", "Linux  Version 7.4, build 0, Debian GNU/Linux 13 (trixie)",
       "system: 7.3, build 0, Debian GNU/Linux 12 (bookworm) → 7.4, build 0, Debian GNU/Linux 13 (trixie)"},
  };
  const std::string system = "Linux  Version 7.3, build 0, Debian GNU/Linux 12 (bookworm)";
  for (const Case& c : cases) {
    EnvRecord a, b;
    std::string why;
    if (!c.before.empty()) {
      ASSERT_TRUE(parse_env_json(c.before, a, why)) << c.name << why;
    }
    if (!c.after.empty()) {
      ASSERT_TRUE(parse_env_json(c.after, b, why)) << c.name << why;
    }
    Suspects s = env_suspects(c.before.empty() ? nullptr : &a, c.after.empty() ? nullptr : &b, system,
                              c.system_after.empty() ? system : c.system_after, "GCC 12", "GCC 12");
    EXPECT_NE(s.text.find(c.text), std::string::npos) << c.name << ": " << s.text;
    bool same = std::string(c.name) == "the same record" || std::string(c.name).rfind("no record", 0) == 0 ||
                std::string(c.name) == "record after only";
    EXPECT_EQ(s.changes.empty(), same) << c.name;
    auto j = nlohmann::json::parse(suspects_json(s));
    EXPECT_EQ(j["text"], s.text);
    EXPECT_EQ(j["changes"].size(), s.changes.size());
  }
  EnvRecord bad;
  std::string why;
  EXPECT_FALSE(parse_env_json("[1,2]", bad, why));
  EXPECT_FALSE(why.empty());
}

// A folder per run: the event at the planted drop names what its folders'
// env.json say changed, in text and JSON; busy blocks are left out and
// named, --with-busy keeps them.
TEST(ChangesCommand, SuspectsFromFoldersAndBusyBlocksLeftOut) {
  std::string aa = planted(read_file(std::string(BENCHLOG_FIXTURES) + "/strider64_aa.txt"), 16, 0.75, 16380);
  Scratch s("changes-env");
  // Runs 1-15, run 16 (the first after the drop) and 17-30 in three folders.
  struct Part {
    const char* dir;
    int first, last;
    std::string env;
  } parts[] = {{"a", 0, 15, env_text("6.18.2", "Mitigation: Retpolines")},
               {"b", 15, 16, env_text("6.19.0", "Mitigation: IBRS")},
               {"c", 16, 30, ""}};
  std::vector<std::string> args = {"changes", "--json"};
  for (const Part& p : parts) {
    ASSERT_EQ(mkdir(s.path(p.dir).c_str(), 0755), 0);
    std::ofstream(s.path(std::string(p.dir) + "/Strider.txt")) << blocks_of(aa, p.first, p.last);
    if (!p.env.empty()) std::ofstream(s.path(std::string(p.dir) + "/env.json")) << p.env;
    // One host's folders are one machine's history (hostless folders are
    // kept apart, as compare keeps them).
    std::ofstream(s.path(std::string(p.dir) + "/run.json")) << "{\"host\": \"node1\"}\n";
    args.push_back(s.path(p.dir));
  }
  std::ostringstream out, err;
  EXPECT_EQ(benchlog_main(args, out, err), 4) << err.str();
  auto doc = nlohmann::json::parse(out.str());
  ASSERT_EQ(doc["machines"].size(), 1u);
  auto events = doc["machines"][0]["events"];
  ASSERT_EQ(events.size(), 1u) << out.str();
  EXPECT_EQ(events[0]["suspects"]["text"], "kernel 6.18.2 → 6.19.0; mitigations: spectre_v2 changed") << out.str();
  EXPECT_EQ(events[0]["suspects"]["changes"][0]["field"], "kernel_release");
  args.erase(args.begin() + 1);
  std::ostringstream text, err2;
  EXPECT_EQ(benchlog_main(args, text, err2), 4);
  EXPECT_NE(text.str().find("suspects: kernel 6.18.2 → 6.19.0"), std::string::npos) << text.str();

  // Marked blocks (generated, 1 in 5 slowed by 20 %) are named as left out.
  generated::Plan p;
  p.busy_every = 5;
  std::vector<Block> blocks = generated::history(p);
  ChangesBuilder b;
  for (const Block& block : blocks) changes_add(b, block);
  std::vector<MachineChanges> ms = changes_finish(b, EventOptions{});
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].left_out.size(), 8u);
  EXPECT_EQ(ms[0].runs, 32);
  EXPECT_TRUE(ms[0].events.empty());
  std::ostringstream listed;
  write_changes_text(ms, listed);
  EXPECT_NE(listed.str().find("8 blocks measured on a busy machine left out (--with-busy keeps them):\n    Strider.txt:"),
            std::string::npos)
      << listed.str();
  ChangesBuilder kept;
  kept.with_busy = true;
  for (const Block& block : blocks) changes_add(kept, block);
  ms = changes_finish(kept, EventOptions{});
  EXPECT_EQ(ms[0].runs, 40);
  EXPECT_TRUE(ms[0].left_out.empty());
}

// Power and false events on generated histories (a few seeds here; the
// full table of 20 seeds is tests/changes_power, run by make bench).
TEST(ChangeEvents, GeneratedHistoriesFindSmallShiftsSoonAndNoFalseEvents) {
  struct Case {
    const char* name;
    double shift, run_noise;
    int level;  // shifted cache level: 3 = L3 (35 figures), 4 = RAM (70)
    int busy_every;
    int within;  // runs after the shift it must be found in (0: no shift)
  } cases[] = {
      {"5 % at L3", 0.05, 0, 3, 0, 5},
      {"5 % in RAM", 0.05, 0, 4, 0, 5},
      {"10 % in RAM", 0.10, 0, 4, 0, 3},
      {"runs slowed by 3 %", 0, 0.03, 4, 0, 0},
      {"runs slowed by 3 %, 10 % shift", 0.10, 0.03, 4, 0, 0},
      {"1 in 5 runs 20 % slower and marked", 0, 0, 4, 5, 0},
      {"1 in 5 runs marked, 10 % shift", 0.10, 0, 4, 5, 3},
  };
  for (const Case& c : cases)
    for (unsigned seed = 1; seed <= 4; ++seed) {
      generated::Plan p;
      p.shift = c.shift;
      p.run_noise = c.run_noise;
      p.levels_from = p.levels_to = c.level;
      p.busy_every = c.busy_every;
      p.seed = seed;
      generated::Outcome o = generated::evaluate(p, EventOptions{}, c.within);
      if (c.within) {
        EXPECT_GT(o.runs_to_find, 0) << c.name << ", seed " << seed;
      }
      EXPECT_EQ(o.false_events, 0) << c.name << ", seed " << seed;
    }
}
