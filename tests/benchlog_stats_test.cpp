// benchlog statistics: the U test against textbook values, grouping of
// repeated blocks by machine, the ~ rule of compare, and the many-input
// compare that marks a slow input.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <tuple>

#include "benchlog/benchlog.h"
#include "benchlog/compare.h"
#include "benchlog/group.h"
#include "benchlog/stats.h"
#include "tests/test_files.h"

using namespace benchlog;

namespace {

const std::string kFixtures = BENCHLOG_FIXTURES;

// Two-sided p by enumerating every way to split the pooled values: the
// share of splits whose U lies at least as far from its mean as the
// observed one.  Independent of the rank-sum counting under test.
double enumerated_p(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> all(a);
  all.insert(all.end(), b.begin(), b.end());
  size_t n = all.size(), k = a.size();
  auto u_of = [&](const std::vector<bool>& pick) {
    double u = 0;
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j)
        if (pick[i] && !pick[j]) u += all[i] > all[j] ? 1 : all[i] == all[j] ? 0.5 : 0;
    return u;
  };
  std::vector<bool> observed(n, false);
  std::fill(observed.begin(), observed.begin() + static_cast<long>(k), true);
  double mean = static_cast<double>(k * (n - k)) / 2;
  double dev = std::fabs(u_of(observed) - mean);
  std::vector<bool> pick(n, false);
  std::fill(pick.end() - static_cast<long>(k), pick.end(), true);
  double hit = 0, total = 0;
  do {
    ++total;
    if (std::fabs(u_of(pick) - mean) >= dev - 1e-9) ++hit;
  } while (std::next_permutation(pick.begin(), pick.end()));
  return hit / total;
}

std::vector<double> seq(int from, int to, double shift = 0) {
  std::vector<double> v;
  for (int i = from; i <= to; ++i) v.push_back(i + shift);
  return v;
}

// A strider64 block from strider_small.txt with its two table rows scaled
// by factor and its free memory and measured clock set (they change from
// run to run on one machine); cpus replaces the processor count.
std::string strider_block(double factor, int free_mb, int mhz, int cpus = 15) {
  std::string t = read_file(kFixtures + "/strider_small.txt");
  const std::vector<std::vector<int>> rows = {{6893, 6014, 7028, 3432, 7017, 4993, 10315},
                                              {12545, 12198, 14641, 10310, 13084, 10234, 19061}};
  for (const auto& row : rows) {
    std::string from = "        6", to = from;
    char cell[32];
    for (int v : row) {
      std::snprintf(cell, sizeof cell, "%9d", v);
      from += cell;
      std::snprintf(cell, sizeof cell, "%9d", static_cast<int>(std::lround(v * factor)));
      to += cell;
    }
    t.replace(t.find(from), from.size(), to);
  }
  auto swap = [&](const std::string& from, const std::string& to) { t.replace(t.find(from), from.size(), to); };
  swap("Free 21880 MB", "Free " + std::to_string(free_mb) + " MB");
  swap("Measured 2445 MHz", "Measured " + std::to_string(mhz) + " MHz");
  swap("15 CPUs", std::to_string(cpus) + " CPUs");
  return t;
}

const Series* series(const Group& g, std::string_view test, int threads) {
  for (const Series& s : g.series)
    if (s.key.test == test && s.key.threads == threads && s.key.thread == 0 && s.key.unit == "MB/s") return &s;
  return nullptr;
}

}  // namespace

// The pages' fixed-point numbers are printf's digits: exact halves to even,
// values a hair off a half, negative zero, the edges of the fast range and
// beyond it, and a sweep of random values over many magnitudes.
TEST(BenchlogStats, AppendFixedPrintsWhatPrintfPrints) {
  auto check = [](double v, int digits) {
    char want[512];
    snprintf(want, sizeof want, "%.*f", digits, v);
    std::string got;
    append_fixed(got, v, digits);
    EXPECT_EQ(got, want) << "value " << v << " with " << digits << " digits";
  };
  const double cases[] = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 1.0005, 0.0005, 0.00049999999999999,
                          1.2345, 2.675, 1e-12, 9.99999999e-13, 123456789.0625, 999999999.9999995, 1e9, 1e20,
                          -1e-7, 5e-324, 0.1, 0.7, 1.0, 99.9995, 1.0 / 3, 2.0 / 3, INFINITY, -INFINITY};
  for (double v : cases)
    for (int digits = 0; digits <= 8; ++digits) check(v, digits);
  srand(7);
  for (int i = 0; i < 200000; ++i) {
    double v = std::ldexp(static_cast<double>(rand()) / RAND_MAX, rand() % 80 - 45);
    if (i % 3 == 0) v = std::round(v * 8192) / 8192;  // many exact halves
    check(i % 2 ? v : -v, i % 7);
  }
}

TEST(BenchlogStats, MannWhitneyAgainstTextbookCases) {
  struct Case {
    std::vector<double> a, b;
    double u;  // U of a
    double p;  // two-sided
    bool exact;
  } cases[] = {
      // 3 against 3 fully apart: 2 of the C(6,3) = 20 splits are as extreme.
      {{1, 2, 3}, {4, 5, 6}, 0, 0.1, true},
      {{6, 5, 4}, {1, 2, 3}, 9, 0.1, true},
      // 5 against 5 apart: 2 / C(10,5) = 2 / 252.
      {seq(1, 5), seq(6, 10), 0, 2.0 / 252, true},
      // Interleaved 4 against 5; 5 against 6 (U = 28): published exact values.
      {{1, 3, 5, 7}, {2, 4, 6, 8, 10}, 6, 0.4126984126984127, true},
      {{12, 15, 9, 20, 17}, {8, 10, 6, 11, 7, 5}, 28, 0.017316017316017316, true},
      // One value a side can never differ.
      {{1}, {2}, 0, 1, true},
      // 25 against 25, ranks overlapping (ties between the sides): normal
      // approximation with tie and continuity correction.
      {seq(1, 25), seq(1, 25, 10), 112.5, 0.00010782933074802627, false},
      // 22 against 23 with ties within a side.
      {{10.5, 11, 11, 12, 13, 14, 15, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29},
       {11.55, 12.1, 12.1, 13.2, 14.3, 15.4, 16.5, 16.5, 17.6, 18.7, 19.8, 20.9, 22.0, 23.1, 24.2, 25.3, 26.4, 27.5,
        28.6, 29.7, 30.8, 31.9, 30},
       198.5, 0.22008047316875656, false},
      // Every value equal: no difference.
      {std::vector<double>(30, 7), std::vector<double>(25, 7), 375, 1, false},
  };
  for (const Case& c : cases) {
    UTest t = mann_whitney(c.a, c.b);
    EXPECT_DOUBLE_EQ(t.u, c.u) << c.a.size() << " vs " << c.b.size();
    EXPECT_NEAR(t.p, c.p, 1e-9) << c.a.size() << " vs " << c.b.size();
    EXPECT_EQ(t.exact, c.exact);
  }
  // 22 against 23 in this case is the expected row: U sums to n1 n2.
  EXPECT_DOUBLE_EQ(mann_whitney(cases[7].b, cases[7].a).u, 22 * 23 - 198.5);

  // Exact with ties: against enumeration of every split.
  struct Tied {
    std::vector<double> a, b;
  } tied[] = {
      {{1, 2, 2}, {2, 3, 4}},
      {{5, 5, 5}, {5, 6, 6}},
      {{1, 1, 2, 3, 3}, {3, 3, 4, 4, 5, 6}},
      {{10, 10, 10, 10}, {9, 10, 11, 11, 11, 11, 12}},
      {{2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 3}},
  };
  for (const Tied& c : tied) {
    UTest t = mann_whitney(c.a, c.b);
    EXPECT_TRUE(t.exact);
    EXPECT_NEAR(t.p, enumerated_p(c.a, c.b), 1e-12) << c.a.size() << " vs " << c.b.size();
  }
  // Many tests of one pool: each part against the rest, as a pair test does.
  RankPool pool = rank_pool({1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_NEAR(mann_whitney_in_pool(pool, 3, 3).p, mann_whitney({4, 5, 6}, {1, 2, 3, 7, 8, 9}).p, 1e-12);
  EXPECT_NEAR(mann_whitney_in_pool(pool, 0, 3).p, 2.0 / 84, 1e-12);  // 2 / C(9,3)
  // One pool reused for pools of other sizes and ties ranks each as a fresh
  // one would: nothing of the one before (ranks, tie sum) is left.
  RankPool reused;
  std::vector<std::pair<double, size_t>> order;
  for (const std::vector<double>& v : std::vector<std::vector<double>>{
           {5, 5, 5, 1, 2, 5, 5, 9, 9, 9, 3}, {2, 1}, {7, 7, 7}, {4, 1, 3, 2, 4, 0}}) {
    reused.values = v;
    rank_values(reused, order);
    RankPool fresh = rank_pool(v);
    EXPECT_EQ(reused.rank, fresh.rank) << v.size();
    EXPECT_EQ(reused.tie_sum, fresh.tie_sum) << v.size();
    EXPECT_EQ(mann_whitney_in_pool(reused, 0, 1).p, mann_whitney_in_pool(fresh, 0, 1).p) << v.size();
  }

  // Median, range and spread.
  Summary s = summarize({30, 10, 20, 40});
  EXPECT_EQ(s.n, 4);
  EXPECT_DOUBLE_EQ(s.median, 25);
  EXPECT_DOUBLE_EQ(s.min, 10);
  EXPECT_DOUBLE_EQ(s.max, 40);
  EXPECT_DOUBLE_EQ(s.spread, 30.0 / 25);
  EXPECT_DOUBLE_EQ(summarize({3, 1, 2}).median, 2);
  EXPECT_TRUE(std::isnan(summarize({0, 0}).spread));
}

TEST(BenchlogStats, RepeatedBlocksGroupByMachineProgramAndBuild) {
  // Two machines' blocks mixed in one file; the free memory and the
  // measured clock differ from run to run and do not split a group; another
  // processor count does.
  std::string text = strider_block(1.0, 21880, 2445) + read_file(kFixtures + "/machineB/Strider.txt") +
                     strider_block(1.1, 20000, 2450) + read_file(kFixtures + "/machineB/Strider.txt") +
                     strider_block(1.2, 20000, 2445) + strider_block(3.0, 20000, 2445, 16);
  ParseResult r;
  ASSERT_TRUE(parse_text("Strider.txt", text, r));
  ASSERT_EQ(r.blocks.size(), 6u);
  Grouping g = group_blocks(r);
  ASSERT_EQ(g.groups.size(), 3u);
  EXPECT_EQ(g.groups[0].blocks, (std::vector<size_t>{0, 2, 4}));
  EXPECT_EQ(g.groups[1].blocks, (std::vector<size_t>{1, 3}));
  EXPECT_EQ(g.groups[2].blocks, (std::vector<size_t>{5}));
  EXPECT_EQ(g.block_group, (std::vector<int>{0, 1, 0, 1, 0, 2}));
  const Series* readall = series(g.groups[0], "ReadAll", 1);
  ASSERT_NE(readall, nullptr);
  EXPECT_EQ(readall->values, (std::vector<double>{4993, 5492, 5992}));
  EXPECT_EQ(readall->stats.n, 3);
  EXPECT_DOUBLE_EQ(readall->stats.median, 5492);
  EXPECT_DOUBLE_EQ(readall->stats.spread, (5992.0 - 4993) / 5492);
  EXPECT_EQ(series(g.groups[1], "ReadAll", 1)->values, (std::vector<double>{108879, 108879}));
  EXPECT_EQ(g.groups[0].series.size(), 14u);  // 7 modes in 2 thread sets

  // csv: five columns more, filled where the figure's group repeats it.
  std::ostringstream csv;
  write_csv(r, csv);
  auto lines = split_lines(csv.str());
  EXPECT_EQ(lines[0], "file,block,program,build,date,test,threads,thread,size_bytes,pass,value,unit,n,median,min,max,"
                      "spread\r");
  auto row_of = [&](const std::string& prefix) {
    for (auto& l : lines)
      if (l.rfind(prefix, 0) == 0) return l;
    return std::string();
  };
  EXPECT_EQ(row_of("Strider.txt,3,strider,64,2026-12-22T18:24:19,ReadAll,1,"),
            "Strider.txt,3,strider,64,2026-12-22T18:24:19,ReadAll,1,0,6144,,5492,MB/s,3,5492,4993,5992," +
                number_text((5992.0 - 4993) / 5492) + "\r");
  EXPECT_EQ(row_of("Strider.txt,6,strider,64,2026-12-22T18:24:19,ReadAll,1,"),
            "Strider.txt,6,strider,64,2026-12-22T18:24:19,ReadAll,1,0,6144,,14979,MB/s,,,,,\r");
  // json: a groups member with the values; the blocks are as before.
  std::ostringstream json;
  write_json(r, json);
  auto doc = nlohmann::json::parse(json.str());
  ASSERT_EQ(doc["groups"].size(), 2u);
  EXPECT_EQ(doc["groups"][0]["blocks"], nlohmann::json({0, 2, 4}));
  EXPECT_EQ(doc["groups"][0]["machine_lines"][2], "  AMD EPYC Measured");
  EXPECT_EQ(doc["groups"][0]["machine_lines"][7], "  Memory 24103 MB");
  nlohmann::json f;
  for (auto& x : doc["groups"][0]["figures"])
    if (x["test"] == "ReadAll" && x["threads"] == 1) f = x;
  EXPECT_EQ(f["values"], nlohmann::json({4993, 5492, 5992}));
  EXPECT_EQ(f["median"], 5492);
  EXPECT_EQ(f["min"], 4993);
  EXPECT_EQ(f["n"], 3);
  EXPECT_EQ(doc["blocks"][0]["figures"].size(), 14u);
  // summary: the headline figures of each repeated group.
  std::ostringstream sum;
  write_summary(r, sum);
  EXPECT_NE(sum.str().find("Repeated runs"), std::string::npos) << sum.str();
  EXPECT_NE(sum.str().find("  strider64   3 runs on AMD EPYC, 15 processors\n"
                           "    ReadAll MB/s 6 KB, 1 thread: n 3, median 5492, 4993 to 5992, spread 18.2%\n"
                           "    ReadAll MB/s 6 KB, 2 threads: n 3, median 11257, 10234 to 12281, spread 18.2%\n"),
            std::string::npos)
      << sum.str();
  EXPECT_NE(sum.str().find("  strider64   2 runs on Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz, 12 processors\n"),
            std::string::npos);

  // Without SSE2 the 128-bit column reads 0 by design: no series for it.
  std::string s32 = read_file(kFixtures + "/machineA/Strider.txt");
  s32 = s32.substr(s32.find("\n #####", s32.find("#####") + 5) + 1);  // the strider32 block
  ParseResult r32;
  ASSERT_TRUE(parse_text("Strider.txt", s32 + s32, r32));
  Grouping g32 = group_blocks(r32);
  ASSERT_EQ(g32.groups.size(), 1u);
  ASSERT_EQ(g32.groups[0].blocks.size(), 2u);
  for (const Series& s : g32.groups[0].series) EXPECT_NE(s.key.test, "128bSSE2");
}

TEST(BenchlogStats, CompareShowsTildeUnlessSignificantWithThreeValuesASide) {
  struct Case {
    const char* test;  // one figure per case
    std::vector<double> a, b;
    double alpha;
    const char* shown;  // B/A cell
  } cases[] = {
      {"apart3", {100, 101, 102}, {200, 202, 204}, 0.05, "~"},      // p = 0.1
      {"apart3a", {100, 101, 102}, {200, 202, 204}, 0.2, "2.000"},  // p = 0.1 <= 0.2
      {"apart5", {100, 101, 102, 103, 104}, {200, 202, 204, 206, 208}, 0.05, "2.000"},
      // Fewer than 3 values a side: the raw ratio, not tested.
      {"two", {100, 101}, {200, 201, 202, 203, 204, 205, 206, 207}, 0.05, "2.025"},  // p = 2/45, but 2 values
      {"same", {100, 100, 100, 100, 100}, {100, 100, 100, 100, 100}, 0.05, "~"},
      {"mixed", {100, 150, 120, 130, 110}, {105, 145, 125, 135, 115}, 0.05, "~"},
      {"one", {100}, {300}, 0.05, "3.000"},
  };
  for (const Case& c : cases) {
    CompareSource a, b;
    a.name = "A";
    b.name = "B";
    a.parts.push_back({"strider", 64, {{{c.test, "MB/s", 1, 0, 6144, 0}, c.a, summarize(c.a)}}});
    b.parts.push_back({"strider", 64, {{{c.test, "MB/s", 1, 0, 6144, 0}, c.b, summarize(c.b)}}});
    CompareOptions opt;
    opt.alpha = c.alpha;
    CompareTable t = compare_table({a, b}, opt);
    ASSERT_EQ(t.rows.size(), 1u);
    const CompareCell& cb = t.rows[0].cells[1];
    const bool tested = c.a.size() >= 3 && c.b.size() >= 3;
    EXPECT_EQ(cb.significant, tested && std::string(c.shown) != "~") << c.test;
    std::ostringstream text;
    write_compare_text(t, text);
    std::string line;
    for (auto& l : split_lines(text.str()))
      if (l.find(c.test) != std::string::npos) line = l;
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    ASSERT_GE(w.size(), 3u) << text.str();
    EXPECT_EQ(w[w.size() - 3], c.shown) << c.test << ": " << line;
    EXPECT_EQ(w[w.size() - 2] == "n/t", !tested) << c.test << ": " << line;
    // The two geometric means: over every figure, and over the significant ones.
    ASSERT_EQ(t.means.size(), 1u);
    EXPECT_NEAR(t.means[0].all, cb.ratio, 1e-12);
    EXPECT_EQ(t.means[0].n_significant, cb.significant ? 1 : 0);
  }
}

TEST(BenchlogStats, ManyInputsMarkTheSlowOne) {
  // Five inputs of strider64 runs.  Input 3 is 20 % slower than the rest;
  // input 4, 5 % slower, is the median of all; input 5 is 15 % slower but
  // ran only twice.
  struct Input {
    double factor;
    int runs;
  } inputs[] = {{1.0, 5}, {1.02, 5}, {0.8, 5}, {0.95, 5}, {0.85, 2}};
  std::vector<CompareSource> sources;
  for (size_t i = 0; i < 5; ++i) {
    std::string text;
    for (int k = 0; k < inputs[i].runs; ++k)
      text += strider_block(inputs[i].factor * (1 + 0.01 * k), 20000 + k, 2445);
    ParseResult r;
    ASSERT_TRUE(parse_text("in" + std::to_string(i + 1), text, r));
    sources.push_back(compare_source(r, "node" + std::to_string(i + 1)));
  }
  CompareTable t = compare_table(sources, CompareOptions{});
  ASSERT_EQ(t.columns.size(), 5u);
  ASSERT_EQ(t.rows.size(), 14u);
  for (const CompareRow& row : t.rows)
    for (size_t c = 0; c < 5; ++c) {
      EXPECT_EQ(row.cells[c].outlier, c == 2) << row.key.test << " " << row.key.threads << " input " << c + 1;
      EXPECT_NEAR(row.cells[c].ratio, inputs[c].factor * (inputs[c].runs == 5 ? 1 : 1.005 / 1.02) , 0.002);
    }
  // One geometric-mean row per input, with the count of marked figures.
  ASSERT_EQ(t.means.size(), 5u);
  EXPECT_NEAR(t.means[2].all, 0.8, 0.002);
  EXPECT_EQ(t.means[2].outliers, 14);
  EXPECT_EQ(t.means[3].outliers, 0);

  std::ostringstream text, csv;
  write_compare_text(t, text);
  write_compare_csv(t, csv);
  const std::string& s = text.str();
  EXPECT_NE(s.find("Inputs\n     1  node1  AMD EPYC, 15 processors, 5 blocks\n"), std::string::npos) << s;
  std::string readall;
  for (auto& l : split_lines(s))
    if (l.find("ReadAll") != std::string::npos && l.find(" 6144 ") != std::string::npos && readall.empty()) readall = l;
  std::istringstream words(readall);
  std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
  ASSERT_EQ(w.size(), 7u + 1 + 2 * 4) << readall;
  EXPECT_EQ(w[7], "5093");      // input 1: 4993 * 1.02
  EXPECT_EQ(w[11], "0.800!");  // input 3, marked
  EXPECT_EQ(w[13], "0.950");   // input 4: below, not by 10 %
  EXPECT_EQ(w[15], "0.837");     // input 5: no mark with 2 runs
  // csv: one row per figure and input; a geometric-mean row per input.
  std::vector<std::string> figure, mean;
  for (auto& l : split_lines(csv.str())) {
    if (l.rfind("figure,strider,64,ReadAll,MB/s,1,0,6144,,3,", 0) == 0) figure.push_back(l);
    if (l.rfind("geomean,strider,64,,,,,,,3,", 0) == 0) mean.push_back(l);
  }
  ASSERT_EQ(figure.size(), 1u);
  EXPECT_EQ(figure[0].substr(0, figure[0].find(",0.", 50)), "figure,strider,64,ReadAll,MB/s,1,0,6144,,3,,5,4074,3994,4154");
  EXPECT_NE(figure[0].find(",0.7999,"), std::string::npos) << figure[0];  // 4074 / 5093
  EXPECT_NE(figure[0].find(",true,true\r"), std::string::npos) << figure[0];
  ASSERT_EQ(mean.size(), 1u);
  EXPECT_EQ(mean[0].substr(0, 37), "geomean,strider,64,,,,,,,3,,14,,,,,0.");
  EXPECT_EQ(mean[0].substr(mean[0].size() - 6), ",,,14\r");

  // A wider margin leaves every input unmarked.
  CompareOptions wide;
  wide.outlier_pct = 25;
  for (const CompareRow& row : compare_table(sources, wide).rows)
    for (const CompareCell& cell : row.cells) EXPECT_FALSE(cell.outlier);
}

// The service makes each machine's input ready once (summaries, values side
// by side) and adds it to many comparisons, in any order and company: each
// must be the table the sources give, cell for cell.
TEST(BenchlogStats, PreparedInputsCompareAsTheirSources) {
  std::vector<CompareSource> sources;
  for (const char* dir : {"machineA", "machineB"}) {
    ParseResult r;
    read_path(kFixtures + "/" + dir, r);
    sources.push_back(compare_source(r, dir));
  }
  // Repeated runs, one of them slower, so that p and the marks vary.
  for (double factor : {1.0, 0.8, 1.03}) {
    std::string text;
    for (int k = 0; k < 4; ++k) text += strider_block(factor * (1 + 0.01 * k), 20000 + k, 2445);
    ParseResult r;
    ASSERT_TRUE(parse_text("in", text, r));
    sources.push_back(compare_source(r, "strider " + std::to_string(factor)));
  }
  std::vector<ComparePrepared> ready;
  for (const CompareSource& src : sources) ready.push_back(compare_prepare(src));
  auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  for (const std::vector<size_t>& order : std::vector<std::vector<size_t>>{{0, 1, 2, 3, 4}, {4, 2, 0, 3}, {1, 0}}) {
    std::vector<CompareSource> picked;
    CompareBuilder b;
    for (size_t i : order) {
      picked.push_back(sources[i]);
      compare_add(b, ready[i]);
    }
    CompareTable want = compare_table(picked, CompareOptions{}), got = compare_finish(b, CompareOptions{});
    ASSERT_GT(want.rows.size(), 300u);  // more rows than the builder's first table of slots holds
    // Found again the slow way: every figure of the inputs in the order
    // first seen, each cell summarised from its series and tested against
    // the first input's values.
    std::map<std::tuple<std::string, int, FigureKey>, std::vector<const Series*>> of;
    std::vector<std::tuple<std::string, int, FigureKey>> seen;
    for (size_t c = 0; c < picked.size(); ++c)
      for (const CompareSource::Part& part : picked[c].parts)
        for (const Series& s : part.series) {
          auto key = std::make_tuple(part.program, part.build, s.key);
          auto& cells = of[key];
          if (cells.empty()) seen.push_back(key), cells.resize(picked.size(), nullptr);
          if (!cells[c]) cells[c] = &s;
        }
    ASSERT_EQ(got.rows.size(), seen.size());
    for (size_t ri = 0; ri < seen.size(); ++ri) {
      const CompareRow& g = got.rows[ri];
      ASSERT_TRUE(std::make_tuple(g.program, g.build, g.key) == seen[ri]) << "row " << ri;
      const std::vector<const Series*>& cells = of[seen[ri]];
      for (size_t c = 0; c < cells.size(); ++c) {
        ASSERT_EQ(g.cells[c].present, cells[c] != nullptr) << "row " << ri << " column " << c;
        if (!cells[c]) continue;
        Summary sum = summarize(cells[c]->values);
        EXPECT_TRUE(g.cells[c].stats.n == sum.n && g.cells[c].stats.median == sum.median &&
                    g.cells[c].stats.min == sum.min && g.cells[c].stats.max == sum.max)
            << "row " << ri << " column " << c;
        if (c > 0 && cells[0]) {
          EXPECT_EQ(g.cells[c].p_first, mann_whitney(cells[c]->values, cells[0]->values).p);
        }
      }
    }
    ASSERT_EQ(got.rows.size(), want.rows.size());
    ASSERT_EQ(got.columns.size(), want.columns.size());
    for (size_t c = 0; c < want.columns.size(); ++c) {
      EXPECT_EQ(got.columns[c].name, want.columns[c].name);
      EXPECT_EQ(got.columns[c].blocks.size(), want.columns[c].blocks.size());
    }
    for (size_t ri = 0; ri < want.rows.size(); ++ri) {
      const CompareRow &g = got.rows[ri], &w = want.rows[ri];
      std::string where = w.program + " " + std::string(w.key.test) + " " + std::to_string(w.key.threads) + " " +
                          std::to_string(w.key.size_bytes) + " row " + std::to_string(ri);
      ASSERT_TRUE(g.program == w.program && g.build == w.build && g.key == w.key) << where;
      EXPECT_TRUE(same(g.median_of_inputs, w.median_of_inputs)) << where;
      for (size_t c = 0; c < w.cells.size(); ++c) {
        const CompareCell &x = g.cells[c], &y = w.cells[c];
        EXPECT_TRUE(x.present == y.present && x.stats.n == y.stats.n && same(x.stats.median, y.stats.median) &&
                    same(x.stats.min, y.stats.min) && same(x.stats.max, y.stats.max) &&
                    same(x.stats.spread, y.stats.spread) && same(x.ratio, y.ratio) && same(x.p, y.p) &&
                    same(x.p_first, y.p_first) && x.significant == y.significant &&
                    x.significant_first == y.significant_first && x.outlier == y.outlier)
            << where << " column " << c;
      }
    }
    ASSERT_EQ(got.means.size(), want.means.size());
    for (size_t i = 0; i < want.means.size(); ++i)
      EXPECT_TRUE(same(got.means[i].all, want.means[i].all) && got.means[i].outliers == want.means[i].outliers);
  }
  // Something differs between the inputs, or the check above shows little.
  CompareTable t = compare_table(sources, CompareOptions{});
  size_t marked = 0, multi = 0;
  for (const CompareRow& row : t.rows)
    for (const CompareCell& cell : row.cells) marked += cell.outlier, multi += cell.stats.n >= 2;
  EXPECT_GT(marked, 0u);
  EXPECT_GT(multi, 0u);
}

// The commands read their inputs block by block (csv and report twice):
// what they write must be what the writers give for the whole input read at
// once, with the positions of the blocks counted across files.
TEST(BenchlogStats, StreamedCommandsMatchTheWholeInput) {
  char tmpl[] = "/tmp/benchlog_statsXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  ASSERT_EQ(mkdir((dir + "/in").c_str(), 0755), 0);
  std::string one = strider_block(1.0, 21880, 2445) + read_file(kFixtures + "/machineB/Strider.txt");
  std::string two = strider_block(1.1, 20000, 2450) + read_file(kFixtures + "/machineB/Strider.txt") +
                    strider_block(1.2, 20000, 2445);
  std::ofstream(dir + "/in/Strider.txt") << one;
  std::ofstream(dir + "/in/Hoplog.txt") << two;  // any name of the four holds any blocks
  ParseResult r;
  read_path(dir + "/in", r);
  ASSERT_EQ(r.blocks.size(), 5u);
  std::ostringstream json, csv, sum;
  write_json(r, json);
  write_csv(r, csv);
  write_summary(r, sum);
  // The document keeps dump's layout with its groups member.
  EXPECT_EQ(json.str(), nlohmann::ordered_json::parse(json.str()).dump(1) + "\n");
  auto doc = nlohmann::json::parse(json.str());
  EXPECT_EQ(doc["groups"][0]["blocks"], nlohmann::json({0, 2, 3}));  // Hoplog.txt is read first
  EXPECT_EQ(doc["groups"][1]["blocks"], nlohmann::json({1, 4}));
  EXPECT_NE(csv.str().find(",MB/s,3,5492,4993,5992,"), std::string::npos);
  for (auto& [cmd, expect] : std::vector<std::pair<std::string, std::string>>{
           {"json", json.str()}, {"csv", csv.str()}, {"summary", sum.str()}}) {
    std::ostringstream out, err;
    EXPECT_EQ(benchlog_main({cmd, dir + "/in"}, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), expect) << cmd;
  }
  std::ostringstream out, err;
  EXPECT_EQ(benchlog_main({"report", dir + "/in"}, out, err), 0) << err.str();
  EXPECT_EQ(read_file(dir + "/in/results.json"), json.str());
  EXPECT_EQ(read_file(dir + "/in/results.csv"), csv.str());
  EXPECT_NE(out.str().find(sum.str()), std::string::npos) << out.str();
  std::system(("rm -rf " + dir).c_str());
}

// Brands, operating systems and paths reach the terminal without control
// characters in both forms of compare's text.
TEST(BenchlogStats, CompareTextHoldsNoControlCharacters) {
  char tmpl[] = "/tmp/benchlog_statsXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::string a = dir + "/a\x1b[2J", b = dir + "/b\x9b" "1m";
  std::string block = strider_block(1.0, 21880, 2445);
  block.replace(block.find("AMD EPYC"), 8, "AMD \x1b]0;x\x07" "EPYC");
  std::ofstream(a) << block;
  std::ofstream(b) << block;
  for (auto& args : std::vector<std::vector<std::string>>{{"compare", a, b}, {"compare", a, b, a}}) {
    std::ostringstream out, err;
    EXPECT_EQ(benchlog_main(args, out, err), 0) << err.str();
    const std::string& t = out.str();
    EXPECT_NE(t.find("AMD ?]0;x?EPYC"), std::string::npos) << t;
    EXPECT_NE(t.find("/a?[2J"), std::string::npos) << t;
    EXPECT_NE(t.find("/b?1m"), std::string::npos) << t;
    for (char ch : t) EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 32) << int(ch);
    EXPECT_EQ(t.find("\xc2\x9b"), std::string::npos);
  }
  std::system(("rm -rf " + dir).c_str());
}

// The ratio interval of two inputs is, bit for bit, the exponential of the
// pairwise log ratios' order statistics at the U test's bounds (and the
// test against the first input the two samples' U test), found here
// by forming and sorting every pair: over value kinds the counting search
// must get right (spread values, exact ties, ties within a rounding, all
// equal, very small and very large values, infinities) and sizes of 2 to 90
// a side.
TEST(BenchlogStats, RatioIntervalIsThePairsOrderStatistics) {
  std::mt19937_64 rng(39);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const std::vector<std::function<double()>> kinds = {
      [&] { return 1000 * std::exp(uniform(-0.3, 0.3)); },
      [&] { return static_cast<double>(1 + rng() % 4); },
      [&] { return 100 * (1 + 1e-15 * static_cast<double>(rng() % 8)); },
      [&] { return 1234.5; },
      [&] { return 1e-90 * uniform(1, 10); },
      [&] { return uniform(1e200, 1e300); },
      [&] { return rng() % 10 ? uniform(1, 2) : INFINITY; },
  };
  size_t with_interval = 0;
  for (int round = 0; round < 400; ++round) {
    // Infinities on one side only (inf / inf has no order to check).
    size_t ka = rng() % kinds.size(), kb = rng() % 3 ? ka : rng() % kinds.size();
    if (ka == kinds.size() - 1 && kb == ka) kb = 0;
    const auto &kind_a = kinds[ka], &kind_b = kinds[kb];
    std::vector<double> va(2 + rng() % (round % 5 ? 30 : 89)), vb(2 + rng() % (round % 7 ? 30 : 89));
    for (double& v : va) v = kind_a();
    for (double& v : vb) v = kind_b();
    std::vector<CompareSource> sources(2);
    for (int c = 0; c < 2; ++c) {
      Series s;
      s.key.test = "ReadAll";
      s.key.unit = "MB/s";
      s.values = c ? vb : va;
      sources[c].name = c ? "b" : "a";
      sources[c].parts.push_back({"strider", 64, {s}});
    }
    CompareTable t = compare_table(sources, CompareOptions{});
    ASSERT_EQ(t.rows.size(), 1u);
    const CompareCell& cell = t.rows[0].cells[1];
    // The test against the first input as the U test of the two samples
    // gives it (its sides merged in order when either is large).
    const double p = mann_whitney(vb, va).p;
    EXPECT_EQ(std::memcmp(&p, &cell.p_first, sizeof p), 0) << round << ": " << p << " " << cell.p_first;
    std::vector<double> d;
    for (double b : vb)
      for (double a : va) d.push_back(std::log(b / a));
    std::sort(d.begin(), d.end());
    const double m = static_cast<double>(d.size());
    double k = std::floor(m / 2 - 1.96 * std::sqrt(m * static_cast<double>(va.size() + vb.size() + 1) / 12));
    size_t lo_at = k < 0 ? 0 : static_cast<size_t>(k), hi_at = d.size() - 1 - lo_at;
    if (va.size() < 3 || vb.size() < 3 || lo_at > hi_at) {
      EXPECT_TRUE(std::isnan(cell.ratio_lo) && std::isnan(cell.ratio_hi)) << round;
      continue;
    }
    const double lo = std::exp(d[lo_at]), hi = std::exp(d[hi_at]);
    EXPECT_EQ(std::memcmp(&lo, &cell.ratio_lo, sizeof lo), 0) << round << ": " << lo << " " << cell.ratio_lo;
    EXPECT_EQ(std::memcmp(&hi, &cell.ratio_hi, sizeof hi), 0) << round << ": " << hi << " " << cell.ratio_hi;
    with_interval += !std::isnan(lo);
  }
  EXPECT_GT(with_interval, 250u);
}

// Each input's test against all the others together is the U test of its
// values against theirs, bit for bit: rows where every input is tested by
// the normal bound (its rank sum from merging the inputs' sorted values)
// and rows with an exact test (the pool ranked whole), over spread values
// and values with many ties.
TEST(BenchlogStats, EachInputAgainstAllIsTheUTestOfItsValuesAgainstTheRest) {
  std::mt19937_64 rng(41);
  for (int round = 0; round < 60; ++round) {
    const size_t inputs = 2 + rng() % 12;
    const bool ties = round % 2;
    std::vector<std::vector<double>> values(inputs);
    std::vector<CompareSource> sources(inputs);
    for (size_t c = 0; c < inputs; ++c) {
      values[c].resize(1 + rng() % (round % 3 ? 40 : 12));
      for (double& v : values[c])
        v = ties ? static_cast<double>(rng() % 6) : 1000 * std::exp(std::normal_distribution<double>(0, 0.05)(rng));
      Series s;
      s.key.test = "ReadAll";
      s.key.unit = "MB/s";
      s.values = values[c];
      sources[c].name = "in" + std::to_string(c);
      sources[c].parts.push_back({"strider", 64, {s}});
    }
    CompareTable t = compare_table(sources, CompareOptions{});
    ASSERT_EQ(t.rows.size(), 1u);
    for (size_t c = 0; c < inputs; ++c) {
      std::vector<double> rest;
      for (size_t o = 0; o < inputs; ++o)
        if (o != c) rest.insert(rest.end(), values[o].begin(), values[o].end());
      const double p = mann_whitney(values[c], rest).p, got = t.rows[0].cells[c].p;
      EXPECT_EQ(std::memcmp(&p, &got, sizeof p), 0) << round << " input " << c << ": " << p << " " << got;
    }
  }
}

// A large comparison's rows are shared among threads: the table is the
// same bit for bit with one thread or several.
TEST(BenchlogStats, LargeComparisonsAreTheSameOnAnyThreads) {
  std::mt19937_64 rng(7);
  std::vector<CompareSource> sources(40);
  for (size_t c = 0; c < sources.size(); ++c) {
    sources[c].name = "in" + std::to_string(c);
    CompareSource::Part part{"strider", 64, {}};
    for (int f = 0; f < 150; ++f) {
      if ((c + static_cast<size_t>(f)) % 11 == 0) continue;  // some figures missing from some inputs
      Series s;
      s.key.test = "ReadAll";
      s.key.unit = "MB/s";
      s.key.size_bytes = f;
      const double level = 1000 * (1 + 0.05 * static_cast<double>(c % 5));
      for (size_t r = 0; r < 3 + (c + static_cast<size_t>(f)) % 20; ++r)
        s.values.push_back(level * std::exp(std::normal_distribution<double>(0, 0.03)(rng)));
      part.series.push_back(s);
    }
    sources[c].parts.push_back(part);
  }
  auto bits = [](double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
  };
  CompareOptions one, four;
  one.threads = 1;
  four.threads = 4;
  CompareTable a = compare_table(sources, one), b = compare_table(sources, four);
  ASSERT_EQ(a.rows.size(), 150u);
  ASSERT_EQ(a.rows.size(), b.rows.size());
  size_t intervals = 0;
  for (size_t r = 0; r < a.rows.size(); ++r) {
    ASSERT_TRUE(a.rows[r].key == b.rows[r].key);
    EXPECT_EQ(bits(a.rows[r].median_of_inputs), bits(b.rows[r].median_of_inputs));
    for (size_t c = 0; c < sources.size(); ++c) {
      const CompareCell &x = a.rows[r].cells[c], &y = b.rows[r].cells[c];
      EXPECT_EQ(x.present, y.present);
      for (auto [u, v] : {std::pair{x.ratio, y.ratio}, {x.ratio_lo, y.ratio_lo}, {x.ratio_hi, y.ratio_hi}, {x.p, y.p},
                          {x.p_first, y.p_first}, {x.stats.median, y.stats.median}})
        EXPECT_EQ(bits(u), bits(v)) << r << " " << c;
      EXPECT_EQ(x.significant, y.significant);
      EXPECT_EQ(x.significant_first, y.significant_first);
      EXPECT_EQ(x.outlier, y.outlier);
      intervals += !std::isnan(x.ratio_lo);
    }
  }
  EXPECT_GT(intervals, 3000u);
  ASSERT_EQ(a.means.size(), b.means.size());
  for (size_t k = 0; k < a.means.size(); ++k) {
    EXPECT_EQ(bits(a.means[k].all), bits(b.means[k].all));
    EXPECT_EQ(a.means[k].outliers, b.means[k].outliers);
  }
}
