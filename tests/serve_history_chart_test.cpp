// A machine's history for its charts: runs grouped by the suite run their
// upload recorded (never by time), busy runs named,
// values aligned with the points, undated blocks left out, the latest
// headline figure shown first, and the chart's data escaped for HTML.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "benchlog/benchlog.h"
#include "benchlog/report_model.h"
#include "benchlog/serve/app/history_chart.h"
#include "tests/test_files.h"

using namespace benchlog;
using namespace benchlog::serve;

namespace {

StoredBlock block(int64_t id, const std::string& program, const std::string& start, std::vector<Figure> figs) {
  StoredBlock b;
  b.id = id;
  b.block.program = program;
  b.block.build = 64;
  b.block.start = start;
  b.block.status = Status::complete;
  b.block.figures = std::move(figs);
  return b;
}

// test: a name that outlives the figure (a literal).
Figure fig(std::string_view test, int threads, double value, int64_t size = 6144, int thread = 0) {
  return {test, threads, thread, size, 0, value, "MB/s"};
}

// The chart's data as the page script reads it.
nlohmann::json chart_data(const std::string& div) {
  size_t at = div.find("data-chart=\"") + 12;
  std::string data = div.substr(at, div.rfind('"') - at);
  for (auto [from, to] : {std::pair<std::string, std::string>{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
    for (size_t p = data.find(from); p != std::string::npos; p = data.find(from, p + 1)) data.replace(p, from.size(), to);
  return nlohmann::json::parse(data);
}

}  // namespace

TEST(ServeHistory, RepeatsBecomeOnePointAndFiguresAlign) {
  // Uploaded out of order: three repeats of one recorded suite run on the
  // 1st, one run on the 3rd lacking a figure, one undated, and one two
  // hours later of no recorded run; runs an hour apart of different suite
  // runs stay apart.
  std::vector<StoredBlock> blocks = {
      block(4, "strider", "2026-12-03T02:00:00", {fig("ReadAll", 8, 90)}),
      block(1, "strider", "2026-12-01T02:00:00", {fig("ReadAll", 8, 100), fig("ReadAll", 1, 10)}),
      block(2, "strider", "2026-12-01T02:30:00", {fig("ReadAll", 8, 104), fig("ReadAll", 1, 11), fig("ReadAll", 8, 7, 6144, 3)}),
      block(3, "strider", "2026-12-01T03:10:00", {fig("ReadAll", 8, 98), fig("ReadAll", 1, 12)}),
      block(5, "strider", "", {fig("ReadAll", 8, 1)}),
      block(6, "strider", "2026-12-03T04:01:00", {fig("ReadAll", 8, 91), fig("ReadAll", 1, 9)}),
      block(7, "hopscan", "2026-12-02T02:00:00", {}),
  };
  HistoryMarks marks;
  for (int64_t id : {1, 2, 3}) marks.run[id] = "2026-12-01T01:59:00Z";
  marks.run[4] = "2026-12-03T01:59:00Z";
  marks.busy[6] = "marked: others 14.1 of 7 free processors at 8 threads";
  std::vector<HistoryChart> hs = machine_history(blocks, "node1", marks);
  ASSERT_EQ(hs.size(), 1u);  // the hopscan block holds no figure
  const HistoryChart& h = hs[0];
  EXPECT_EQ(h.name, "strider64");
  ASSERT_EQ(h.points.size(), 3u);
  EXPECT_EQ(h.points[0].ids, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(h.points[0].start, "2026-12-01T02:00:00");
  EXPECT_EQ(h.points[0].end, "2026-12-01T03:10:00");
  EXPECT_EQ(h.points[1].ids, (std::vector<int64_t>{4}));
  EXPECT_EQ(h.points[2].ids, (std::vector<int64_t>{6}));
  EXPECT_EQ(h.points[2].host, "node1");
  EXPECT_EQ(h.points[2].busy, "marked: others 14.1 of 7 free processors at 8 threads");
  EXPECT_TRUE(h.points[0].busy.empty());
  // Whole measurements only (thread 3's figure is no series).
  ASSERT_EQ(h.figures.size(), 2u);
  const HistoryFigure& eight = h.figures[0];
  const HistoryFigure& one = h.figures[1];
  EXPECT_EQ(eight.threads, 8);
  EXPECT_EQ(eight.values, (std::vector<std::vector<double>>{{100, 104, 98}, {90}, {91}}));
  EXPECT_EQ(one.values, (std::vector<std::vector<double>>{{10, 11, 12}, {}, {9}}));
  // The latest run's headline: the best figure of its most threads.
  EXPECT_EQ(h.first, 0u);

  // The chart element carries the same data, escaped for an attribute.
  blocks[1].block.figures[0].test = "Read\"All<b>";
  std::string div = history_chart_div(machine_history(blocks, "", marks)[0], "h-strider64");
  EXPECT_EQ(div.find("<b>"), std::string::npos);
  auto j = chart_data(div);
  EXPECT_EQ(j["kind"], "history");
  EXPECT_EQ(j["figs"][0]["t"], "Read\"All<b>");
  EXPECT_EQ(j["points"][0]["b"], nlohmann::json::array({1, 2, 3}));
  EXPECT_EQ(j["points"][2]["k"], "marked: others 14.1 of 7 free processors at 8 threads");
  EXPECT_FALSE(j["points"][0].contains("k"));

  // Hourly runs of no recorded suite run: a point each.
  std::vector<StoredBlock> hourly;
  for (int r = 0; r < 30; ++r) {
    char date[32];
    snprintf(date, sizeof date, "2026-12-%02dT%02d:00:00", 1 + r / 24, r % 24);
    hourly.push_back(block(100 + r, "strider", date, {fig("ReadAll", 8, r < 20 ? 100 : 75), fig("Inc2wds", 8, 50)}));
  }
  HistoryChart hh = machine_history(hourly)[0];
  EXPECT_EQ(hh.points.size(), 30u);
  // An event's largest move names the figure a program opens on.
  size_t f = 99;
  EXPECT_TRUE(event_figure(hh, R"({"largest":[{"test":"Inc2wds","unit":"MB/s","threads":8,"size_bytes":6144,"pass":null}]})", f));
  EXPECT_EQ(hh.figures[f].test, "Inc2wds");
  EXPECT_FALSE(event_figure(hh, R"({"largest":[{"test":"Inc2wds","unit":"MB/s","threads":4,"size_bytes":6144}]})", f));
  EXPECT_EQ(figure_anchor("strider64", "Inc2wds", 8, 6144, 0), "h-strider64:Inc2wds:8:6144:0");
}

// One history, two paths: a report of a folder's 30 runs of strider64, and
// the service's page of the same runs uploaded and read back from the
// store, chart the same points and values (no suite run recorded: a point
// a block); their data differs only in how the blocks are named, the
// figure shown first and the events each marks.
TEST(ServeHistory, TheReportAndTheServiceChartOneHistoryAlike) {
  const std::string aa = read_file(std::string(BENCHLOG_FIXTURES) + "/strider64_aa.txt");
  ASSERT_FALSE(aa.empty());
  ParseResult r;
  ASSERT_TRUE(parse_text("aa/Strider.txt", aa, r));
  const Report report = report_of(r);
  ASSERT_EQ(report.time_charts.size(), 1u);
  const HistoryChart& in_report = report.time_charts[0].chart;

  Scratch dir("serve-history");
  auto store = open_store(dir.path("results.sqlite"));
  ASSERT_TRUE(add_token(*store, "lab", sha256_hex("secret")));
  Upload up = read_upload("Strider.txt", aa);
  ASSERT_EQ(store_upload(*store, find_token(*store, sha256_hex("secret")), "Strider.txt", up.blocks).added, 30);
  std::vector<HistoryChart> served = machine_history(machine_blocks(*store, 1, false, true));
  ASSERT_EQ(served.size(), 1u);
  const HistoryChart& on_page = served[0];
  ASSERT_EQ(on_page.points.size(), 30u);
  ASSERT_EQ(in_report.points.size(), 30u);
  EXPECT_EQ(on_page.points[29].ids, std::vector<int64_t>{30});
  EXPECT_EQ(in_report.points[29].names.size(), 1u);
  EXPECT_GT(on_page.figures.size(), 100u);

  nlohmann::json a = chart_data(history_chart_div(in_report, "h")), b = chart_data(history_chart_div(on_page, "h"));
  for (nlohmann::json* j : {&a, &b}) {
    for (nlohmann::json& p : (*j)["points"]) p.erase("b");
    j->erase("d");
    j->erase("events");
  }
  EXPECT_EQ(a, b);
}
