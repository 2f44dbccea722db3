// The HTML report as a browser sees it: benchlog html on fixture folders
// (one with a hostile brand and run settings), loaded into headless
// Chromium at phone width; the DOM after the scripts ran is checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "benchlog/benchlog.h"
#include "benchlog/html.h"
#include "tests/test_files.h"

using namespace benchlog;

namespace {

const std::string kFixtures = BENCHLOG_FIXTURES;

// Runs argv with standard output and error into files; the exit status.
int run_to_files(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0) _exit(126);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid < 0 ? -1 : wait_status(pid);
}

// Errors, console errors, policy violations and resource loads, collected
// from the first moment; after load it clicks the value heading of the
// strider64 table and writes what it saw into the page.
const char kProbe[] = R"JS(
window.__e=[];
window.addEventListener('error',function(e){__e.push('error '+(e.message||e.target&&e.target.outerHTML));},true);
window.addEventListener('unhandledrejection',function(e){__e.push('rejection '+e.reason);});
document.addEventListener('securitypolicyviolation',function(e){__e.push('csp '+e.violatedDirective+' '+e.blockedURI);});
var ce=console.error;console.error=function(){__e.push('console '+Array.prototype.join.call(arguments,' '));ce.apply(console,arguments);};
window.alert=function(m){__e.push('alert '+m);};
window.addEventListener('load',function(){
var t=document.getElementById('t-strider64');
if(t)t.tHead.rows[0].cells[4].click();
var p=document.createElement('pre');p.id='probe';
p.textContent=JSON.stringify({errors:__e,resources:performance.getEntriesByType('resource').map(function(r){return r.name;}),
scroll_width:document.documentElement.scrollWidth,inner_width:window.innerWidth});
document.body.appendChild(p);});
)JS";

std::string chromium_path() {
  const char* path = std::getenv("PATH");
  for (const char* name : {"chromium", "chromium-browser"}) {
    std::string p = find_in_path(name, path ? path : "/usr/bin:/bin");
    if (!p.empty()) return p;
  }
  return "";
}

// The cells of column col in the tbody of the table with this id.
std::vector<std::string> column(const std::string& dom, const std::string& id, int col) {
  std::vector<std::string> out;
  size_t start = dom.find("id=\"" + id + "\"");
  if (start == std::string::npos) return out;
  size_t body = dom.find("<tbody>", start), end = dom.find("</tbody>", start);
  std::string rows = dom.substr(body, end - body);
  std::regex tr("<tr[^>]*>(.*?)</tr>"), td("<td[^>]*>(.*?)</td>");
  for (auto r = std::sregex_iterator(rows.begin(), rows.end(), tr); r != std::sregex_iterator(); ++r) {
    std::string cells = (*r)[1];
    int k = 0;
    for (auto c = std::sregex_iterator(cells.begin(), cells.end(), td); c != std::sregex_iterator(); ++c, ++k)
      if (k == col) out.push_back((*c)[1]);
  }
  return out;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

// Every test here needs Chromium: without it the test is skipped, except on
// CI, where it is a fault (make test installs it: TEST_PACKAGES).
class BenchlogBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium = chromium_path();
    if (!chromium.empty()) return;
    if (std::getenv("CI")) FAIL() << "chromium not found in PATH, though the test packages name it";
    GTEST_SKIP() << "chromium not found in PATH: install Debian's chromium (make test-deps)";
  }
  std::string chromium;
};

TEST_F(BenchlogBrowser, ReportInHeadlessChromium) {
  Scratch s("benchlog-browser");
  std::string a = s.dir + "/A", b = s.dir + "/B";
  ASSERT_EQ(std::system(("mkdir " + a + " " + b + " && cp " + kFixtures + "/machineA/* " + a).c_str()), 0);
  const std::string hostile = "Intel(R) <script>alert(1)</script> & \"Core\" 'i7'";
  std::string strider = read_file(kFixtures + "/machineB/Strider.txt");
  size_t at = strider.find("Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
  ASSERT_NE(at, std::string::npos);
  strider.replace(at, 39, hostile);
  std::ofstream(b + "/Strider.txt") << strider;
  std::ofstream(a + "/run.json") << R"({"repeat": 3, "programs": ["whetstone64", "<img src=x onerror=alert(2)>"],
    "commit": "abc123", "start": "2026-12-22T17:49:00"})";

  std::string page = s.dir + "/report.html";
  std::ostringstream out, err;
  ASSERT_EQ(benchlog_main({"html", a, b, "-o", page}, out, err), 0) << err.str();
  std::string html = read_file(page);

  // The page with the probe right after its policy, which names it too.
  std::string probe_tag = std::string("<script>") + kProbe + "</script>";
  std::string probed = html;
  std::string policy = "script-src 'sha256-";
  size_t csp = probed.find(policy);
  ASSERT_NE(csp, std::string::npos);
  probed.insert(csp + policy.size() - 8, "'sha256-" + sha256_base64(kProbe) + "' ");
  probed.insert(probed.find("<meta name=\"referrer\""), probe_tag);
  std::ofstream(s.dir + "/probed.html") << probed;

  std::vector<std::string> args = {"timeout", "120", chromium, "--headless", "--disable-gpu", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update",
                                   "--disable-sync", "--user-data-dir=" + s.dir + "/profile",
                                   "--window-size=390,800", "--virtual-time-budget=5000",
                                   "--enable-logging=stderr", "--v=0", "--dump-dom",
                                   "file://" + s.dir + "/probed.html"};
  if (geteuid() == 0) args.insert(args.begin() + 4, "--no-sandbox");
  int status = run_to_files(args, s.dir + "/dom.html", s.dir + "/chromium.err");
  std::string dom = read_file(s.dir + "/dom.html"), log = read_file(s.dir + "/chromium.err");
  ASSERT_EQ(status, 0) << log;
  ASSERT_NE(dom.find("id=\"probe\""), std::string::npos) << "the page did not finish loading\n" << log;

  // The machine brands, the hostile one as text only.
  EXPECT_NE(dom.find("<span class=\"brand\">AMD EPYC</span>"), std::string::npos);
  EXPECT_NE(dom.find("Intel(R) &lt;script&gt;alert(1)&lt;/script&gt; &amp; \"Core\" 'i7'"), std::string::npos);
  EXPECT_EQ(count_of(dom, "<script"), 3u);  // the library, the page's and the probe
  EXPECT_EQ(count_of(dom, "<img"), 0u);
  EXPECT_NE(dom.find("&lt;img src=x onerror=alert(2)&gt;"), std::string::npos);

  // One inline SVG in each program's section.
  ParseResult r;
  read_path(a, r);
  read_path(b, r);
  auto latest = latest_blocks(r);
  ASSERT_EQ(latest.size(), 6u);
  for (const Block* blk : latest) {
    std::string name = blk->program + std::to_string(blk->build);
    size_t from = dom.find("<section class=\"program\" id=\"p-" + name + "\"");
    ASSERT_NE(from, std::string::npos) << name;
    std::string section = dom.substr(from, dom.find("</section>", from) - from);
    EXPECT_EQ(count_of(section, "<svg"), 1u) << name;
  }

  // strider64 (machine B's block): one row per figure, sorted by the click.
  const Block* strider64 = nullptr;
  for (const Block* blk : latest)
    if (blk->program == "strider" && blk->build == 64) strider64 = blk;
  ASSERT_NE(strider64, nullptr);
  // Its columns: test, threads, thread, size, value (no pass column: no figure has one).
  std::vector<std::string> before = column(html, "t-strider64", 4), after = column(dom, "t-strider64", 4);
  EXPECT_EQ(after.size(), strider64->figures.size());
  auto as_numbers = [](const std::vector<std::string>& v) {
    std::vector<double> d;
    for (auto& s : v) d.push_back(std::atof(s.c_str()));
    return d;
  };
  std::vector<double> was = as_numbers(before), now = as_numbers(after);
  EXPECT_FALSE(std::is_sorted(was.begin(), was.end()));
  EXPECT_TRUE(std::is_sorted(now.begin(), now.end()));
  std::sort(was.begin(), was.end());
  EXPECT_EQ(was, now);
  size_t table = dom.find("id=\"t-strider64\"");
  std::string head = dom.substr(table, dom.find("</thead>", table) - table);
  EXPECT_TRUE(std::regex_search(head, std::regex("<th[^>]*aria-sort=\"ascending\"[^>]*>value</th>"))) << head;

  // Nothing fetched: every URL in the DOM is data: or a fragment, no
  // resource was loaded, no error logged, and nothing wider than a phone.
  std::regex url("(?:src|href|action|srcset|poster)\\s*=\\s*[\"']([^\"']*)[\"']|url\\(([^)]*)\\)");
  for (auto m = std::sregex_iterator(dom.begin(), dom.end(), url); m != std::sregex_iterator(); ++m) {
    std::string u = (*m)[1].matched ? (*m)[1].str() : (*m)[2].str();
    EXPECT_TRUE(u.rfind("#", 0) == 0 || u.rfind("data:", 0) == 0) << u;
  }
  size_t p = dom.find("id=\"probe\">");
  std::string report = dom.substr(p, dom.find("</pre>", p) - p);
  EXPECT_NE(report.find("\"errors\":[]"), std::string::npos) << report;
  EXPECT_NE(report.find("\"resources\":[]"), std::string::npos) << report;
  std::smatch w;
  ASSERT_TRUE(std::regex_search(report, w, std::regex("scroll_width\":(\\d+),\"inner_width\":(\\d+)")));
  EXPECT_LE(std::stoi(w[1]), std::stoi(w[2])) << "the page is wider than the phone screen";
  // Chromium logs every console message at one level; the page logs none.
  for (const std::string& line : split_lines(log)) EXPECT_EQ(line.find(":CONSOLE"), std::string::npos) << line;
}

namespace {

// After load: the verdict's text, every ratio cell's text and colour with
// the colours of the page's text and of its up and down marks, the widths,
// the smallest rendered size of any chart or plot text on screen, and the
// legend of the first comparison chart after a mouse move over its middle.
const char kCompareProbe[] = R"JS(
window.addEventListener('load',function(){
var o={},st=function(e){return getComputedStyle(e);};
var v=document.getElementById('verdict');o.verdict=v?v.innerText:'';
o.fg=st(document.body).color;
['up','down','muted'].forEach(function(c){var t=document.createElement('span');t.className=c;document.body.appendChild(t);o[c]=st(t).color;});
o.cells=[].map.call(document.querySelectorAll('td.r'),function(td){return [td.firstChild.textContent,st(td).color,td.parentNode.querySelector('td.med').textContent];});
o.ratio_shown=[].filter.call(document.querySelectorAll('td.r'),function(td){return td.getBoundingClientRect().width>0;}).length;
o.median_shown=[].filter.call(document.querySelectorAll('td.med'),function(td){return td.getBoundingClientRect().width>0;}).length;
o.scroll_width=document.documentElement.scrollWidth;o.inner_width=document.documentElement.clientWidth;
var small=1e9,n=0;
[].forEach.call(document.querySelectorAll('.dygraph-axis-label'),function(e){if(!e.getBoundingClientRect().width)return;n++;small=Math.min(small,parseFloat(st(e).fontSize));});
[].forEach.call(document.querySelectorAll('svg'),function(s){var r=s.getBoundingClientRect();if(!r.width||!s.viewBox.baseVal||!s.viewBox.baseVal.width)return;
var k=r.width/s.viewBox.baseVal.width;[].forEach.call(s.querySelectorAll('text'),function(t){n++;small=Math.min(small,parseFloat(st(t).fontSize)*k);});});
o.smallest_font=small;o.texts=n;
var box=document.querySelector('#compare div.chart[data-chart]');
if(box){var cs=box.querySelectorAll('canvas'),c=cs[cs.length-1],r=c.getBoundingClientRect();
c.dispatchEvent(new MouseEvent('mousemove',{bubbles:true,clientX:r.left+r.width/2,clientY:r.top+r.height/2,view:window}));
o.legend=box.querySelector('.chart-legend').textContent;o.chart=box.getAttribute('data-chart');}
parent.postMessage(JSON.stringify(o),'*');});
)JS";

// Headless Chromium lays a page out no narrower than 500 pixels: the page
// is loaded into a frame of the phone's width, and the probe in it posts
// what it saw to this wrapper, which writes it into its own document.
const char kPhoneFrame[] = R"HTML(<!DOCTYPE html><html><body style="margin:0">
<iframe src="probed.html" style="width:WIDTHpx;height:800px;border:0"></iframe>
<script>window.addEventListener('message',function(e){var p=document.createElement('pre');p.id='probe';
p.textContent=e.data;document.body.appendChild(p);});</script></body></html>
)HTML";

// The page with the probe script named in its policy, loaded by chromium at
// width pixels; the DOM after the scripts ran, or "" (with the log) on
// failure.
std::string probe_dom(const std::string& chromium, const Scratch& s, const std::string& html, const char* probe,
                      int width, std::string& log) {
  std::string probed = html, policy = "script-src ";
  size_t csp = probed.find(policy);
  if (csp == std::string::npos) return "";
  probed.insert(csp + policy.size(), "'sha256-" + sha256_base64(probe) + "' ");
  probed.insert(probed.find("<meta name=\"referrer\""), std::string("<script>") + probe + "</script>");
  std::ofstream(s.dir + "/probed.html") << probed;
  std::string frame = kPhoneFrame;
  frame.replace(frame.find("WIDTH"), 5, std::to_string(width));
  std::ofstream(s.dir + "/phone.html") << frame;
  std::vector<std::string> args = {"timeout", "120", chromium, "--headless", "--disable-gpu", "--disable-quic",
                                   "--no-first-run", "--disable-background-networking", "--disable-component-update",
                                   "--disable-sync", "--user-data-dir=" + s.dir + "/profile",
                                   "--window-size=800,900", "--hide-scrollbars", "--virtual-time-budget=5000", "--enable-logging=stderr", "--v=0",
                                   "--dump-dom", "file://" + s.dir + "/phone.html"};
  if (geteuid() == 0) args.insert(args.begin() + 4, "--no-sandbox");
  int status = run_to_files(args, s.dir + "/dom.html", s.dir + "/chromium.err");
  log = read_file(s.dir + "/chromium.err");
  return status == 0 ? read_file(s.dir + "/dom.html") : "";
}

std::string unescaped(std::string t) {
  for (auto [from, to] : {std::pair<std::string, std::string>{"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"},
                          {"&gt;", ">"}, {"&amp;", "&"}})
    for (size_t p = t.find(from); p != std::string::npos; p = t.find(from, p + to.size())) t.replace(p, from.size(), to);
  return t;
}

}  // namespace

// Three machines, the third every figure 30 % slower, five runs each: the
// report at phone width as a person reads it.
TEST_F(BenchlogBrowser, ComparisonReadOnAPhone) {
  Scratch s("benchlog-browser");
  std::string make = kFixtures + "/../../../tools/make-compare-inputs.sh";
  ASSERT_EQ(std::system(("sh '" + make + "' '" + kFixtures + "/machineA' '" + s.dir + "' 3 5 3 >/dev/null").c_str()), 0);
  std::ostringstream out, err;
  ASSERT_EQ(benchlog_main({"html", s.dir + "/node0001", s.dir + "/node0002", s.dir + "/node0003", "-o",
                           s.dir + "/report.html"},
                          out, err),
            0)
      << err.str();
  std::string log, dom = probe_dom(chromium, s, read_file(s.dir + "/report.html"), kCompareProbe, 390, log);
  ASSERT_NE(dom.find("id=\"probe\""), std::string::npos) << "the page did not finish loading\n" << log;
  size_t at = dom.find("id=\"probe\">") + 11;
  nlohmann::json o = nlohmann::json::parse(unescaped(dom.substr(at, dom.find("</pre>", at) - at)));

  // The verdict first, in words, naming the slow machine and the same one.
  std::string verdict = o["verdict"];
  EXPECT_NE(verdict.find("node0003 is 30 % slower than node0001 on "), std::string::npos) << verdict;
  EXPECT_NE(verdict.find("figures significant, p ≤ 0.01)"), std::string::npos) << verdict;
  // Its wording follows the counts the bars print: a few figures
  // significant alone, no more than chance gives, not "no difference".
  EXPECT_NE(verdict.find("node0002 shows no difference from node0001 beyond chance ("), std::string::npos) << verdict;
  EXPECT_NE(verdict.find(" figures significant at p ≤ 0.05, no more than chance gives)"), std::string::npos) << verdict;
  std::string page = read_file(s.dir + "/report.html");
  EXPECT_LT(page.find("id=\"verdict\""), page.find("id=\"compare\""));
  EXPECT_LT(page.find("id=\"compare\""), page.find("class=\"program\""));

  // Colour only where significant: slower red, a ~ in the text colour (or
  // grey), never green or red.
  ASSERT_NE(o["up"], o["down"]);
  size_t coloured = 0, plain = 0;
  for (const auto& cell : o["cells"]) {
    std::string text = cell[0], colour = cell[1];
    bool time = cell[2] == "ms";  // fewer milliseconds is faster
    bool tilde = text.find('~') != std::string::npos;
    if (tilde) {
      ++plain;
      EXPECT_TRUE(colour == o["fg"] || colour == o["muted"]) << text << " " << colour;
    } else {
      ++coloured;
      EXPECT_EQ(colour, (std::atof(text.c_str()) < 1) != time ? o["down"] : o["up"]) << text;
    }
  }
  EXPECT_GT(coloured, 100u);
  EXPECT_GT(plain, 100u);

  // 390 px: nothing wider than the screen, no chart or plot text under 11 px.
  EXPECT_EQ(o["inner_width"], 390);
  EXPECT_EQ(o["scroll_width"], o["inner_width"]);
  // On a phone the comparison shows its ratios, not the medians.
  EXPECT_GT(o["ratio_shown"].get<int>(), 100);
  EXPECT_EQ(o["median_shown"], 0);
  EXPECT_GT(o["texts"].get<int>(), 20);
  EXPECT_GE(o["smallest_font"].get<double>(), 11.0);

  // A hover writes every machine's value at the nearest size into the
  // legend: the chart's own medians.
  std::string legend = o["legend"];
  nlohmann::json chart = nlohmann::json::parse(o["chart"].get<std::string>());
  bool matched = false;
  for (const auto& row : chart["rows"]) {
    int64_t z = row[0];
    std::string size = z % 1048576 == 0 ? std::to_string(z / 1048576) + " MB" : std::to_string(z / 1024) + " KB";
    if (legend.rfind(size + ":", 0) != 0) continue;
    matched = true;
    for (size_t c = 1; c < row.size(); ++c) {
      std::string digits = std::to_string(std::llround(row[c].get<double>()));
      for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
      EXPECT_NE(legend.find(chart["labels"][c].get<std::string>() + " " + digits + " MB/s"), std::string::npos)
          << legend;
    }
  }
  EXPECT_TRUE(matched) << legend;
  for (const std::string& line : split_lines(log)) EXPECT_EQ(line.find(":CONSOLE"), std::string::npos) << line;
}

// Printed (chromium --print-to-pdf): a full suite run of the development
// machine (every program, 64- and 32-bit) prints in at most 20 pages, the
// per-thread rows left out (with them it took 129).
TEST_F(BenchlogBrowser, RealRunPrintsInTwentyPages) {
  Scratch s("benchlog-print");
  const std::string run = s.dir + "/run";
  ASSERT_EQ(mkdir(run.c_str(), 0755), 0);
  std::ofstream(run + "/Whets.txt") << read_file(kFixtures + "/machineA/Whets.txt") + read_file(kFixtures + "/whets32.txt");
  std::ofstream(run + "/Hoplog.txt") << read_file(kFixtures + "/machineA/Hoplog.txt") + read_file(kFixtures + "/hoplog32.txt");
  std::ofstream(run + "/Strider.txt") << read_file(kFixtures + "/strider64_full.txt") +
                                             read_file(kFixtures + "/machineA/Strider.txt");
  std::ofstream(run + "/DUZIdid.txt") << read_file(kFixtures + "/machineA/DUZIdid.txt");
  std::ostringstream out, err;
  ASSERT_EQ(benchlog_main({"html", run, "-o", s.dir + "/report.html"}, out, err), 0) << err.str();
  std::vector<std::string> args = {"timeout", "120", chromium, "--headless", "--disable-gpu", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update",
                                   "--disable-sync", "--user-data-dir=" + s.dir + "/profile",
                                   "--no-pdf-header-footer", "--virtual-time-budget=5000",
                                   "--print-to-pdf=" + s.dir + "/report.pdf", "file://" + s.dir + "/report.html"};
  if (geteuid() == 0) args.insert(args.begin() + 4, "--no-sandbox");
  int status = run_to_files(args, s.dir + "/chromium.out", s.dir + "/chromium.err");
  ASSERT_EQ(status, 0) << read_file(s.dir + "/chromium.err");
  const std::string pdf = read_file(s.dir + "/report.pdf");
  std::regex page("/Type\\s*/Page[^s]");
  const auto pages = std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator());
  EXPECT_GE(pages, 8);  // a section per program at least
  EXPECT_LE(pages, 20);
  // poppler's count of the same file, where it is installed (the test packages name it).
  const char* path = std::getenv("PATH");
  if (std::string pdfinfo = find_in_path("pdfinfo", path ? path : "/usr/bin:/bin"); !pdfinfo.empty()) {
    ASSERT_EQ(run_to_files({pdfinfo, s.dir + "/report.pdf"}, s.dir + "/pdfinfo.out", s.dir + "/pdfinfo.err"), 0);
    std::smatch m;
    const std::string info = read_file(s.dir + "/pdfinfo.out");
    ASSERT_TRUE(std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) << info;
    EXPECT_EQ(std::stol(m[1]), pages);
  } else if (std::getenv("CI")) {
    FAIL() << "pdfinfo not found in PATH, though the test packages name poppler-utils";
  }
}
