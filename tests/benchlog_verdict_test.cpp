// The verdict sentences of a comparison on planted inputs: who is faster or
// slower, by how much, how many figures are significant, and the inputs
// that cannot be told apart.
#include <gtest/gtest.h>

#include <sstream>

#include "benchlog/compare.h"
#include "benchlog/stats.h"
#include "benchlog/verdict.h"

using namespace benchlog;

namespace {

struct Part {
  const char* program;
  int build;
  double factor;            // every figure's values times this
  int runs = 5;
  double second_half = 0;   // when set, the last three figures use this factor
  int figures = 6;
  int moved = -1;           // when set, only this many figures use factor
};

// An input of six MB/s figures per part, each run 1 % above the one before.
CompareSource input(const std::string& name, const std::vector<Part>& parts) {
  CompareSource s;
  s.name = name;
  for (const Part& p : parts) {
    CompareSource::Part part{p.program, p.build, {}};
    for (int f = 0; f < p.figures; ++f) {
      double factor = f >= 3 && p.second_half ? p.second_half : p.factor;
      if (p.moved >= 0 && f >= p.moved) factor = 1;
      std::vector<double> v;
      for (int k = 0; k < p.runs; ++k) v.push_back(1000.0 * (f + 1) * factor * (1 + 0.01 * k));
      part.series.push_back({{"ReadAll", "MB/s", 1 << (f % 4), 0, int64_t(6144) << (f % 16), f / 16}, v, summarize(v)});
    }
    s.parts.push_back(part);
  }
  return s;
}

}  // namespace

TEST(BenchlogVerdict, SentencesNameTheDifferencesAndTheirSignificance) {
  const std::vector<Part> base = {{"strider", 64, 1}, {"strider", 32, 1}, {"whetstone", 64, 1}};
  struct Case {
    const char* what;
    std::vector<std::vector<Part>> others;  // nodeB, nodeC, ...
    std::vector<std::string> sentences;
    std::vector<Part> first = {};  // nodeA, when not the base above
  } cases[] = {
      {"two programs slower together, one alike",
       {{{"strider", 64, 0.70}, {"strider", 32, 0.71}, {"whetstone", 64, 1}}},
       {"nodeB is 30 % slower than nodeA on strider64 and strider32 (12 of 12 figures significant, p ≤ 0.01); "
        "no significant difference on whetstone64."}},
      {"three inputs: one slower, one alike",
       {{{"strider", 64, 1}, {"strider", 32, 1}, {"whetstone", 64, 1}},
        {{"strider", 64, 0.7}, {"strider", 32, 1}, {"whetstone", 64, 1}}},
       {"nodeC is 30 % slower than nodeA on strider64 (6 of 6 figures significant, p ≤ 0.01); no significant "
        "difference on strider32 and whetstone64.",
        "nodeB shows no significant difference from nodeA (p > 0.05 or fewer than 3 runs a side on every figure)."}},
      {"faster, by much and by a little",
       {{{"strider", 64, 3}, {"strider", 32, 1.25}, {"whetstone", 64, 1.1}}},
       {"nodeB is 3.0 times as fast as nodeA on strider64 (6 of 6 figures significant, p ≤ 0.01), 25 % faster on "
        "strider32 (6 of 6 figures significant, p ≤ 0.01) and 10 % faster on whetstone64 (6 of 6 figures "
        "significant, p ≤ 0.01)."}},
      {"too few runs a side",
       {{{"strider", 64, 0.5, 2}, {"strider", 32, 0.5, 2}, {"whetstone", 64, 0.5, 2}}},
       {"nodeB has too few runs to tell from nodeA (fewer than 3 runs a side): the ratios are raw, not tested."}},
      {"two of forty figures apart: what chance gives at p 0.05",
       {{{"strider", 64, 0.8, 5, 0, 40, 2}, {"strider", 32, 1}, {"whetstone", 64, 1}}},
       {"nodeB shows no difference from nodeA beyond chance (2 of 52 figures significant at p ≤ 0.05, no more "
        "than chance gives)."},
       {{"strider", 64, 1, 5, 0, 40}, {"strider", 32, 1}, {"whetstone", 64, 1}}},
      {"half the figures up, half down",
       {{{"strider", 64, 1.2, 5, 0.8}, {"strider", 32, 1}, {"whetstone", 64, 1}}},
       {"nodeB against nodeA: mixed on strider64 (3 figures faster, 3 slower); no significant difference on "
        "strider32 and whetstone64."}},
  };
  for (const Case& c : cases) {
    std::vector<CompareSource> in = {input("nodeA/", c.first.empty() ? base : c.first)};
    for (size_t i = 0; i < c.others.size(); ++i) in.push_back(input(std::string("node") + char('B' + i), c.others[i]));
    CompareTable t = compare_table(in, CompareOptions{});
    EXPECT_EQ(verdict_sentences(t), c.sentences) << c.what;
  }
}

TEST(BenchlogVerdict, RatiosAreJudgedAgainstTheFirstInputAndPrintedFirst) {
  // Three inputs: nodeB is nodeA again, nodeC 30 % slower.  Pooled against
  // the others nodeA looks significantly fast, but its ratio to itself and
  // nodeB's ratio are no difference; nodeC's is.
  std::vector<CompareSource> in = {input("nodeA", {{"strider", 64, 1}}), input("nodeB", {{"strider", 64, 1}}),
                                   input("nodeC", {{"strider", 64, 0.7}})};
  CompareTable t = compare_table(in, CompareOptions{});
  for (const CompareRow& row : t.rows) {
    EXPECT_FALSE(row.cells[1].significant_first);
    EXPECT_TRUE(row.cells[2].significant_first);
    EXPECT_LE(row.cells[2].p_first, 0.01);
  }
  std::ostringstream text;
  write_compare_text(t, text);
  EXPECT_EQ(text.str().rfind("Verdict\n  nodeC is 30 % slower than nodeA on strider64", 0), 0u) << text.str();
}
