// benchlog readers: every block form from fixture files (real Whetstone
// blocks, the others in the programs' formats), and the messages for input
// that is cut, garbled or mixed.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "benchlog/benchlog.h"
#include "tests/test_files.h"

using namespace benchlog;

namespace {

// A missing or empty fixture is a non-fatal failure: the path is printed and the test runs on with
// an empty text, so the failures after it usually follow from this one.
std::string fixture(const std::string& rel) {
  std::string text = read_file(std::string(BENCHLOG_FIXTURES) + "/" + rel);
  EXPECT_FALSE(text.empty()) << rel;
  return text;
}

// Drops the success flag of parse_text, since most callers judge by blocks and errors; the garbage
// test calls parse_text directly to check the flag. The name becomes the file prefix of the
// messages.
ParseResult parse(const std::string& name, const std::string& text) {
  ParseResult r;
  parse_text(name, text, r);
  return r;
}

// Returns the first figure that matches, as a pointer into b.figures, so the block must outlive
// it. The defaults are exact values, not wildcards: size -1 matches figures stored with -1, and
// pass 0 those stored with 0. Only an empty unit matches whatever is there, so pass one where a
// speed and a time share the other keys. Thread 0 stands for the figure of the whole run, 1 and up
// for single threads.
const Figure* fig(const Block& b, const std::string& test, int threads, int thread, int64_t size = -1,
                  int pass = 0, const std::string& unit = "") {
  for (const Figure& f : b.figures)
    if (f.test == test && f.threads == threads && f.thread == thread && f.size_bytes == size &&
        f.pass == pass && (unit.empty() || f.unit == unit))
      return &f;
  return nullptr;
}

// A missing figure fails here with its key printed and yields NAN. NAN compares unequal to
// everything, so the caller's EXPECT_EQ fails too, and no null pointer is dereferenced.
double value(const Block& b, const std::string& test, int threads, int thread, int64_t size = -1,
             int pass = 0, const std::string& unit = "") {
  const Figure* f = fig(b, test, threads, thread, size, pass, unit);
  EXPECT_NE(f, nullptr) << test << " threads " << threads << " thread " << thread << " size " << size;
  return f ? f->value : NAN;
}

// One line per error, in the order reported. Comparing the whole string therefore checks the
// number, order and wording of the messages at once, and "" means there were none.
std::string errors_text(const ParseResult& r) {
  std::string s;
  for (auto& d : r.errors) s += format_diagnostic(d) + "\n";
  return s;
}

// The lines of text [0, n).
std::string first_lines(const std::string& text, size_t n) {
  // p is the start of the next line to keep. For "a\nb\n" and n = 1 it moves from 0 to 2, giving
  // "a\n"; n = 0 gives an empty text. With fewer than n line ends p becomes npos and the whole
  // text is returned.
  size_t p = 0;
  for (size_t i = 0; i < n && p != std::string::npos; ++i) {
    p = text.find('\n', p);
    if (p != std::string::npos) ++p;
  }
  return p == std::string::npos ? text : text.substr(0, p);
}

// Counts line ends, so a last line without one is not included.
size_t line_count(const std::string& text) {
  size_t n = 0;
  for (char ch : text) n += ch == '\n';
  return n;
}

}  // namespace

TEST(BenchlogWhetstone, RealBlocksOfBothBuildsAndTheNoSseForm) {
  ParseResult r = parse("Whets.txt", fixture("machineA/Whets.txt"));
  EXPECT_EQ(errors_text(r), "");
  ASSERT_EQ(r.blocks.size(), 2u);
  const Block& b = r.blocks[0];
  EXPECT_EQ(b.program, "whetstone");
  EXPECT_EQ(b.build, 64);
  EXPECT_EQ(b.status, Status::complete);
  EXPECT_EQ(b.version, "Single Precision 8 Thread");
  EXPECT_EQ(b.start, "2026-12-22T17:50:15");
  EXPECT_EQ(b.end, "2026-12-22T17:52:40");
  EXPECT_EQ(b.notes, std::vector<std::string>{"Initial Numeric results were as expected"});
  const Machine& m = b.machine;
  EXPECT_EQ(m.vendor, "AuthenticAMD");
  EXPECT_EQ(m.brand, "AMD EPYC");
  EXPECT_EQ(m.features_code, "178BFBFD");
  EXPECT_EQ(m.model_code, "00A00F11");
  EXPECT_EQ(m.family, 25);  // 0xF + extended family 0xA
  // In 00A00F11 the last digit is the stepping, the one before it the model and F the base family.
  // The extended model digit is 0, so it adds nothing to the model.
  EXPECT_EQ(m.model, 1);
  EXPECT_EQ(m.stepping, 1);
  EXPECT_EQ(m.mhz, 2445);
  EXPECT_TRUE(m.flags.at("SSE3"));
  EXPECT_FALSE(m.flags.at("3DNow"));
  EXPECT_EQ(m.architecture, "AMD64");
  EXPECT_EQ(m.processors, 15);
  EXPECT_EQ(m.os, "Linux  Version 6.18, build 44, Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(m.memory_mb, 24103);
  EXPECT_EQ(m.memory_free_mb, 23519);
  EXPECT_EQ(m.virtual_mb, 134217728);
  // 5 summary rows of 11 figures, 1+2+4+6+8 thread rows of 8.
  EXPECT_EQ(b.figures.size(), 5u * 11 + 21 * 8);
  // The summary row is stored as thread 0 under its thread count; the rows of the single threads
  // follow as threads 1 and up.
  EXPECT_EQ(value(b, "MWIPS", 1, 0), 7464);
  EXPECT_EQ(value(b, "MWIPS", 8, 0), 55915);
  EXPECT_EQ(value(b, "Vax MIPS", 6, 0), 121210);
  EXPECT_EQ(value(b, "Equal MOPS", 4, 3), 7518);
  EXPECT_EQ(fig(b, "MWIPS", 4, 1), nullptr);  // thread rows carry the loop columns only
  EXPECT_EQ(fig(b, "Cos MOPS", 2, 2)->unit, "MOPS");

  // The second block comes from a run that stopped before measuring: the reason becomes a note,
  // the figures stay empty, and the machine section is still read.
  const Block& nosse = r.blocks[1];
  EXPECT_EQ(nosse.build, 32);
  EXPECT_EQ(nosse.status, Status::failed);
  EXPECT_EQ(nosse.notes, std::vector<std::string>{"Cannot run SSE Instructions Not Available"});
  EXPECT_TRUE(nosse.figures.empty());
  EXPECT_EQ(nosse.machine.brand, "");  // "   Measured 2445 MHz": no brand string
  EXPECT_EQ(nosse.machine.mhz, 2445);
  EXPECT_FALSE(nosse.machine.flags.at("SSE"));
  EXPECT_EQ(nosse.machine.virtual_free_mb, 0);

  // A check that found other results: one note per loop, the block still complete.
  std::string text = fixture("whets32.txt");
  // The string begins with the line end before the message, so the replacement removes that as
  // well and " Test 5" starts where it stood.
  const std::string ok = "\n  Initial Numeric results were as expected\n";
  ASSERT_NE(text.find(ok), std::string::npos);
  text.replace(text.find(ok), ok.size(),
               " Test 5 Non-standard result was    0.49902937 instead of    0.49902931\n"
               " Test 8 Non-standard result was    0.99999988 instead of    0.99999994\n");
  ParseResult odd = parse("Whets.txt", text);
  EXPECT_EQ(errors_text(odd), "");
  ASSERT_EQ(odd.blocks.size(), 1u);
  EXPECT_EQ(odd.blocks[0].status, Status::complete);
  ASSERT_EQ(odd.blocks[0].notes.size(), 2u);
  // The leading blank of the line is stripped, while the runs of blanks inside it are kept.
  EXPECT_EQ(odd.blocks[0].notes[1], "Test 8 Non-standard result was    0.99999988 instead of    0.99999994");

  ParseResult r32 = parse("Whets.txt", fixture("whets32.txt"));
  ASSERT_EQ(r32.blocks.size(), 1u);
  EXPECT_EQ(r32.blocks[0].build, 32);
  // An exact comparison works here because reading "60.4" gives the same nearest double as the
  // literal.
  EXPECT_EQ(value(r32.blocks[0], "Cos MOPS", 1, 0), 60.4);  // a "%7.1f" field
  EXPECT_EQ(value(r32.blocks[0], "Exp MOPS", 1, 1), 47.0);
}

TEST(BenchlogWhetstone, NumbersWiderThanTheirFields) {
  std::string text = fixture("whets32.txt");
  const std::string row = "    299  12324   2013    327    305    267   60.4   47.0   4375   3206   1068";
  ASSERT_NE(text.find(row), std::string::npos);
  // vax is compared only when readable is true. The first replacement is two characters longer
  // than the original columns, so the row can only be read by splitting at blanks, not by fixed
  // positions. The second joins the first three fields into 20 digits, which leaves 9 fields of
  // the 11.
  struct Case {
    const char* replacement;
    bool readable;
    double vax;
  } cases[] = {
      // An 8-digit Vax MIPS followed by a field with a blank still separates.
      {"    299 123456789  2013    327    305    267   60.4   47.0   4375   3206   1068", true, 123456789},
      // Two wide numbers run together: no way to tell where one ends.
      {"    29912345678123456789    327    305    267   60.4   47.0   4375   3206   1068", false, 0},
  };
  for (const Case& c : cases) {
    // Each case starts from an unchanged copy. The ASSERT above guarantees that find succeeds, as
    // replace would throw on npos.
    std::string t = text;
    t.replace(t.find(row), row.size(), c.replacement);
    ParseResult r = parse("Whets.txt", t);
    ASSERT_EQ(r.blocks.size(), 1u);
    if (c.readable) {
      EXPECT_EQ(errors_text(r), "");
      EXPECT_EQ(value(r.blocks[0], "Vax MIPS", 1, 0), c.vax);
    } else {
      // The quoted row starts at its first digit and is cut after 60 characters, with dots to mark
      // the cut.
      EXPECT_EQ(errors_text(r),
                "Whets.txt:10: expected a summary row of 11 numbers, found a number wider than its "
                "7-character field running into the next, 9 separate fields in '29912345678123456789  "
                "  327    305    267   60.4   47.0   43...'\n");
      // The row is left out; the other thread counts are still read.
      EXPECT_EQ(fig(r.blocks[0], "MWIPS", 1, 0), nullptr);
      // Shows that the reader went on after the bad row: the 8-thread summary comes later in the
      // same table.
      EXPECT_EQ(value(r.blocks[0], "MWIPS", 8, 0), 15157);
      EXPECT_EQ(r.blocks[0].status, Status::complete);
    }
  }
}

TEST(BenchlogHopscan, CompleteWithRuntimeTablesCancelledAndAllocationFailure) {
  // Real blocks: option D, Ctrl-C during the 4-thread Random RW test and
  // during the single-thread Serial RW test, and an address-space limit.
  ParseResult r = parse("Hoplog.txt", fixture("machineA/Hoplog.txt"));
  EXPECT_EQ(errors_text(r), "");
  ASSERT_EQ(r.blocks.size(), 4u);
  const Block& b = r.blocks[0];
  EXPECT_EQ(b.program, "hopscan");
  EXPECT_EQ(b.build, 64);
  EXPECT_EQ(b.version, "64 bit Ver. 2.0");
  EXPECT_EQ(b.build_line, "64 bit build, GNU C++ 12.2.0, x86-64");
  EXPECT_EQ(b.status, Status::complete);
  EXPECT_EQ(b.start, "2026-12-22T18:22:22");
  EXPECT_EQ(b.end, "2026-12-22T18:27:39");
  EXPECT_EQ(b.options.at("diagnostics"), "true");
  EXPECT_EQ(b.options.at("sizes"), "8");
  EXPECT_EQ(b.machine.brand, "AMD EPYC");
  EXPECT_EQ(b.machine.memory_free_mb, 22401);
  // Sizes are stored in bytes: 100663296 is 96 MB and 6144 is 6 KB. The unit has to be given in
  // this block, because the runtime tables store times under the same test, threads, thread and
  // size.
  EXPECT_EQ(value(b, "Serial RD", 1, 0, 100663296, 0, "MB/s"), 12242);
  EXPECT_EQ(value(b, "Random RW", 1, 0, 6144, 0, "MB/s"), 24822);
  EXPECT_EQ(value(b, "Serial RD", 2, 2, 6144, 0, "MB/s"), 21557);
  EXPECT_EQ(value(b, "Serial RD", 2, 0, 6144, 0, "MB/s"), 45459);
  EXPECT_EQ(value(b, "Random RW", 8, 8, 12582912, 0, "MB/s"), 684);
  EXPECT_EQ(value(b, "Random RW", 8, 0, 100663296, 0, "MB/s"), 4490);
  // Runtime rows: the single-thread " Serial WR " row belongs to Serial RW;
  // rows 5.. are numbered by thread count and thread.
  EXPECT_EQ(value(b, "Serial RW", 1, 0, 393216, 0, "ms"), 504);
  EXPECT_EQ(value(b, "Serial RD timeGetTime", 1, 0, 24576, 0, "ms"), 504);
  EXPECT_EQ(value(b, "Random RW", 8, 8, 6144, 0, "ms"), 17739);
  EXPECT_EQ(value(b, "Random RW timeGetTime", 8, 8, 6144, 0, "ms"), 17736);
  size_t ms = 0;
  for (auto& f : b.figures) ms += f.unit == "ms";
  // 84 is 4 kinds times 21 threads (1 + 2 + 4 + 6 + 8), over 8 sizes. The factor 2 is for the two
  // timers, the second stored under the name with "timeGetTime". That makes 1344 times, with no
  // totals for the multi-thread runs among them.
  EXPECT_EQ(ms, 2u * 84 * 8);

  // Cancelled during the 4-thread Random RW test: what was finished before stays usable, the
  // interrupted test has no total, and neither machine data nor an end date was read.
  const Block& multi = r.blocks[1];
  EXPECT_EQ(multi.status, Status::cancelled);
  EXPECT_FALSE(multi.machine.present);
  EXPECT_EQ(multi.end, "");
  EXPECT_EQ(value(multi, "Serial RD", 4, 0, 6144, 0, "MB/s"), 74327);
  EXPECT_EQ(value(multi, "Random RD", 4, 0, 6144, 0, "MB/s"), 73903);
  EXPECT_EQ(fig(multi, "Random RW", 4, 0, 6144), nullptr);

  const Block& single = r.blocks[2];
  EXPECT_EQ(single.status, Status::cancelled);
  EXPECT_EQ(single.figures.size(), 8u + 6);  // Serial RD, then Serial RW up to 1536 KB
  EXPECT_EQ(value(single, "Serial RW", 1, 0, 1572864), 23496);
  // 12582912 bytes is 12 MB, the size after 1536 KB and so the first one the cancelled test did
  // not reach.
  EXPECT_EQ(fig(single, "Serial RW", 1, 0, 12582912), nullptr);

  // The allocation failure sets the status and one note but is no parse error, as errors_text
  // above is empty for the whole file.
  const Block& failed = r.blocks[3];
  EXPECT_EQ(failed.status, Status::failed);
  EXPECT_EQ(failed.notes, std::vector<std::string>{"Cannot allocate memory"});
  EXPECT_TRUE(failed.figures.empty());
}

TEST(BenchlogHopscan, ThirtyTwoBitBlockWithoutRuntimeTables) {
  ParseResult r = parse("Hoplog.txt", fixture("hoplog32.txt"));
  EXPECT_EQ(errors_text(r), "");
  ASSERT_EQ(r.blocks.size(), 1u);
  const Block& b = r.blocks[0];
  EXPECT_EQ(b.build, 32);
  EXPECT_EQ(b.version, "32 bit Ver. 2.0");
  EXPECT_EQ(b.status, Status::complete);
  EXPECT_EQ(b.options.at("diagnostics"), "false");
  EXPECT_EQ(b.machine.architecture, "Intel");
  EXPECT_EQ(b.machine.virtual_mb, 4096);
  EXPECT_EQ(value(b, "Serial RW", 1, 0, 6144, 0, "MB/s"), 36202);
  // 4 kinds x 8 sizes x (1 + 2+4+6+8 threads + 4 totals).
  EXPECT_EQ(b.figures.size(), 4u * 8 * (1 + 20 + 4));
}

TEST(BenchlogHopscan, NumberWiderThanItsField) {
  std::string text = fixture("machineA/Hoplog.txt");
  const std::string row = " Serial RW    20874   29054   24174";
  ASSERT_NE(text.find(row), std::string::npos);
  // Three numbers become one run of 23 digits, far beyond an 8-character field, so there is no
  // telling where one ends and the next begins.
  text.replace(text.find(row), row.size(), " Serial RW    20874290541234567824174");
  ParseResult r = parse("Hoplog.txt", text);
  // Here the quoted line keeps its leading blank and label, and is again cut after 60 characters.
  EXPECT_EQ(errors_text(r),
            "Hoplog.txt:18: expected numbers of 8 characters after the label, found "
            "'20874290541234567824174', wider than its field, in ' Serial RW    "
            "20874290541234567824174   20810   24297   2457...'\n");
  // The row is left out, the block still read.
  EXPECT_EQ(r.blocks[0].status, Status::complete);
  // The MB/s unit matters: the same block has a Serial RW time for this size, which would match
  // without it.
  EXPECT_EQ(fig(r.blocks[0], "Serial RW", 1, 0, 6144, 0, "MB/s"), nullptr);
  EXPECT_EQ(value(r.blocks[0], "Random RD", 1, 0, 6144, 0, "MB/s"), 18117);
}

TEST(BenchlogHopscan, CancelledInTheFirstMeasurement) {
  // The header, " Serial RD " with one value, and three line ends.
  std::string text = fixture("machineA/Hoplog.txt");
  // Finds the first table row, so that everything before it, the header included, can be reused
  // with a different ending.
  size_t row = text.find(" Serial RD    27292");
  ASSERT_NE(row, std::string::npos);
  std::string t = text.substr(0, row) + " Serial RD    27292\n\n\n";
  ParseResult r = parse("Hoplog.txt", t);
  EXPECT_EQ(errors_text(r), "");
  ASSERT_EQ(r.blocks.size(), 1u);
  EXPECT_EQ(r.blocks[0].status, Status::cancelled);
  ASSERT_EQ(r.blocks[0].figures.size(), 1u);
  EXPECT_EQ(value(r.blocks[0], "Serial RD", 1, 0, 6144), 27292);
  // The same text with the file cut after the row (one line end) is cut, not cancelled.
  ParseResult cut = parse("Hoplog.txt", text.substr(0, row) + " Serial RD    27292\n");
  // The two texts differ only in the number of line ends after the value, three against one, and
  // that alone decides between cancelled and cut.
  EXPECT_EQ(cut.blocks[0].status, Status::cut);
}

TEST(BenchlogStrider, RealBlocksWithMillisecondsAndWithoutSse2) {
  ParseResult r = parse("Strider.txt", fixture("machineA/Strider.txt"));
  EXPECT_EQ(errors_text(r), "");
  ASSERT_EQ(r.blocks.size(), 2u);
  const Block& b = r.blocks[0];
  EXPECT_EQ(b.program, "strider");
  EXPECT_EQ(b.build, 64);
  EXPECT_EQ(b.version, "64 bit Version 2.0");
  EXPECT_EQ(b.build_line, "Compiled by GCC 12.2.0 for 64 bit Linux");
  EXPECT_EQ(b.status, Status::complete);
  EXPECT_EQ(b.options.at("sizes"), "2");
  EXPECT_EQ(b.options.at("thread_sets"), "2");
  EXPECT_EQ(b.options.at("detail_times"), "true");
  EXPECT_EQ(b.options.at("sse2"), "true");
  // The quotes are part of the stored value. Text options carry them, while numbers and true or
  // false are stored bare.
  EXPECT_EQ(b.options.at("data_check"), "\"passed\"");
  EXPECT_EQ(value(b, "ReadAll", 1, 0, 6144, 0, "MB/s"), 36293);
  EXPECT_EQ(value(b, "128bSSE2", 2, 0, 6144, 0, "MB/s"), 92424);
  EXPECT_EQ(value(b, "Inc32wds", 2, 0, 24576, 0, "MB/s"), 49434);
  EXPECT_EQ(value(b, "Inc32wds", 2, 2, 24576, 0, "ms"), 2);
  // 2 sizes by 2 thread sets by 7 columns gives 28 speeds, and the detail times add another 28.
  EXPECT_EQ(b.figures.size(), 2u * 2 * 7 + 2 * 2 * 7);

  // strider32 on an emulated processor without SSE2.
  const Block& old = r.blocks[1];
  EXPECT_EQ(old.build, 32);
  EXPECT_EQ(old.options.at("sse2"), "false");
  EXPECT_FALSE(old.machine.flags.at("SSE2"));
  // Without SSE2 the 128-bit column's zeros are no measurement.
  EXPECT_EQ(fig(old, "128bSSE2", 1, 0, 6144), nullptr);
  EXPECT_EQ(value(old, "Inc2wds", 1, 0, 24576, 0, "MB/s"), 3194);
  EXPECT_EQ(value(old, "Inc16wds", 2, 1, 24576, 0, "ms"), 2);
  // The same sum with 6 columns, 24 + 24, because the 128-bit column is left out of both the
  // speeds and the times.
  EXPECT_EQ(old.figures.size(), 2u * 2 * 6 + 2 * 2 * 6);
}

// A file written before a mode was added shows fewer columns: its rows are
// read by its headings.  Columns out of the modes' order are no heading.
TEST(BenchlogStrider, RowsFollowTheHeadingsModes) {
  // Inc16wds's column (characters 18 to 26 of headings and rows) removed.
  std::string text = fixture("machineA/Strider.txt"), fewer;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at) + 1;
    std::string line = text.substr(at, end - at);
    const bool table = line.size() > 27 && (line.rfind("   Kbytes", 0) == 0 ||
                                            line.find_first_not_of(" 0123456789\n") == std::string::npos);
    fewer += table ? line.erase(18, 9) : line;
    at = end;
  }
  ParseResult r = parse("Strider.txt", fewer);
  EXPECT_EQ(errors_text(r), "");
  ASSERT_EQ(r.blocks.size(), 2u);
  const Block& b = r.blocks[0];
  EXPECT_EQ(fig(b, "Inc16wds", 1, 0, 6144), nullptr);
  EXPECT_EQ(value(b, "Inc32wds", 2, 0, 24576, 0, "MB/s"), 49434);
  EXPECT_EQ(value(b, "128bSSE2", 2, 0, 6144, 0, "MB/s"), 92424);
  EXPECT_EQ(value(b, "Inc32wds", 2, 2, 24576, 0, "ms"), 2);
  EXPECT_EQ(b.figures.size(), 2u * 2 * 6 + 2 * 2 * 6);
  EXPECT_EQ(r.blocks[1].figures.size(), 2u * 2 * 5 + 2 * 2 * 5) << "without SSE2";

  std::string swapped = fixture("machineA/Strider.txt");
  for (size_t at = 0; (at = swapped.find("Inc32wds Inc16wds", at)) != std::string::npos;)
    swapped.replace(at, 17, "Inc16wds Inc32wds");
  ParseResult bad = parse("Strider.txt", swapped);
  EXPECT_TRUE(bad.blocks.empty());
  EXPECT_NE(errors_text(bad), "");
}

TEST(BenchlogStrider, DefaultRunOfEightSizesAndFiveSets) {
  ParseResult r = parse("Strider.txt", fixture("strider64_full.txt"));
  EXPECT_EQ(errors_text(r), "");
  ASSERT_EQ(r.blocks.size(), 1u);
  const Block& b = r.blocks[0];
  EXPECT_EQ(b.options.at("sizes"), "8");
  EXPECT_EQ(b.options.at("thread_sets"), "5");
  EXPECT_EQ(b.options.at("detail_times"), "false");
  EXPECT_EQ(value(b, "Inc32wds", 1, 0, 6144, 0, "MB/s"), 56187);
  // 134215680 bytes is 131070 KB, 2 KB short of 128 MB, so the expected size must not be rounded
  // to a power of two.
  EXPECT_EQ(value(b, "ReadAll", 8, 0, 134215680, 0, "MB/s"), 57401);
  EXPECT_EQ(value(b, "128bSSE2", 6, 0, 134215680, 0, "MB/s"), 29112);
  EXPECT_EQ(b.figures.size(), 8u * 7 * 5);
}

TEST(BenchlogStrider, DataErrorLines) {
  // A data error cannot be made by a run; this block is written by hand.
  ParseResult r = parse("Strider.txt", fixture("handmade/Strider.txt"));
  EXPECT_EQ(errors_text(r), "");
  ASSERT_EQ(r.blocks.size(), 2u);
  const Block& b = r.blocks[1];
  // A failed data check does not change the status: the program ran to its end, so the block is
  // complete and the failure shows in data_check and the note.
  EXPECT_EQ(b.status, Status::complete);
  EXPECT_EQ(b.options.at("data_check"), "\"failed\"");
  ASSERT_EQ(b.notes.size(), 1u);
  EXPECT_EQ(b.notes[0], "Wrong result Expected 0x00000000a5a5a5a5 Was 0x00000000a5a5a5a4 thread 1");
  // The speeds of a block with a data error are still stored.
  EXPECT_EQ(value(b, "Inc2wds", 1, 0, 98304, 0, "MB/s"), 5000);
}

TEST(BenchlogAddspeed, SseAndX87BlocksWithScenarioThreadsAndTotals) {
  ParseResult r = parse("DUZIdid.txt", fixture("machineA/DUZIdid.txt"));
  EXPECT_EQ(errors_text(r), "");
  ASSERT_EQ(r.blocks.size(), 2u);
  const Block& b = r.blocks[0];
  EXPECT_EQ(b.program, "addspeed");
  EXPECT_EQ(b.build, 64);
  EXPECT_EQ(b.version, "64 bit Version 1.0");
  EXPECT_EQ(b.status, Status::complete);
  EXPECT_EQ(b.start, "2026-12-22T18:22:22");
  EXPECT_EQ(b.options.at("sse"), "true");
  EXPECT_EQ(b.machine.vendor, "AuthenticAMD");
  // This program's figures have no memory size, hence -1, and their passes count from 1.
  EXPECT_EQ(value(b, "SSE", 1, 0, -1, 2, "MFLOPS"), 16593);
  EXPECT_EQ(value(b, "Integer", 1, 0, -1, 1, "MIPS"), 13272);
  // Four threads: rows b1, b3 (floating) then b2, b4 (integer).
  EXPECT_EQ(value(b, "SSE", 4, 3, -1, 2), 16054);
  EXPECT_EQ(value(b, "Integer", 4, 2, -1, 1), 12622);
  EXPECT_EQ(value(b, "Integer", 4, 4, -1, 3), 12468);
  // The total of the first pass, 32380, is the sum of the two SSE threads, 1 and 3, and is stored
  // as thread 0.
  EXPECT_EQ(value(b, "SSE", 4, 0, -1, 1), 16150 + 16230);
  EXPECT_EQ(value(b, "Integer", 8, 8, -1, 2), 11712);
  // Three passes of each row. With four threads there are 4 thread rows and 2 totals, making 6;
  // six and eight threads give 8 and 10 the same way. The single and two-thread parts have 2 rows
  // each, so the sum is 84.
  EXPECT_EQ(b.figures.size(), 3u * (2 + 2 + 6 + 8 + 10));

  // addspeed32 on an emulated processor without SSE: x87 rows; its total
  // line still reads "Total  SSE", and its figures are Float.
  const Block& x87 = r.blocks[1];
  EXPECT_EQ(x87.options.at("sse"), "false");
  EXPECT_EQ(fig(x87, "SSE", 4, 0, -1, 1), nullptr);
  EXPECT_EQ(value(x87, "Float", 4, 0, -1, 1, "MFLOPS"), 84);
  EXPECT_EQ(value(x87, "Float", 1, 0, -1, 2, "MFLOPS"), 39);
  EXPECT_FALSE(x87.machine.flags.at("SSE"));
}

TEST(BenchlogErrors, GarbageEmptyAndUnknownInput) {
  // 30 markers with unknown titles: 20 problems shown, then their count.
  std::string unknown, capped;
  for (int k = 0; k < 30; ++k) {
    unknown += " " + std::string(69, '#') + "\n  Some Other Test\n";
    if (k < 20)
      capped += "x.txt:" + std::to_string(2 * k + 2) +
                ": expected a block title (Whetstone, Hopscan, MP Bus Speed Test or Addspeed), found "
                "'  Some Other Test'\n";
  }
  capped += "x.txt: 10 more problems\n";
  std::string whets_title =
      " " + std::string(56, '*') + "\n Whetstone Single Precision 8 Thread Benchmark Tue Dec 22 17:50:15 2026\n";
  // The two blocks of 5 MB exceed the 4 MB limit once through many short lines and once through a
  // single long one. The binary case passes its length of 10 because the bytes contain zeros, and
  // splits the literal after \x7f because the E of "ELF" would otherwise be read as another hex
  // digit.
  struct Case {
    std::string text;
    std::string messages;
  } cases[] = {
      {unknown, capped},
      // A large file without a line end is one unfinished line, not empty.
      {std::string(5 << 20, 'x'),
       "x.txt:1: expected a results block, found a last line without a line end, which is not read\n"},
      {"\n\nhello", "x.txt:3: expected a results block, found a last line without a line end, which is not read\n"},
      // A block far longer than any program writes is not kept in memory.
      {whets_title + std::string(5 << 20, '\n'),
       "x.txt:1: expected a block of at most 4 MB, found a longer one, which is not read\n"},
      {whets_title + std::string(5 << 20, '9') + "\n",
       "x.txt:1: expected a block of at most 4 MB, found a longer one, which is not read\n"},
      {"", "x.txt: expected results blocks, found an empty file\n"},
      {std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + "\n\x01\x02",
       "x.txt:1: expected a results block (a line of '*' or '#' and its title), found binary data\n"},
      {"hello\nworld\n",
       "x.txt:1: expected a results block (a line of '*' or '#' and its title), found 'hello'\n"},
      {"\n\n\n", "x.txt: expected a results block, found only empty lines\n"},
      {"\n\n " + std::string(69, '#') + "\n  Some Other Test 1.0\n",
       "x.txt:4: expected a block title (Whetstone, Hopscan, MP Bus Speed Test or Addspeed), found "
       "'  Some Other Test 1.0'\n"},
  };
  for (const Case& c : cases) {
    ParseResult r;
    // No block at all is what makes parse_text return false and lists the file in failed_files. A
    // file with one usable block is treated differently, as the next test shows.
    EXPECT_FALSE(parse_text("x.txt", c.text, r));
    EXPECT_TRUE(r.blocks.empty());
    EXPECT_EQ(errors_text(r), c.messages);
    EXPECT_EQ(r.failed_files, std::vector<std::string>{"x.txt"});
  }
}

TEST(BenchlogErrors, CutBlockIsReportedAndTheOtherBlocksAreUsed) {
  std::string text = fixture("handmade/Strider.txt");
  // The first block cut after its first table row, then the next run's block
  // (a run killed and the program started again).
  size_t row = text.find("        6     2000");
  // Searching from the row skips the marker of the first block. The match includes the two line
  // ends before the second marker, so they stay in the joined text.
  size_t next = text.find("\n\n #####", row);
  std::string t = text.substr(0, text.find('\n', row) + 1) + text.substr(next);
  ParseResult r = parse("Strider.txt", t);
  EXPECT_EQ(errors_text(r),
            "Strider.txt:24: expected the rest of the block, found the start of the next block\n");
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_EQ(r.blocks[0].status, Status::cut);
  EXPECT_EQ(r.blocks[0].figures.size(), 7u);  // the row that was written
  EXPECT_EQ(r.blocks[1].status, Status::complete);
  // A cut block is reported as an error, but the file does not count as failed.
  EXPECT_TRUE(r.failed_files.empty());

  // A file cut in the middle of a line: the broken line is not read.
  ParseResult r2 = parse("Strider.txt", text.substr(0, row + 14));
  // Fourteen characters into the row the text ends just before "2000", so the size is there and
  // the values are not. Reading that line would give a row without figures, which is why the
  // unfinished line is dropped and named in the message.
  EXPECT_EQ(errors_text(r2),
            "Strider.txt:23: expected the rest of the block, found the end of the file (the file's last "
            "line has no line end and was not read)\n");
  EXPECT_TRUE(r2.blocks[0].figures.empty());
}

TEST(BenchlogErrors, EveryFixtureCutAtEveryLine) {
  // Cutting a file after any line keeps every block before the cut as it
  // was, and a cut block is either reported or ends where its form may end.
  for (const char* name : {"machineA/Whets.txt", "machineA/Hoplog.txt", "machineA/Strider.txt",
                           "machineA/DUZIdid.txt", "handmade/Hoplog.txt", "handmade/Strider.txt"}) {
    std::string text = fixture(name);
    ParseResult whole = parse(name, text);
    size_t lines = line_count(text);
    // n runs from 0, an empty text, to the full number of lines, so both ends are covered.
    for (size_t n = 0; n <= lines; ++n) {
      ParseResult r = parse(name, first_lines(text, n));
      // The last block is left out because the cut may fall inside it. Writing k + 1 < size()
      // rather than k < size() - 1 matters when there are no blocks, since the unsigned
      // subtraction would wrap around.
      for (size_t k = 0; k + 1 < r.blocks.size(); ++k) {
        EXPECT_EQ(r.blocks[k].status, whole.blocks[k].status) << name << " cut after " << n;
        EXPECT_EQ(r.blocks[k].figures.size(), whole.blocks[k].figures.size()) << name << " cut after " << n;
      }
      for (const Block& b : r.blocks) {
        if (b.status == Status::cut) {
          // Checks one direction only: a cut block needs a message, but a message does not need a
          // cut block, as with the empty text.
          ASSERT_FALSE(r.errors.empty()) << name << " cut after " << n;
        }
        for (const Figure& f : b.figures) EXPECT_TRUE(std::isfinite(f.value));
      }
      for (const Diagnostic& d : r.errors) {
        // Lines count from 1 and n of them are left, so n + 1 is the position just past the end,
        // the furthest a message may point.
        EXPECT_LE(d.line, static_cast<int>(n) + 1) << format_diagnostic(d);
        EXPECT_EQ(d.file, name);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(d.message.rfind("expected ", 0), 0u) << format_diagnostic(d);
        // Messages are put together as "expected ..., found ..."; this catches a second part that
        // brings its own "found".
        EXPECT_EQ(d.message.find("found found"), std::string::npos) << format_diagnostic(d);
      }
    }
  }
}

TEST(BenchlogErrors, StrayLinesInsideABlock) {
  std::string text = fixture("handmade/DUZIdid.txt");
  size_t at = text.find("  Two Threads Equal Priority");
  // Swaps one whole line for the misspelled one, line end included, so the line numbers of the
  // rest do not move.
  std::string t = text.substr(0, at) + "  Two Threads Equal Priorty\n" + text.substr(text.find('\n', at) + 1);
  ParseResult r = parse("DUZIdid.txt", t);
  EXPECT_EQ(errors_text(r),
            "DUZIdid.txt:26: expected 'Two Threads Equal Priority', found '  Two Threads Equal Priorty'\n");
  // The damaged block is left out; the second block is still read.
  ASSERT_EQ(r.blocks.size(), 1u);
  EXPECT_EQ(r.blocks[0].build, 32);
}

TEST(BenchlogRead, DirectoryNamesAndReadOnlyFiles) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/benchlog_dirXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::string strider = fixture("handmade/Strider.txt");
  {
    // The temporary stream is closed at the end of its statement, so the file is complete before
    // it is read below.
    std::ofstream(dir + "/STRIDER.TXT") << strider;  // option L upper-cases names
    std::ofstream(dir + "/Whets.txt") << fixture("whets32.txt");
    std::ofstream(dir + "/notes.txt") << "not a results file\n";
  }
  chmod((dir + "/STRIDER.TXT").c_str(), 0444);
  struct stat before;
  stat((dir + "/STRIDER.TXT").c_str(), &before);
  ParseResult r;
  read_path(dir, r);
  EXPECT_EQ(errors_text(r), "");
  // One block from Whets.txt and two from STRIDER.TXT. notes.txt adds neither a block nor an
  // error, because a folder is searched for the known names only.
  ASSERT_EQ(r.blocks.size(), 3u);
  // Whetstone comes first although "STRIDER.TXT" sorts before "Whets.txt", so the order of the
  // blocks does not follow the sorted file names.
  EXPECT_EQ(r.blocks[0].program, "whetstone");
  // The block keeps the name as spelled on disk, not the usual form it was matched against.
  EXPECT_EQ(r.blocks[1].file, dir + "/STRIDER.TXT");
  struct stat after;
  stat((dir + "/STRIDER.TXT").c_str(), &after);
  // Mode 0444 does not stop a test run as root from writing, so the modification time and then the
  // contents are compared as well.
  EXPECT_EQ(before.st_mtime, after.st_mtime);
  EXPECT_EQ(read_file(dir + "/STRIDER.TXT"), strider);

  // Only regular files are read: a FIFO (which would block an open) and a
  // folder where results files are expected are reported; the rest is used.
  ASSERT_EQ(mkfifo((dir + "/Hoplog.txt").c_str(), 0644), 0);
  // The lower-case name shows again that names match in either case, as a name that did not match
  // would be skipped without a message.
  ASSERT_EQ(mkdir((dir + "/duzidid.txt").c_str(), 0755), 0);
  ParseResult odd;
  read_path(dir, odd);
  EXPECT_EQ(errors_text(odd), dir + "/Hoplog.txt: not a regular file\n" + dir + "/duzidid.txt: not a regular file\n");
  EXPECT_EQ(odd.blocks.size(), 3u);
  ParseResult dev;
  // The check for regular files also covers a path given directly; /dev/zero has no end, so
  // reading it through would not finish.
  read_path("/dev/zero", dev);
  EXPECT_EQ(errors_text(dev), "/dev/zero: not a regular file\n");
  ASSERT_EQ(unlink((dir + "/Hoplog.txt").c_str()), 0);

  // A file named on the command line is read whatever its name.
  ParseResult named;
  read_path(dir + "/notes.txt", named);
  // The same notes.txt that was skipped in the folder is now parsed, and fails because it holds no
  // block.
  EXPECT_EQ(named.failed_files.size(), 1u);
  ParseResult missing;
  read_path(dir + "/nothing", missing);
  EXPECT_EQ(errors_text(missing), dir + "/nothing: cannot open: No such file or directory\n");
  mkdir((dir + "/sub").c_str(), 0755);
  ParseResult none;
  read_path(dir + "/sub", none);
  // A folder without results files is an error, not an empty success.
  EXPECT_EQ(errors_text(none), dir + "/sub: expected Whets.txt, Hoplog.txt, Strider.txt or DUZIdid.txt in "
                                     "the directory, found none\n");
  // An ASSERT that fails earlier leaves the function before this point, and the directory then
  // stays in /tmp.
  std::string cmd = "rm -rf " + dir;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST(BenchlogRead, DatesAndSizes) {
  EXPECT_EQ(iso_date("Tue Dec 22 17:49:39 2026"), "2026-12-22T17:49:39");
  // A one-digit day is padded with a blank in the input and with a zero in the result.
  EXPECT_EQ(iso_date("Wed Jan  3 01:02:03 2024"), "2024-01-03T01:02:03");
  // Input that is not a full valid date gives an empty string: here an hour past 23, then an
  // unknown weekday, then a year of two digits.
  EXPECT_EQ(iso_date("Tue Dec 22 25:49:39 2026"), "");
  EXPECT_EQ(iso_date("Xyz Dec 22 17:49:39 2026"), "");
  EXPECT_EQ(iso_date("Tue Dec 22 17:49:39 20"), "");
  // Units are powers of 1024, in either case, with or without a B and a blank before them: "12 MB"
  // is 12 * 1048576 = 12582912. A number alone is in bytes.
  EXPECT_EQ(parse_size("32K"), 32768);
  EXPECT_EQ(parse_size("1536KB"), 1536 * 1024);
  EXPECT_EQ(parse_size("12 MB"), 12 << 20);
  EXPECT_EQ(parse_size("1g"), int64_t(1) << 30);
  EXPECT_EQ(parse_size("4096"), 4096);
  // -1 reports both a missing number and an unknown unit.
  EXPECT_EQ(parse_size("K"), -1);
  EXPECT_EQ(parse_size("3 parsecs"), -1);
}
