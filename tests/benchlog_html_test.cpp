// benchlog's HTML report without a browser: escaping, the script hash, the
// inlined plots, hostile results and run settings, the comparison model,
// the problems list and the report's files.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <cstring>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

#include "benchlog/benchlog.h"
#include "benchlog/chart.h"
#include "benchlog/html.h"
#include "benchlog/report.h"
#include "tests/planted_history.h"
#include "tests/test_files.h"

using namespace benchlog;

namespace {

const std::string kFixtures = BENCHLOG_FIXTURES;

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(BenchlogHtml, EscapesMarkupAndRepairsText) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string in, out;
  } cases[] = {
      {"AMD EPYC", "AMD EPYC"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a & b \"c\" 'd'", "a &amp; b &quot;c&quot; &#39;d&#39;"},
      {"\" onmouseover=\"x", "&quot; onmouseover=&quot;x"},
      {"&lt;", "&amp;lt;"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},  // é € 😀
      {"bad \xFF end", "bad " + r + " end"},
      {"overlong \xC0\xAF", "overlong " + r + r},
      {"surrogate \xED\xA0\x80", "surrogate " + r + r + r},
      {"cut \xE2\x82", "cut " + r + r},
      {"esc \x1B[31m red\x7F", "esc " + r + "[31m red" + r},
      {std::string("nul \0 x", 7), "nul " + r + " x"},
      {"tab\tline\n", "tab\tline\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(html_escape(c.in), c.out) << c.in;
}

TEST(BenchlogHtml, ScriptHashIsSha256) {
  EXPECT_EQ(sha256_base64(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(sha256_base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  // Two blocks of input.
  EXPECT_EQ(sha256_base64("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE=");
}

TEST(BenchlogHtml, InlineSvgPrefixesIdsAndRefusesActiveContent) {
  std::string svg =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE svg>\n<svg viewBox=\"0 0 10 10\">\n<defs><path id='gpPt0' d='M0,0'/>"
      "<filter id='textbox'/></defs>\n<g id=\"gnuplot_canvas\"><use xlink:href='#gpPt0' filter='url(#textbox)'/>"
      "<rect width='1' grid='x'/></g></svg>\n";
  std::string in = inline_svg(svg, "g-whetstone64");
  EXPECT_EQ(in.rfind("<svg viewBox", 0), 0u) << in;
  EXPECT_NE(in.find("id='g-whetstone64-gpPt0'"), std::string::npos);
  EXPECT_NE(in.find("id=\"g-whetstone64-gnuplot_canvas\""), std::string::npos);
  EXPECT_NE(in.find("xlink:href='#g-whetstone64-gpPt0'"), std::string::npos);
  EXPECT_NE(in.find("url(#g-whetstone64-textbox)"), std::string::npos);
  EXPECT_NE(in.find("grid='x'"), std::string::npos);
  EXPECT_EQ(in.substr(in.size() - 6), "</svg>");
  for (const char* bad : {"<svg><script>alert(1)</script></svg>", "<svg><foreignObject/></svg>",
                          "<svg><a xlink:href='http://example.com/'>x</a></svg>",
                          "<svg><rect fill='url(http://example.com/p)'/></svg>", "<svg><image href=\"x.png\"/></svg>",
                          "no svg here", "</svg><svg"})
    EXPECT_EQ(inline_svg(bad, "p"), "") << bad;
}

TEST(BenchlogHtml, HostileResultsAndSettingsShowAsText) {
  // A block whose file name, brand and OS line carry markup.
  std::string text = read_file(kFixtures + "/strider_small.txt");
  size_t at = text.find("AMD EPYC");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 8, "<script>alert(1)</script>");
  at = text.find("Debian GNU/Linux 12");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 6, "<img src=x onerror=alert(2)>");
  ParseResult r;
  ASSERT_TRUE(parse_text("<b>evil</b>.txt", text, r));
  ASSERT_EQ(r.blocks.size(), 1u);
  HtmlPage page;
  page.settings.push_back({"results/run.json", R"({"repeat": 5, "programs": ["<i>x</i>", "hopscan64"],
    "suite_pin": true, "commit": "</td></tr></table><script>bad()</script>", "start": "2026-12-23T10:00:00",
    "end": null, "extra": {"<k>": "<v>"}})"});
  page.settings.push_back({"other/run.json", "not json <b>"});
  page.settings.push_back({"deep/run.json", "{\"deep\": " + std::string(200000, '[') + std::string(200000, ']') + "}"});
  std::string html = html_page(report_of(r), page);
  EXPECT_EQ(count_of(html, "<script"), 2u);  // the charting library and the page's own
  // The page without the inlined library (whose code holds markup strings
  // and, in its licence comment, a web address).
  std::string own = html;
  own.erase(own.find(kChartLibrary), std::strlen(kChartLibrary));
  for (const char* raw : {"<img", "<b>", "<i>", "<k>", "bad()</script>"}) EXPECT_EQ(own.find(raw), std::string::npos) << raw;
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("&lt;img src=x onerror=alert(2)&gt;"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;evil&lt;/b&gt;.txt:"), std::string::npos);
  // The settings as one table row per run, the hostile values as text.
  size_t settings = html.find("<table class=\"fixed settings\">");
  ASSERT_NE(settings, std::string::npos);
  std::string table = html.substr(settings, html.find("</table>", settings) - settings);
  EXPECT_NE(table.find("<th>repeat</th>"), std::string::npos);
  EXPECT_NE(table.find("<td>5</td>"), std::string::npos) << table;
  EXPECT_NE(table.find("<td>&lt;i&gt;x&lt;/i&gt; hopscan64</td>"), std::string::npos) << table;
  EXPECT_NE(table.find("&lt;k&gt; &lt;v&gt;"), std::string::npos) << table;
  EXPECT_NE(html.find("other/run.json: not a JSON object"), std::string::npos);
  EXPECT_NE(html.find("<code>deep/run.json</code>"), std::string::npos);
  // Everything inline: no tag loads anything, no address but the SVG
  // namespace names (identifiers, never fetched).
  EXPECT_FALSE(std::regex_search(own, std::regex("<[^>]*\\s(src|srcset|poster|action)\\s*=")));
  EXPECT_EQ(html.find("<link"), std::string::npos);
  EXPECT_EQ(html.find("@import"), std::string::npos);
  std::regex address("https?://[^\"' ]*");
  for (auto m = std::sregex_iterator(own.begin(), own.end(), address); m != std::sregex_iterator(); ++m)
    EXPECT_TRUE(m->str() == "http://www.w3.org/2000/svg" || m->str() == "http://www.w3.org/1999/xlink") << m->str();
  EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(html.find("script-src 'sha256-" + sha256_base64(kChartLibrary) + "' 'sha256-" +
                      sha256_base64(kHtmlScript) + "';"),
            std::string::npos);
}

TEST(BenchlogHtml, ComparisonUsesCompareRatiosAndProblemsNameTheirLines) {
  ParseResult r;
  read_path(kFixtures + "/machineA", r);
  read_path(kFixtures + "/machineB", r);
  HtmlCompare m = compare_model(r);
  // machineA also holds blocks of two emulated processors; they share no
  // figure with its EPYC blocks and are named, not compared.
  ASSERT_EQ(m.groups.size(), 2u);
  ASSERT_EQ(m.table.columns.size(), 2u);
  EXPECT_EQ(m.groups[0].label, kFixtures + "/machineA (AMD EPYC, 15 processors)");
  EXPECT_EQ(m.table.columns[0].name, m.groups[0].label);
  EXPECT_EQ(m.groups[1].brand, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
  EXPECT_EQ(m.unmatched.size(), 2u);
  const CompareRow* readall = nullptr;
  int only_b = 0;
  for (const CompareRow& row : m.table.rows) {
    if (row.program == "strider" && row.key.test == "ReadAll" && row.key.unit == "MB/s" && row.key.threads == 1 &&
        row.key.thread == 0 && row.key.size_bytes == 6144)
      readall = &row;
    only_b += !row.cells[0].present && row.cells[1].present;
  }
  ASSERT_NE(readall, nullptr);
  EXPECT_EQ(readall->cells[0].stats.median, 36293);
  EXPECT_EQ(readall->cells[1].stats.median, 108879);
  EXPECT_DOUBLE_EQ(readall->cells[1].ratio, 3.0);
  EXPECT_EQ(only_b, 28);
  // One run a side: every ratio grey with ~, its runs and p beside it;
  // columns headed by the machines' names.
  std::vector<std::string> names = column_names({m.table.columns[0].name, m.table.columns[1].name});
  EXPECT_EQ(names, (std::vector<std::string>{"machineA", "machineB"}));
  std::string section = html_comparison(m, names);
  EXPECT_NE(section.find("<td class=\"n r thin\" data-v=\"3.0000\">3.000"
                         "<small class=\"np\">1 run each: not tested</small></td>"),
            std::string::npos)
      << section.substr(0, 3000);
  EXPECT_EQ(section.find(" up\""), std::string::npos);
  EXPECT_EQ(section.find(" down\""), std::string::npos);
  EXPECT_NE(section.find("<th class=\"n\">machineB / machineA</th>"), std::string::npos);
  EXPECT_NE(section.find("Not compared, no figure in common with machineA: <code>"), std::string::npos);
  // Per program at the top: 28 whole-set MB/s figures, all doubled but one tripled.
  ASSERT_EQ(m.table.means.size(), 1u);
  EXPECT_EQ(m.table.means[0].program, "strider");
  EXPECT_EQ(m.table.means[0].n_all, 28);
  EXPECT_NEAR(m.table.means[0].all, std::exp((27 * std::log(2.0) + std::log(3.0)) / 28), 1e-9);
  EXPECT_LT(section.find("Geometric means per program"), section.find(">strider64</h3>"));
  EXPECT_NE(section.find(">2.029 <small>0 of 28 significant</small>"), std::string::npos);
  EXPECT_NE(section.find("figures are on one machine only"), std::string::npos);
  EXPECT_NE(html_verdict(m.table, names).find("<p>machineB has too few runs to tell from machineA"), std::string::npos)
      << html_verdict(m.table, names);

  // Repeated runs on both sides: medians with their spread, significant
  // ratios coloured by direction, and three machines mark the slow one.
  {
    std::string blocks = read_file(kFixtures + "/strider_small.txt");
    auto scaled = [&](double f, int k) {
      std::string t = blocks;
      for (const char* cell : {"     4993", "    10234"}) {
        size_t at = t.find(cell);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%9d", static_cast<int>(std::atoi(cell) * f * (1 + 0.01 * k)));
        t.replace(at, 9, buf);
      }
      return t;
    };
    ParseResult rr;
    for (int dir = 0; dir < 3; ++dir) {
      std::string text;
      for (int k = 0; k < 5; ++k) text += scaled(dir == 2 ? 0.5 : 1 + 0.1 * dir, k);
      ASSERT_TRUE(parse_text("m" + std::to_string(dir) + "/Strider.txt", text, rr));
    }
    HtmlCompare three = compare_model(rr);
    ASSERT_EQ(three.table.columns.size(), 3u);
    std::vector<std::string> n3 = column_names({three.table.columns[0].name, three.table.columns[1].name,
                                                three.table.columns[2].name});
    EXPECT_EQ(n3, (std::vector<std::string>{"m0", "m1", "m2"}));
    std::string s3 = html_comparison(three, n3);
    EXPECT_NE(s3.find("<b>!</b>: more than 10 % below"), std::string::npos);
    // The ratio, the change in percent with its interval, then runs and p.
    EXPECT_NE(s3.find("class=\"n r down\" data-v=\"0.5000\">0.500! <span class=\"chg\">\u221250.0 % \u00b1 "), std::string::npos)
        << s3.substr(0, 4000);
    EXPECT_NE(s3.find("class=\"n r up\" data-v=\"1.1000\">1.100 <span class=\"chg\">+10.0 % \u00b1 "), std::string::npos);
    EXPECT_NE(s3.find("class=\"n r\" data-v=\"1.0000\">1.000 ~ <span class=\"chg\">+0.0 % \u00b1 0.0 %</span><small "
                      "class=\"np\">5+5 runs, p 1.000<"),
              std::string::npos);
    EXPECT_NE(s3.find("</span><small class=\"np\">5+5 runs, p 0.008<"), std::string::npos);
    EXPECT_NE(s3.find(" <span class=\"muted\">3.9%</span>"), std::string::npos);  // (1.04 - 1) / 1.02
    std::string v = html_verdict(three.table, n3);
    EXPECT_NE(v.find("<p>m2 is 9 % slower than m0 on strider64 (2 of 14 figures significant, p ≤ 0.01).</p>"),
              std::string::npos)
        << v;
    EXPECT_NE(v.find("<p>m1 is 1 % faster than m0 on strider64 (2 of 14"), std::string::npos) << v;
  }

  // machineA alone: nothing to compare.
  ParseResult a;
  read_path(kFixtures + "/machineA", a);
  EXPECT_LT(compare_model(a).groups.size(), 2u);
  std::string page = html_page(report_of(a), HtmlPage{});
  EXPECT_EQ(page.find("id=\"compare\""), std::string::npos);
  EXPECT_EQ(page.find("id=\"verdict\""), std::string::npos);
  // Headlines: hopscan64's complete run (not the cancelled later ones), its
  // 1- and 8-thread rates at the smallest and largest size.
  std::string heads = html_headline_table(report_of(a));
  EXPECT_NE(heads.find("hopscan64</a></td><td>Serial RD MB/s, 6 KB</td><td class=\"n\">27292</td>"),
            std::string::npos)
      << heads;
  EXPECT_NE(heads.find("<td>Serial RD MB/s, 96 MB</td>"), std::string::npos) << heads;
  // The cancelled, cut and failed blocks with FILE:LINE; complete ones not.
  std::string problems = html_problems(a);
  const std::string hop = kFixtures + "/machineA/Hoplog.txt:";
  EXPECT_NE(problems.find(hop + "325</code> hopscan64 <span class=\"st-cancelled\">cancelled</span>, 248 figures"),
            std::string::npos)
      << problems;
  EXPECT_NE(problems.find(hop + "405</code> hopscan64 <span class=\"st-failed\">failed</span>, no figures; Cannot "
                          "allocate memory"),
            std::string::npos);
  EXPECT_NE(problems.find("Whets.txt:57</code> whetstone32"), std::string::npos);
  EXPECT_EQ(problems.find(hop + "2<"), std::string::npos);
  EXPECT_EQ(problems.find("Strider.txt:"), std::string::npos);
}

TEST(BenchlogHtml, HtmlCommandAndReportWriteOnePage) {
  Scratch s("benchlog-html");
  std::string res = s.dir + "/results";
  ASSERT_EQ(std::system(("mkdir " + res + " && cp " + kFixtures + "/machineA/* " + res).c_str()), 0);
  std::ofstream(res + "/run.json") << R"({"repeat": 1, "programs": ["whetstone64"], "commit": "c0ffee", "host": "node1"})";
  // report: report.html beside the other outputs, named in the summary line.
  std::ostringstream out, err;
  ASSERT_EQ(benchlog_main({"report", res}, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("Wrote " + res + "/results.json, " + res + "/results.csv, 6 plots in " + res +
                           "/plots/ and " + res + "/report.html\nHeadline figures"),
            std::string::npos)
      << out.str();
  std::string page = read_file(res + "/report.html");
  EXPECT_EQ(count_of(page, "<svg"), 6u);
  EXPECT_NE(page.find("<td>c0ffee</td>"), std::string::npos);
  // The title names the machine most blocks ran on (host and hardware) and the day of its runs.
  EXPECT_NE(page.find("<h1>node1 (AMD EPYC, 15 processors): suite run of 2026-12-22 and 3 other machines</h1>"),
            std::string::npos);
  // The headline row: 1 thread, 8 threads and their ratio, linking to its section.
  EXPECT_NE(page.find("<tr><td><a href=\"#p-whetstone64\">whetstone64</a></td><td>MWIPS</td><td class=\"n\">7464"
                      "</td><td class=\"n\">55915</td><td class=\"n\">7.49</td>"),
            std::string::npos);
  // Whetstone's table has no size or pass column (none of its figures has one); strider's has sizes.
  for (auto [table, size] : {std::pair<const char*, bool>{"t-whetstone64", false}, {"t-strider64", true}}) {
    size_t at = page.find(std::string("id=\"") + table + "\"");
    ASSERT_NE(at, std::string::npos) << table;
    std::string head = page.substr(at, page.find("</thead>", at) - at);
    EXPECT_EQ(head.find("<th>size</th>") != std::string::npos, size) << head;
    EXPECT_EQ(head.find("<th>pass</th>"), std::string::npos) << head;
  }
  // Paths in the page are relative to the folder given.
  EXPECT_EQ(page.find(s.dir), std::string::npos);
  EXPECT_NE(page.find("<code>Hoplog.txt:325</code>"), std::string::npos);

  // html -o over a planted symlink replaces the link, not its target.
  std::string target = s.dir + "/target.txt", link = s.dir + "/page.html";
  std::ofstream(target) << "keep";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::ostringstream out2, err2;
  EXPECT_EQ(benchlog_main({"html", res, "-o", link}, out2, err2), 0) << err2.str();
  EXPECT_EQ(read_file(target), "keep");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(link), page);  // same inputs, same page
  EXPECT_EQ(out2.str(), "");

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_has;
  } cases[] = {
      {{"html", res}, 2, "html needs -o FILE"},
      {{"html", res, "-o"}, 2, "-o needs a file"},
      {{"html", res, "-o", s.dir + "/no/such/dir/x.html"}, 1, s.dir + "/no/such/dir/x.html"},
      {{"html", s.dir + "/missing", "-o", s.dir + "/m.html"}, 1, s.dir + "/missing: cannot open"},
  };
  for (const Case& c : cases) {
    std::ostringstream o, e;
    EXPECT_EQ(benchlog_main(c.args, o, e), c.status) << e.str();
    EXPECT_NE(e.str().find(c.err_has), std::string::npos) << e.str();
  }
  // Without gnuplot the page is still written, saying the plots are missing.
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", s.dir.c_str(), 1);
  std::ostringstream o3, e3;
  int no_gnuplot = benchlog_main({"html", res, "-o", s.dir + "/np.html"}, o3, e3);
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(no_gnuplot, 1);
  EXPECT_NE(e3.str().find("gnuplot not found"), std::string::npos);
  std::string bare = read_file(s.dir + "/np.html");
  EXPECT_EQ(count_of(bare, "<svg"), 0u);
  EXPECT_NE(bare.find("Some plots could not be drawn"), std::string::npos);
  EXPECT_NE(bare.find("(no plot drawn for hopscan64)"), std::string::npos);
  // A page is written even when nothing could be read.
  EXPECT_NE(read_file(s.dir + "/m.html").find("could not be read"), std::string::npos);
}

// A report of a history: 30 real runs with a 25 % drop planted from run 16
// in the large sizes.  The page draws strider64 against time, opening on
// the figure that moved most; its headline rows show the level since the
// change and name it, rows of sizes that did not move stay unflagged.
// Fewer than 8 runs draw no chart.
TEST(BenchlogHtml, ReportOfAHistoryDrawsTimeAndTheLevelSinceTheChange) {
  const std::string aa = read_file(kFixtures + "/strider64_aa.txt");
  ASSERT_FALSE(aa.empty());
  ParseResult r;
  ASSERT_TRUE(parse_text("h/Strider.txt", planted(aa, 16, 0.75, 16380), r));
  const Report report = report_of(r);
  ASSERT_EQ(report.time_charts.size(), 1u);
  const HistoryChart& c = report.time_charts[0].chart;
  EXPECT_EQ(c.name, "strider64");
  EXPECT_EQ(c.points.size(), 30u);  // no runs.jsonl: a point per block
  ASSERT_EQ(c.events.size(), 1u);
  EXPECT_GE(c.figures[c.first].size_bytes, 16380 * 1024);  // opens on a figure that moved
  const std::string page = html_page(report, HtmlPage{});
  EXPECT_NE(page.find("<section id=\"history\">"), std::string::npos);
  EXPECT_NE(page.find("<li><a href=\"#history\">History</a></li>"), std::string::npos);
  EXPECT_NE(page.find("&quot;kind&quot;:&quot;history&quot;"), std::string::npos);
  // The headline of the largest size: moved, and its level since the drop
  // (the median of runs 16 to 30), not across it.
  const std::string heads = html_headline_table(report);
  const size_t big = heads.find("ReadAll MB/s, 131070 KB");
  ASSERT_NE(big, std::string::npos) << heads;
  const std::string big_row = heads.substr(heads.rfind("<tr", big), heads.find("</tr>", big) - heads.rfind("<tr", big));
  EXPECT_NE(big_row.find("<span class=\"moved\" title=\"2026-12-26T"), std::string::npos) << big_row;
  EXPECT_NE(big_row.find(">15</td>"), std::string::npos) << big_row;  // runs since the change
  ParseResult few;
  ASSERT_TRUE(parse_text("h/Strider.txt", blocks_of(aa, 0, 7), few));
  EXPECT_TRUE(report_of(few).time_charts.empty());
  EXPECT_EQ(html_page(report_of(few), HtmlPage{}).find("id=\"history\""), std::string::npos);
}

// One rule decides compare's columns and the change search's histories:
// hostless folders are apart in both, a host's folders are one machine in
// both.
TEST(BenchlogHtml, CompareColumnsAndHistoriesFollowOneGroupingRule) {
  const std::string block = read_file(kFixtures + "/strider_small.txt");
  ASSERT_FALSE(block.empty());
  for (const char* host : {"", "node1"}) {
    ParseResult r;
    for (const char* folder : {"a", "b", "c"}) {
      ParseResult one;
      ASSERT_TRUE(parse_text(std::string(folder) + "/Strider.txt", block, one));
      for (Block& b : one.blocks) {
        b.host = host;
        r.blocks.push_back(std::move(b));
      }
    }
    const Report report = report_of(r);
    const size_t columns = std::string(host).empty() ? 3u : 1u;
    EXPECT_EQ(compare_groups(r).size(), columns) << host;
    EXPECT_EQ(report.changes.size(), columns) << host;
  }
}
