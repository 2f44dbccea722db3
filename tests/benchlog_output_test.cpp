// benchlog writers: JSON and CSV text, compare ratios and geometric means,
// plots through gnuplot, and the command line's exit statuses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

#include "benchlog/benchlog.h"
#include "benchlog/compare.h"
#include "benchlog/escape.h"
#include "benchlog/outfile.h"
#include "tests/planted_history.h"
#include "tests/test_files.h"

using namespace benchlog;

namespace {

const std::string kFixtures = BENCHLOG_FIXTURES;

// The parser is told the name in place of the full path, so the expected output does not depend on
// where the fixtures folder lies.
ParseResult parse_fixture(const std::string& rel, const std::string& name) {
  ParseResult r;
  parse_text(name, read_file(kFixtures + "/" + rel), r);
  return r;
}

// mkdtemp overwrites the six X characters in place, which is why the template is a local array and
// not a string literal. Returns "" if the folder cannot be made. Nothing removes the folder by
// itself, so each test that calls this deletes it at its end.
std::string temp_dir() {
  char tmpl[] = "/tmp/benchlog_outXXXXXX";
  return mkdtemp(tmpl) ? tmpl : "";
}

// Minimal XML well-formedness check: declaration, comments, DOCTYPE, CDATA,
// start/end/empty tags with quoted attributes, properly nested.  Returns ""
// when well formed, else what is wrong.
std::string xml_problem(const std::string& x) {
  // A stack of the elements opened and not yet closed, the innermost last. When it is empty the
  // scan is outside the root element, where only white space, comments and declarations may stand.
  std::vector<std::string> open;
  size_t i = 0;
  bool root_seen = false;
  while (i < x.size()) {
    if (x[i] != '<') {
      if (x[i] == '&') {
        // An ampersand needs a semicolon at most 10 characters on. In "&amp;" the distance is 4.
        // The name between them is not looked at.
        size_t semi = x.find(';', i);
        if (semi == std::string::npos || semi - i > 10) return "bad entity at " + std::to_string(i);
      } else if (open.empty() && !isspace(static_cast<unsigned char>(x[i]))) {
        return "text outside the root element at " + std::to_string(i);
      }
      ++i;
      continue;
    }
    // Moves i just past the next end marker and returns true, or leaves i where it is and returns
    // false if the marker does not come.
    auto skip_to = [&](const char* end) {
      size_t e = x.find(end, i);
      if (e == std::string::npos) return false;
      i = e + std::strlen(end);
      return true;
    };
    // Comments and CDATA also begin with "<!", so both must be tested ahead of the DOCTYPE branch,
    // which would otherwise take them.
    if (x.compare(i, 4, "<!--") == 0) {
      if (!skip_to("-->")) return "unclosed comment";
    } else if (x.compare(i, 9, "<![CDATA[") == 0) {
      if (!skip_to("]]>")) return "unclosed CDATA";
    } else if (x.compare(i, 2, "<?") == 0) {
      if (!skip_to("?>")) return "unclosed declaration";
    } else if (x.compare(i, 2, "<!") == 0) {
      // DOCTYPE, possibly with an internal subset in brackets.
      int depth = 0;
      // A '>' inside the brackets belongs to a declaration of the internal subset. In <!DOCTYPE
      // svg [<!ENTITY a "b">]> the first '>' comes at depth 1 and is passed over; the second, at
      // depth 0, ends the DOCTYPE.
      for (++i; i < x.size(); ++i) {
        if (x[i] == '[') ++depth;
        if (x[i] == ']') --depth;
        if (x[i] == '>' && depth == 0) break;
      }
      // The loop stops on the closing '>' or at the end of the text. The test uses that position,
      // and the increment then steps past the '>'.
      if (i++ >= x.size()) return "unclosed DOCTYPE";
    } else {
      // If '<' is the last character, x[i + 1] reads the terminating null that std::string
      // provides at its size, and the missing name is reported below.
      bool closing = x[i + 1] == '/';
      size_t p = i + (closing ? 2 : 1);
      size_t name_start = p;
      while (p < x.size() && (isalnum(static_cast<unsigned char>(x[p])) || strchr(":_-.", x[p]))) ++p;
      std::string name = x.substr(name_start, p - name_start);
      if (name.empty()) return "tag without a name at " + std::to_string(i);
      bool empty_tag = false;
      // Walks the attributes up to the '>' that ends the tag. Quoted values are jumped over whole,
      // so a '>' or a "/>" inside one does not end the tag.
      while (p < x.size() && x[p] != '>') {
        if (x[p] == '"' || x[p] == '\'') {
          // The value ends at the same kind of quote that opened it; the other kind may stand
          // inside.
          size_t q = x.find(x[p], p + 1);
          if (q == std::string::npos) return "unclosed attribute value";
          std::string val = x.substr(p + 1, q - p - 1);
          if (val.find('<') != std::string::npos) return "'<' in an attribute value";
          p = q + 1;
          continue;
        }
        if (x[p] == '/' && p + 1 < x.size() && x[p + 1] == '>') empty_tag = true;
        ++p;
      }
      if (p >= x.size()) return "unclosed tag " + name;
      if (closing) {
        // Proper nesting means that an end tag names the element opened last. For <a><b></a> the
        // stack ends in b, so </a> is reported.
        if (open.empty() || open.back() != name) return "</" + name + "> does not close the open element";
        open.pop_back();
      } else if (!empty_tag) {
        // An empty stack after a root has been seen means that the root is already closed, so
        // another start tag would be a second root.
        if (open.empty() && root_seen) return "second root element " + name;
        root_seen = true;
        open.push_back(name);
      }
      i = p + 1;
    }
  }
  // Elements still on the stack at the end of the text had no end tag; the innermost one is named.
  if (!open.empty()) return "unclosed element " + open.back();
  return root_seen ? "" : "no root element";
}

}  // namespace

TEST(BenchlogOutput, JsonAndCsvOfOneFixture) {
  ParseResult r = parse_fixture("strider_small.txt", "strider_small.txt");
  std::ostringstream json, csv;
  write_json(r, json);
  write_csv(r, csv);
  // The texts must match the stored files byte for byte, so a change of spacing, field order or
  // number format in a writer needs new fixture files.
  EXPECT_EQ(json.str(), read_file(kFixtures + "/strider_small.json"));
  EXPECT_EQ(csv.str(), read_file(kFixtures + "/strider_small.csv"));
  // Every block form gives a document that parses back with every figure.
  ParseResult all;
  read_path(kFixtures + "/machineA", all);
  std::ostringstream doc;
  write_json(all, doc);
  auto j = nlohmann::json::parse(doc.str());
  // Figures are counted over all blocks, once in the parsed document and once in the blocks
  // themselves, so a figure lost by any form of block shows up as a difference.
  size_t figures = 0;
  for (auto& b : j["blocks"]) figures += b["figures"].size();
  size_t expected = 0;
  for (auto& b : all.blocks) expected += b.figures.size();
  EXPECT_EQ(figures, expected);
  EXPECT_EQ(j["blocks"][2]["options"]["diagnostics"], true);
}

// A field is put in quotes for a comma, a quote, a line end or a leading space, and a quote inside
// it is doubled: say "hi" becomes "say ""hi""". Plain text and the empty field stay bare.
TEST(BenchlogOutput, CsvQuoting) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Serial RD", "Serial RD"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {" lead", "\" lead\""},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(csv_field(c.in), c.out);
}

TEST(BenchlogOutput, EscapingForEachTarget) {
  struct Case {
    std::string in, gnuplot, html, terminal;
  } cases[] = {
      {"it's", "'it''s'", "it&#39;s", "it's"},
      {"`touch x` $(y) @m \\", "'?touch x? $(y) @m \\'", "`touch x` $(y) @m \\", "`touch x` $(y) @m \\"},
      {"a\nb\r\"c\"", "'a?b?\"c\"'", "a\nb\xEF\xBF\xBD&quot;c&quot;", "a?b?\"c\""},
      {"<b>&amp;</b>", "'<b>&amp;</b>'", "&lt;b&gt;&amp;amp;&lt;/b&gt;", "<b>&amp;</b>"},
      {"caf\xC3\xA9 \xFF\xC3(", "'caf?? ??" "('", "caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD(", "caf\xC3\xA9 ??" "("},
      {"\x1B[31mred\xC2\x9B" "2J", "'?[31mred??2J'", "\xEF\xBF\xBD[31mred\xC2\x9B" "2J", "?[31mred?2J"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(gp_quote(c.in), c.gnuplot) << c.in;
    EXPECT_EQ(html_escape(c.in), c.html) << c.in;
    EXPECT_EQ(terminal_text(c.in), c.terminal) << c.in;
  }
  // In a gnuplot comment a line end would let the rest of the text begin a new command, so it
  // becomes a question mark, as do the backslash, the quotes, the backquotes and the at sign.
  EXPECT_EQ(gp_comment("a\nb\\ `c` 'd' @e"), "a?b? ?c? ?d? ?e");
}

TEST(BenchlogCompare, RatiosGeometricMeansAndOneSidedFigures) {
  ParseResult a, b;
  read_path(kFixtures + "/machineA", a);
  read_path(kFixtures + "/machineB", b);
  std::ostringstream csv;
  write_compare(a, b, "A", "B", CompareOptions{true}, csv);
  // Per row: the first eleven fields (kind, figure, a, b) to the ratio.
  std::map<std::string, std::string> rows;
  std::istringstream in(csv.str());
  std::string line;
  int only_a = 0, only_b = 0;
  std::getline(in, line);
  EXPECT_EQ(line, "row,program,build,test,unit,threads,thread,size_bytes,pass,a,b,ratio,n_a,n_b,spread_a,spread_b,p,"
                  "significant\r");
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    only_a += line.rfind("only_a,", 0) == 0;
    only_b += line.rfind("only_b,", 0) == 0;
    size_t cut = 0;
    for (int i = 0; i < 11; ++i) cut = line.find(',', cut) + 1;
    size_t end = line.find(',', cut);
    if (line.rfind("machine,", 0) != 0) {
      EXPECT_EQ(std::count(line.begin(), line.end(), ','), 17) << line;
    }
    rows[line.substr(0, cut - 1)] = line.substr(cut, end - cut);
  }
  // B's ReadAll at 6 KB with one thread is 3 times A's, every other MB/s figure twice.
  EXPECT_EQ(rows["figure,strider,64,ReadAll,MB/s,1,0,6144,,36293,108879"], "3.000");
  EXPECT_EQ(rows["figure,strider,64,Inc8wds,MB/s,2,0,24576,,60505,121010"], "2.000");
  EXPECT_EQ(rows["figure,strider,64,Inc32wds,ms,2,2,24576,,2,2"], "1.000");
  EXPECT_EQ(rows["figure,strider,64,Inc32wds,ms,2,1,6144,,0,0"], "-");  // no ratio of a 0
  // Geometric mean over the 28 whole-set rates of strider64: one 3, the rest 2.
  char expect[32];
  std::snprintf(expect, sizeof expect, "%.4f", 2 * std::pow(1.5, 1.0 / 28));
  EXPECT_EQ(rows["geomean,strider,64,,,,,,,,"], expect);
  EXPECT_EQ(rows["geomean_significant,strider,64,,,,,,,,"], "");  // one run a side
  // A's machine is the one most of its blocks ran on (not the emulated processor).
  EXPECT_EQ(rows["machine,,,brand,,,,,,AMD EPYC,Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"], "");
  // The 96 KB size only B measured: 7 modes in 2 sets, and its milliseconds.
  EXPECT_EQ(only_b, 2 * 7 + 2 * 7);
  EXPECT_GT(only_a, 0);  // whetstone, hopscan, addspeed and strider32 are A's alone
  EXPECT_EQ(rows["only_b,strider,64,Inc32wds,MB/s,2,0,98304,,,32956"], "");

  std::ostringstream text;
  write_compare(a, b, "dirA", "dirB", CompareOptions{}, text);
  const std::string t = text.str();
  EXPECT_NE(t.find("  brand                  AMD EPYC"), std::string::npos);
  EXPECT_NE(t.find("Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"), std::string::npos);
  EXPECT_NE(t.find("note: A holds blocks from 3 different machines"), std::string::npos);
  EXPECT_NE(t.find("  strider64   2.029 over 28 figures; not tested (fewer than 3 runs a side)\n"), std::string::npos)
      << t.substr(t.find("Geometric"), 600);
  EXPECT_NE(t.find("Only in B (28)"), std::string::npos);
}

TEST(BenchlogPlot, OneSvgPerProgramWithNamedCurves) {
  ParseResult r;
  read_path(kFixtures + "/machineA", r);
  std::string dir = temp_dir();
  PlotOptions opt;
  opt.out_dir = dir + "/plots";
  opt.caches = {32768, 262144};
  std::ostringstream err;
  bool ok = false;
  std::vector<std::string> svgs = write_plots(r, opt, err, ok);
  EXPECT_TRUE(ok) << err.str();
  EXPECT_EQ(err.str(), "");
  struct Expect {
    const char* name;
    std::vector<std::string> curves;
  } expect[] = {
      {"whetstone64", {"MWIPS", "ideal (linear from 1 thread)"}},
      {"hopscan64", {"1 thread", "8 threads", "Serial RD", "Random RW", "L1 32 KB"}},
      {"strider64", {"1 thread", "2 threads", "ReadAll", "128bSSE2"}},
      {"strider32", {"2 threads", "Inc32wds"}},
      {"addspeed64", {"SSE rate of each thread", "separate rate 16603 MFLOPS", "d7"}},
      {"addspeed32", {"Float rate of each thread", "Integer rate of each thread"}},
  };
  ASSERT_EQ(svgs.size(), std::size(expect));
  for (size_t i = 0; i < svgs.size(); ++i) {
    std::string base = opt.out_dir + "/" + expect[i].name;
    EXPECT_EQ(svgs[i], base + ".svg");
    std::string svg = read_file(base + ".svg");
    EXPECT_EQ(xml_problem(svg), "") << base;
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    for (auto& c : expect[i].curves) EXPECT_NE(svg.find(c), std::string::npos) << base << ": " << c;
    // The script and data stay beside the SVG.
    EXPECT_NE(read_file(base + ".gp").find("set output '" + std::string(expect[i].name) + ".svg'"),
              std::string::npos);
    // The largest size has its labelled tick.
    const std::string gp = read_file(base + ".gp");
    for (size_t at = gp.find("set xtics ("); at != std::string::npos; at = gp.find("set xtics (", at + 1)) {
      const size_t end = gp.find(") rotate", at);
      const size_t close = gp.rfind("' ", end), open = gp.rfind('\'', close - 1);
      EXPECT_GT(close, open + 1) << base << ": " << gp.substr(at, end - at);
    }
    EXPECT_FALSE(read_file(base + ".dat").empty());
  }
  // Nothing else is left there (no temporary files).
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(opt.out_dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 3 * std::size(expect));
  // Title: brand, MHz and date of the run.
  EXPECT_NE(read_file(opt.out_dir + "/hopscan64.svg").find("hopscan64: AMD EPYC, 2445 MHz, 2026-12-22 18:22:22"),
            std::string::npos);
  // Cache sizes off the axis (strider's sizes end at 24 KB) are not marked.
  EXPECT_EQ(read_file(opt.out_dir + "/strider64.gp").find("L2 256 KB"), std::string::npos);
  EXPECT_NE(read_file(opt.out_dir + "/strider64.gp").find("L1 32 KB"), std::string::npos);

  // Without gnuplot: a clear message, the scripts and data still written.
  PlotOptions none = opt;
  none.out_dir = dir + "/nognuplot";
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", dir.c_str(), 1);
  std::ostringstream err2;
  EXPECT_TRUE(write_plots(r, none, err2, ok).empty());
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_FALSE(ok);
  EXPECT_NE(err2.str().find("gnuplot not found in PATH: install Debian's gnuplot-nox"), std::string::npos);
  EXPECT_FALSE(read_file(none.out_dir + "/whetstone64.gp").empty());
  EXPECT_EQ(find_in_path("gnuplot", dir), "");
  std::string cmd = "rm -rf " + dir;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST(BenchlogPlot, PlotsTheMostCompleteRunOfEachProgram) {
  // Two strider64 blocks, the first read first; which one is plotted.
  struct Run {
    Status status;
    size_t figures;
    const char* start;
  };
  // The order of choice is a complete run over any other, then the larger number of figures, then
  // the later start. In the fourth case neither run is complete, so 9 figures beat 8 although that
  // run started earlier.
  struct Case {
    Run first, second;
    int chosen;  // 0 or 1
  } cases[] = {
      {{Status::complete, 300, "2026-12-22T10:00:00"}, {Status::complete, 8, "2026-12-22T12:00:00"}, 0},  // short repeat later
      {{Status::complete, 8, "2026-12-22T10:00:00"}, {Status::complete, 300, "2026-12-22T12:00:00"}, 1},
      {{Status::complete, 8, "2026-12-22T10:00:00"}, {Status::cut, 300, "2026-12-22T12:00:00"}, 0},  // complete first
      {{Status::cancelled, 8, "2026-12-22T10:00:00"}, {Status::cut, 9, "2026-12-22T09:00:00"}, 1},
      {{Status::complete, 8, "2026-12-22T10:00:00"}, {Status::complete, 8, "2026-12-22T12:00:00"}, 1},  // then the latest
  };
  for (const Case& c : cases) {
    ParseResult r;
    for (const Run& run : {c.first, c.second}) {
      Block b;
      b.program = "strider";
      b.build = 64;
      b.status = run.status;
      b.start = run.start;
      // The figures are left blank, because their number is what the choice depends on here.
      b.figures.resize(run.figures);
      r.blocks.push_back(b);
    }
    std::vector<const Block*> plotted = plotted_blocks(r);
    ASSERT_EQ(plotted.size(), 1u);
    // plotted_blocks returns pointers into r.blocks, so the comparison is by address. They hold
    // only while r lives and its vector is not changed.
    EXPECT_EQ(plotted[0], &r.blocks[c.chosen]) << c.first.figures << " then " << c.second.figures;
    LatestBlocks kept;  // the same choice made as the blocks come
    // The loop variable is a copy that can be moved from, which leaves r.blocks whole for the
    // check below.
    for (Block b : r.blocks) keep_most_complete(kept, std::move(b));
    ASSERT_EQ(kept.kept.blocks.size(), 1u);
    // These are separate copies, so addresses cannot be compared. The start time identifies the
    // block, since the two runs of each case start at different times.
    EXPECT_EQ(kept.kept.blocks[0].start, r.blocks[c.chosen].start);
  }
}

TEST(BenchlogPlot, HostileBrandsAndDirectoryNamesNeverRun) {
  // Each text goes in as the processor brand of a Whetstone block and as the
  // name of the folder that holds it; a text that ran would make a file
  // named sentinel (in the plot folder, gnuplot's working directory) or at
  // the absolute path in the brand.
  Scratch scratch("benchlog-hostile");
  const std::string sent = scratch.path("sentinel");
  // The command makes one file in whatever folder it runs in and one at a fixed absolute path, so
  // it leaves a trace wherever it is executed.
  const std::string run = "touch sentinel; touch " + sent;
  // The texts cover backquotes, $( ), closing either kind of quote, a macro sign, a trailing
  // backslash, control characters, a very long name, bytes that are not UTF-8, and the ends of XML
  // sections.
  const std::string texts[] = {
      "`" + run + "`",
      "$(" + run + ")",
      "x\"; system(\"" + run + "\"); print \"",
      "x'; system('" + run + "'); print '",
      "x' . system('" + run + "') . '",
      "@run `" + run + "`",
      "x\\",
      "a\rb\tc `" + run + "`",
      std::string(5000, 'A') + "`" + run + "`",
      "\xff\xfe\x80 `" + run + "` \xc3\x28",
      "]]> <script>&amp;</svg> <!--",
  };
  const std::string whets = read_file(kFixtures + "/machineA/Whets.txt");
  const std::string brand = "  AMD EPYC Measured";
  // The replacement in the loop relies on this: string::replace throws when it is given npos.
  ASSERT_NE(whets.find(brand), std::string::npos);
  int k = 0;
  for (const std::string& t : texts) {
    std::string text = whets;
    text.replace(text.find(brand), brand.size(), "  " + t + " Measured");
    // Folder names take a line end too (not a slash).
    std::string name = t.size() > 200 ? t.substr(t.size() - 100) : t;
    // A slash would split the name into several folders. The longest text is cut to its last 100
    // characters, because a file system limits the length of one name.
    std::replace(name.begin(), name.end(), '/', '_');
    // The counter keeps the folders apart, and the line end puts a break in each name, also for
    // texts that have none.
    std::string dir = scratch.path(std::to_string(k++) + "\n" + name);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
    std::ofstream(dir + "/Whets.txt") << text;
    std::ostringstream out, err;
    EXPECT_EQ(benchlog_main({"report", dir}, out, err), 0) << t << "\n" << err.str();
    std::ostringstream out2, err2;
    // The plot command takes the file and an output folder, so the same brand and path go through
    // a second way in besides report.
    EXPECT_EQ(benchlog_main({"plot", dir + "/Whets.txt", "-o", dir + "/again"}, out2, err2), 0) << err2.str();
    for (const char* svg : {"/plots/whetstone64.svg", "/again/whetstone64.svg"}) {
      // Both plots must exist and be well formed with the brand in their title, so the text has to
      // be escaped and not just left out with the plot.
      std::string x = read_file(dir + svg);
      EXPECT_EQ(xml_problem(x), "") << t << svg;
      EXPECT_NE(x.find("whetstone64: "), std::string::npos) << t;
    }
    EXPECT_FALSE(std::filesystem::exists(sent)) << t;
    // The relative file would land in the working directory of whatever ran it, so the whole
    // scratch tree is searched, not one folder.
    for (auto& e : std::filesystem::recursive_directory_iterator(scratch.dir))
      EXPECT_NE(e.path().filename(), "sentinel") << t << ": " << e.path();
  }
}

TEST(BenchlogCli, CommandsAndExitStatuses) {
  std::string dir = temp_dir();
  // The length of 11 is given because the literal holds null bytes, where a plain C string would
  // end.
  std::ofstream(dir + "/garbage.bin") << std::string("\x89PNG\r\n\x1a\n\0\0\0", 11);
  std::string a = kFixtures + "/machineA";
  // Status 0 means success, 1 that an input or output failed, and 2 a usage error. With status 1
  // the readable inputs are still written out: the CSV holds machineA's rows although garbage.bin
  // was refused. The size 17179869185G is 2^64 + 2^30 bytes, too big for 64 bits; arithmetic that
  // wrapped would take it for 1 GB.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_has;  // in standard output
    std::string err_has;  // in standard error ("" : nothing there)
  } cases[] = {
      {{"json", a}, 0, "\"program\": \"addspeed\"", ""},
      {{"csv", kFixtures + "/strider_small.txt"}, 0, "strider,64,2026-12-22T18:24:19,ReadAll,2,0,6144,,10234,MB/s", ""},
      {{"summary", a}, 0, "  whetstone64 MWIPS 7464 with 1 thread, 55915 with 8 threads\n", ""},
      {{"csv", a, dir + "/garbage.bin"}, 1, "Hoplog.txt", dir + "/garbage.bin:1: expected a results block"},
      {{"json", dir + "/missing"}, 1, "\"blocks\": []", dir + "/missing: cannot open"},
      {{"compare", a, kFixtures + "/machineB", "--csv"}, 0, "geomean,strider,64,", ""},
      {{"compare", a}, 2, "", "compare takes two paths"},
      {{"compare", a, kFixtures + "/machineB", a, "--outlier", "20"}, 0, "Inputs\n     1  ", ""},
      {{"compare", a, a, "--alpha", "0.01"}, 0, "~ where p > 0.010", ""},
      {{"compare", a, a, "--alpha", "1.5"}, 2, "", "--alpha needs a number between 0 and 1, not '1.5'"},
      {{"compare", a, a, "--outlier"}, 2, "", "--outlier needs a number"},
      {{"report", a, a}, 2, "", "report takes one directory"},
      {{"plot", a}, 2, "", "plot needs -o DIR"},
      {{"plot", a, "-o", dir + "/p", "--caches", "32K,huge"}, 2, "", "cannot read the cache size 'huge'"},
      {{"plot", a, "-o", dir + "/p", "--caches", "17179869185G"}, 2, "", "cannot read the cache size '17179869185G'"},
      {{"report", ""}, 2, "", "report needs a directory"},
      {{"report", dir + "/missing"}, 1, "", dir + "/missing: no such directory"},
      {{"summary", a, "/dev/null"}, 1, "whetstone64", "/dev/null: not a regular file"},
      {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
      {{"json", "--pretty"}, 2, "", "unknown option --pretty"},
      {{}, 2, "", "usage: benchlog json"},
      {{"--help"}, 0, "usage: benchlog json", ""},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    int status = benchlog_main(c.args, out, err);
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(status, c.status) << what << "\n" << err.str();
    // An empty out_has is found at position 0 in any text, so those cases make no demand on
    // standard output.
    EXPECT_NE(out.str().find(c.out_has), std::string::npos) << what << "\n" << out.str().substr(0, 300);
    // For standard error an empty string is strict: not one byte may be written there.
    if (c.err_has.empty())
      EXPECT_EQ(err.str(), "") << what;
    else
      EXPECT_NE(err.str().find(c.err_has), std::string::npos) << what << "\n" << err.str();
  }

  // A failed write on standard output: a message and status 1.
  {
    // On Linux, opening /dev/full succeeds and each write to it fails with "No space left on
    // device", so the error appears only once the output is really written.
    FdStream full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    std::ostringstream err;
    EXPECT_EQ(benchlog_main({"json", a}, full.stream(), err), 1);
    EXPECT_EQ(err.str(), "benchlog: cannot write standard output: No space left on device\n");
  }

  // report: the three outputs beside the results files, then the summary.
  // Symlinks planted where outputs go are replaced, not written through.
  std::string res = dir + "/results";
  // The fixtures are copied because report writes into the folder it reads. The plots folder is
  // made now so that links can be put in it before the run.
  std::string copy = "mkdir -p " + res + "/plots && cp " + a + "/* " + res;
  ASSERT_EQ(std::system(copy.c_str()), 0);
  std::ofstream(dir + "/target") << "keep\n";
  for (const char* out : {"/results.json", "/results.csv", "/plots/whetstone64.svg", "/plots/whetstone64.gp"})
    ASSERT_EQ(symlink((dir + "/target").c_str(), (res + out).c_str()), 0);
  std::ostringstream out, err;
  EXPECT_EQ(benchlog_main({"report", res}, out, err), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  EXPECT_NE(out.str().find("Wrote " + res + "/results.json, " + res + "/results.csv, 6 plots in " + res +
                           "/plots/ and " + res + "/report.html\nHeadline figures"),
            std::string::npos)
      << out.str();
  EXPECT_NE(read_file(res + "/results.json").find("\"program\": \"hopscan\""), std::string::npos);
  EXPECT_NE(read_file(res + "/results.csv").find("DUZIdid.txt,2,addspeed,32,"), std::string::npos);
  EXPECT_FALSE(read_file(res + "/plots/addspeed32.svg").empty());
  // The links pointed at this file, so its unchanged text shows that no output was written through
  // one of them.
  EXPECT_EQ(read_file(dir + "/target"), "keep\n");
  for (const char* out : {"/results.json", "/results.csv", "/plots/whetstone64.svg", "/plots/whetstone64.gp"}) {
    struct stat st;
    // lstat looks at the name itself. With stat, a link left in place would be followed to the
    // regular target file and the check would pass.
    ASSERT_EQ(lstat((res + out).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << out;
  }
  EXPECT_EQ(xml_problem(read_file(res + "/plots/whetstone64.svg")), "");
  // No temporary file is left beside the outputs.
  for (auto& e : std::filesystem::directory_iterator(res))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  // Run again: the outputs in the folder are no results files.
  std::ostringstream out2, err2;
  // The folder now holds results.json, results.csv and report.html. Had one been read as input, a
  // message like the one for garbage.bin would appear, so standard error must stay empty.
  EXPECT_EQ(benchlog_main({"report", res}, out2, err2), 0);
  EXPECT_EQ(err2.str(), "");
  // Reached only if no ASSERT above has failed, since a failed one leaves the test at once and the
  // folder stays behind.
  std::string cmd = "rm -rf " + dir;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// compare within a date range: a side whose runs lie on both sides of its
// machine's change says so, and --since the change leaves only the runs
// after it (the note goes, the left-out blocks are counted).  The ratio
// of repeated runs carries its change in percent with an interval that
// holds the planted 25 %.
TEST(BenchlogOutput, CompareWithinADateRangeAndAcrossAChange) {
  const std::string aa = read_file(std::string(BENCHLOG_FIXTURES) + "/strider64_aa.txt");
  ASSERT_FALSE(aa.empty());
  Scratch s("compare-range");
  const std::string a = s.dir + "/a", b = s.dir + "/b";
  mkdir(a.c_str(), 0755);
  mkdir(b.c_str(), 0755);
  std::ofstream(a + "/Strider.txt") << aa;
  std::ofstream(b + "/Strider.txt") << planted(aa, 16, 0.75, 16380);
  std::ostringstream out, err;
  ASSERT_EQ(benchlog_main({"compare", a, b}, out, err), 0) << err.str();
  EXPECT_NE(out.str().find(b + " changed on 2026-12-26 (strider64: "), std::string::npos) << out.str().substr(0, 2000);
  EXPECT_NE(out.str().find("comparing runs from before and after; --since 2026-12-26T"), std::string::npos);
  const size_t at = out.str().find("--since 2026-12-26T") + 8;
  const std::string since = out.str().substr(at, 16);
  std::ostringstream out2, err2;
  ASSERT_EQ(benchlog_main({"compare", a, b, "--since", since}, out2, err2), 0) << err2.str();
  EXPECT_EQ(out2.str().find(" changed on "), std::string::npos) << out2.str().substr(0, 2000);
  EXPECT_NE(out2.str().find("\nDate range since " + since + ": "), std::string::npos);
  // The large sizes' ratios of all runs: each inside its interval.
  ParseResult ra, rb;
  read_path(a, ra);
  read_path(b, rb);
  CompareTable t = compare_table({compare_source(ra, "a"), compare_source(rb, "b")}, CompareOptions{});
  size_t checked = 0;
  for (const CompareRow& row : t.rows) {
    if (row.key.size_bytes < 16380 * 1024 || row.key.thread != 0 || !row.cells[1].present) continue;
    const CompareCell& c = row.cells[1];
    ASSERT_FALSE(std::isnan(c.ratio_lo)) << row.key.test;
    EXPECT_LE(c.ratio_lo, c.ratio) << row.key.test;
    EXPECT_GE(c.ratio_hi, c.ratio) << row.key.test;
    EXPECT_NE(change_text(c).find(" \u00b1 "), std::string::npos);
    ++checked;
  }
  EXPECT_GT(checked, 10u);
  // Date ranges are checked.
  std::ostringstream o4, e4;
  EXPECT_EQ(benchlog_main({"compare", a, b, "--until", "26-12-2026"}, o4, e4), 2);
  EXPECT_EQ(e4.str(), "benchlog: --until needs a date such as 2026-11-26 or 2026-11-26T08:00 (see benchlog compare --help)\n");
}

// The change in percent beside a ratio: the sign, and the interval's half
// width where there is one.
TEST(BenchlogOutput, ChangeTextOfARatio) {
  CompareCell c;
  c.ratio = 0.713;
  EXPECT_EQ(change_text(c), "\u221228.7 %");
  c.ratio_lo = 0.693;
  c.ratio_hi = 0.733;
  EXPECT_EQ(change_text(c), "\u221228.7 % \u00b1 2.0 %");
  c.ratio = 1.25;
  c.ratio_lo = c.ratio_hi = std::nan("");
  EXPECT_EQ(change_text(c), "+25.0 %");
}
