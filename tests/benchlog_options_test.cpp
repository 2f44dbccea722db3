// Each command's parser: what it reads from the words, and the usage error
// it gives for what it cannot read.
#include <gtest/gtest.h>

#include <sstream>

#include "benchlog/benchlog.h"
#include "benchlog/cli/options.h"

using namespace benchlog;

namespace {

// Works in two passes: the table checks just the error text each parser returns, then separate
// parses check the values stored in CommandArgs.
TEST(BenchlogOptions, EachCommandReadsItsOwnOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: parsed
  };
  // The first word is the command itself, so operands start at index 1. An option's value may be
  // the next word (--caches 1M) or follow an equals sign (--caches=32K,1M).
  const Case cases[] = {
      {{"json"}, ""},
      {{"csv", "a", "b"}, ""},
      {{"json", "--caches", "32K"}, "unknown option --caches"},
      {{"summary", "-"}, ""},
      {{"plot", "in", "-o", "out", "--caches=32K,1M"}, ""},
      {{"plot", "in"}, "plot needs -o DIR"},
      {{"plot", "-o"}, "-o needs a directory"},
      {{"html", "in", "--caches", "1M", "--output", "p.html"}, ""},
      {{"html", "in", "--csv", "-o", "p.html"}, "unknown option --csv"},
      {{"html", "-o", "p.html", "--caches", "32K,x"}, "cannot read the cache size 'x'"},
      {{"report", "dir", "--caches", "48K"}, ""},
      {{"report", "a", "b"}, "report takes one directory"},
      {{"report", ""}, "report needs a directory, not an empty name"},
      {{"report", "dir", "--caches"}, "--caches needs a list of sizes"},
      {{"compare", "a", "b", "c", "--csv", "--alpha", "0.01", "--outlier", "5"}, ""},
      {{"compare", "a"}, "compare takes two paths, A and B, or more"},
      {{"compare", "a", "b", "--alpha", "1"}, "--alpha needs a number between 0 and 1, not '1'"},
      {{"compare", "a", "b", "--outlier", "5x"}, "--outlier needs a percentage from 0 to 100, not '5x'"},
      {{"compare", "a", "b", "--outlier"}, "--outlier needs a number"},
      {{"compare", "a", "b", "--quiet-only", "--busy-at", "0.5,0.1,0.1"}, ""},
      {{"summary", "--busy-at", "0.3,0.02,0.05", "dir"}, ""},
      {{"report", "dir", "--busy-at", "x"}, "--busy-at needs three shares, OTHERS,STEAL,CLOCK (such as 0.25,0.02,0.15)"},
      {{"json", "--quiet-only"}, "unknown option --quiet-only"},
  };
  for (const Case& c : cases) {
    ArgsParser parse = args_parser(c.args[0]);
    // An unknown command yields a null parser, so the test has to stop here rather than call it.
    ASSERT_NE(parse, nullptr) << c.args[0];
    // A fresh result for each case keeps paths and options from one parse out of the next.
    CommandArgs got;
    // The parser returns the bare reason; the "benchlog: " prefix and the help hint appear only in
    // what benchlog_main prints, checked in the next test.
    EXPECT_EQ(parse(c.args, got), c.error) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
  }
  CommandArgs plot;
  ASSERT_EQ(args_parser("plot")({"plot", "in", "-o", "out", "--caches=32K,1M"}, plot), "");
  EXPECT_EQ(plot.paths, std::vector<std::string>{"in"});
  EXPECT_EQ(plot.plot.out_dir, "out");
  // Sizes are stored in bytes with binary units, in the order given: 32K is 32 * 1024 = 32768 and
  // 1M is 1048576.
  EXPECT_EQ(plot.plot.caches, (std::vector<int64_t>{32 << 10, 1 << 20}));
  CommandArgs cmp;
  ASSERT_EQ(args_parser("compare")({"compare", "a", "b", "c", "--csv", "--alpha", "0.01", "--outlier", "5"}, cmp), "");
  // Only a, b and c count as paths; the command word is left out, and 0.01 and 5 are consumed by
  // their options.
  EXPECT_EQ(cmp.paths.size(), 3u);
  EXPECT_TRUE(cmp.compare.csv);
  EXPECT_DOUBLE_EQ(cmp.compare.alpha, 0.01);
  // The outlier limit stays a percentage (5, not 0.05), while alpha is a fraction between 0 and 1.
  EXPECT_DOUBLE_EQ(cmp.compare.outlier_pct, 5);
  EXPECT_FALSE(cmp.quiet_only);
  CommandArgs summary;
  ASSERT_EQ(args_parser("summary")({"summary", "--busy-at", "0.3,0.02,0.05", "dir"}, summary), "");
  EXPECT_EQ(summary.paths, std::vector<std::string>{"dir"});
  // --busy-at sets three shares, so the fourth threshold, min_wall_s, is expected at its default.
  // Both sides are compared as rendered text.
  EXPECT_EQ(thresholds_text(summary.busy_at), thresholds_text(ContentionThresholds{0.3, 0.02, 0.05, kContentionDefaults.min_wall_s}));
  // A null parser does not prove a command unknown: changes has none here, yet benchlog_main
  // answers its --help and checks its options below.
  EXPECT_EQ(args_parser("changes"), nullptr);
  EXPECT_EQ(args_parser("nosuch"), nullptr);
}

}  // namespace

// --help answers 0 with the command's own usage on every command; a usage
// error is one line naming the command's help, with a guess at a
// mistyped command or option.
TEST(BenchlogOptions, HelpOnEveryCommandAndOneLineUsageErrors) {
  for (const char* cmd : {"json", "csv", "plot", "html", "compare", "summary", "report", "files", "changes"}) {
    std::ostringstream out, err;
    // Help wins over missing operands: plot --help returns 0 although plot without -o is a usage
    // error.
    EXPECT_EQ(benchlog_main({cmd, "--help"}, out, err), 0) << cmd << err.str();
    // Position 0 means the usage text must open the output, not merely occur in it.
    EXPECT_EQ(out.str().find(std::string("usage: benchlog ") + cmd), 0u) << cmd << ": " << out.str();
    EXPECT_EQ(err.str(), "") << cmd;
  }
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"jsno"}, "benchlog: unknown command 'jsno'; did you mean json? (see benchlog --help)\n"},
      {{"compare", "a", "b", "--cvs"}, "benchlog: unknown option --cvs; did you mean --csv? (see benchlog compare --help)\n"},
      {{"compare", "a", "b", "--quiet"},
       "benchlog: unknown option --quiet; did you mean --quiet-only? (see benchlog compare --help)\n"},
      {{"summary", "--busy-a", "1,1,1"},
       "benchlog: unknown option --busy-a; did you mean --busy-at? (see benchlog summary --help)\n"},
      {{"json", "--frobnicate"}, "benchlog: unknown option --frobnicate (see benchlog json --help)\n"},
      {{"plot", "x"}, "benchlog: plot needs -o DIR (see benchlog plot --help)\n"},
      {{"changes", "--windw", "3"},
       "benchlog: unknown option --windw; did you mean --window? (see benchlog changes --help)\n"},
      {{"xyzzy"}, "benchlog: unknown command 'xyzzy' (see benchlog --help)\n"},
  };
  // Each case gets new streams, so err holds exactly one message, and the comparison covers the
  // whole line with its newline. A word close to no known name, such as --frobnicate, gets the
  // help hint without a guess.
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(benchlog_main(c.args, out, err), 2) << c.line;
    EXPECT_EQ(err.str(), c.line);
  }
}
