// Register-add panel list and results log block from fixture tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "regadd/frame.h"
#include "regadd/report.h"
#include "tests/test_files.h"

namespace {

// Checks the two ways register-add results are shown: as items of the panel's results list and as
// a text block for the log. Both are fed from made-up tables, machine lines numbered by index and
// rates that tell their row and pass, so an expected string shows where a figure came from. The
// panel tests go through list_for, which fills the list for one stage. The log tests write the
// block to a temporary file, read it back and compare its opening and its table.
SystemReport fixture_report() {
  SystemReport report = blank_system_report();
  for (int i = 0; i < kReportLineCount; ++i)
    std::snprintf(report.lines[i], kReportLineSize, "  machine line %d", i);
  return report;
}

// Row r, pass p holds 100 * (r + 1) + p.
RegisterAddResults fixture_results() {
  RegisterAddResults results{};
  // Row 0 holds 100, 101, 102 and row 21 holds 2200, 2201, 2202. No two cells share a value, so a
  // swapped row or pass changes an expected text.
  for (int row = 0; row < kRowCount; ++row)
    for (int pass = 0; pass < kPassCount; ++pass) results.rates[row][pass] = 100 * (row + 1) + pass;
  return results;
}

ListContent list_for(int32_t stage, int has_sse, const RegisterAddResults& results) {
  // One static panel serves each call, with panel_begin run on it again before the list is looked
  // up. The return copies the ListContent out of it.
  static PanelContent panel;
  panel_begin(&panel, &addspeed_test_panel);
  ListContent* list = panel_list(&panel, kResultsListId);
  SystemReport report = fixture_report();
  fill_results_list(list, report, stage, results, has_sse);
  return *list;
}

TEST(RegaddPanel, ShowsTheRowsEachStageMarksPresent) {
  struct Case {
    int32_t stage;
    int count;
    // Stages 4 and 10 expect the last item, 24 of 25 and 32 of 33; the others expect -1.
    int selected;
    // Null skips the comparison of the last item.
    const char* last;
  };
  // The counts fit 7 machine lines, a spacer, a heading, the rows present and two closing items.
  // Stage 3 has 2 separate, 2 two-thread and 4 four-thread rows: 9 + 8 + 2 = 19. Stage 5 has all
  // 22 rows and no closing items: 9 + 22 = 31.
  const Case cases[] = {
      {-2, 7, -1, "  machine line 8"},
      {-1, 9, -1, " Floating Point Test Running"},
      {0, 12, -1, " Integer Test Running"},
      {1, 13, -1, " Two Thread Test Running"},
      {2, 15, -1, " Four Thread Test Running"},
      {3, 19, -1, " Six Thread Test Running"},
      {4, 25, 24, " Eight Thread Test Running"},
      {5, 31, -1, nullptr},
      {10, 33, 32, " Test Finished"},
  };
  RegisterAddResults results = fixture_results();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    ListContent list = list_for(c.stage, 1, results);
    // Fatal on a mismatch, because c.count - 1 is used as an index below.
    ASSERT_EQ(list.item_count, c.count);
    EXPECT_EQ(list.selected, c.selected);
    if (c.last) {
      EXPECT_STREQ(list.items[c.count - 1], c.last);
    }
    const int lines[] = {1, 2, 3, 5, 6, 7, 8};
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(std::string(list.items[i]), "  machine line " + std::to_string(lines[i]));
    ASSERT_EQ(list.tab_stop_count, 4);
    EXPECT_EQ(list.tab_stops[0], 74);
    EXPECT_EQ(list.tab_stops[1], 112);
    EXPECT_EQ(list.tab_stops[2], 150);
    EXPECT_EQ(list.tab_stops[3], 185);
  }
}

TEST(RegaddPanel, RowTextsWithSseAndFloatLabels) {
  RegisterAddResults results = fixture_results();
  // Row r stands at item 9 + r, so this value shows up in item 9 and the one for kRowD8, row 21,
  // in item 30.
  results.rates[kRowSeparateFloat][0] = 123;
  results.rates[kRowD8][2] = 1234567890;  // wider than the field: widens it
  ListContent sse = list_for(10, 1, results);
  EXPECT_STREQ(sse.items[7], " ");
  EXPECT_STREQ(sse.items[8], " Register add speed  \t --Pass1--- \t---Pass2--- \t---Pass3--- \t ");
  // Rates are right-aligned in eight characters: 123 gets five blanks before it, 1400 gets four,
  // and the ten digits of 1234567890 are printed in full.
  EXPECT_STREQ(sse.items[9], " 32 bit SSE MFLOPS \t     123 \t     101 \t     102 \tSeparate test");
  EXPECT_STREQ(sse.items[10], " 32 bit Integer MIPS \t     200 \t     201 \t     202 \tSeparate test");
  EXPECT_STREQ(sse.items[11], " 32 bit SSE MFLOPS \t     300 \t     301 \t     302 \tThread a1 Same Priority");
  EXPECT_STREQ(sse.items[14], " 32 bit SSE MFLOPS \t     600 \t     601 \t     602 \tThread b3 Priority Norm-1");
  EXPECT_STREQ(sse.items[15], " 32 bit Integer MIPS \t     700 \t     701 \t     702 \tThread b2 Priority Norm-1");
  EXPECT_STREQ(sse.items[22], " 32 bit Integer MIPS \t    1400 \t    1401 \t    1402 \tThread c6 Priority Norm");
  EXPECT_STREQ(sse.items[30], " 32 bit Integer MIPS \t    2200 \t    2201 \t1234567890 \tThread d8 Priority Norm");

  ListContent x87 = list_for(10, 0, results);
  int float_rows = 0;
  for (int i = 9; i < 31; ++i) {
    EXPECT_EQ(std::string(x87.items[i]).find("SSE"), std::string::npos) << x87.items[i];
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    if (std::string(x87.items[i]).rfind(" 32 bit Float MFLOPS \t", 0) == 0) ++float_rows;
  }
  EXPECT_EQ(float_rows, 11);  // two separate-and-a rows, b1 b3, three c, four d
  EXPECT_STREQ(x87.items[9], " 32 bit Float MFLOPS \t     123 \t     101 \t     102 \tSeparate test");
}

std::string log_text(const RegisterAddResults& results, int has_sse) {
  // A tmpfile is deleted when closed, so the text has to be read before fclose.
  FILE* f = std::tmpfile();
  SystemReport report = fixture_report();
  write_log_block(f, report, results, has_sse, "Tue Dec 22 17:55:56 2026\n");
  std::string text = read_stream(f);
  std::fclose(f);
  return text;
}

// The block after its build-description and attribution lines.
std::string table_part(const std::string& text) {
  // Without the first machine line the result is empty, and the comparison with the expected table
  // fails instead of substr throwing on npos.
  size_t at = text.find("  machine line 0\n");
  return at == std::string::npos ? "" : text.substr(at);
}

TEST(RegaddLog, BlockWithRowsAndTotals) {
  std::string text = log_text(fixture_results(), 1);
  const std::string head =
      "\n\n #####################################################################\n"
      "   Addspeed 8 Thread Test " +
      std::string(kRegaddVersionText) + " Tue Dec 22 17:55:56 2026\n \n      ";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_STREQ(kRegaddVersionText, SUITE_BITS == 32 ? "32 bit Version 1.0" : "64 bit Version 1.0");
  // Build-description line, empty line, attribution line, empty line.
  size_t build_end = text.find('\n', head.size());
  ASSERT_NE(build_end, std::string::npos);
  EXPECT_EQ(text.substr(build_end, 2), "\n\n");
  size_t attribution_end = text.find('\n', build_end + 2);
  EXPECT_EQ(text.substr(attribution_end, 3), "\n\n ");

  // The log shows all nine machine lines. Only the four-, six- and eight-thread groups have
  // totals, summed per pass: the four-thread SSE total for pass 2 is 501 + 601 = 1102.
  const std::string table =
      "  machine line 0\n  machine line 1\n  machine line 2\n  machine line 3\n"
      "  machine line 4\n  machine line 5\n  machine line 6\n  machine line 7\n"
      "  machine line 8\n"
      "\n"
      "  Speed adding to registers   Pass 1   Pass 2   Pass 3\n\n"
      "  Separate Tests\n"
      "  32 bit SSE   MFLOPS           100      101      102\n"
      "  32 bit Integer MIPS           200      201      202\n"
      "\n"
      "  Two Threads Equal Priority\n"
      "  32 bit SSE   MFLOPS           300      301      302\n"
      "  32 bit Integer MIPS           400      401      402\n"
      "\n"
      "  Four Threads, First Normal Priority, Others Normal - 1\n"
      "  32 bit SSE   MFLOPS           500      501      502\n"
      "  32 bit SSE   MFLOPS           600      601      602\n"
      "  32 bit Integer MIPS           700      701      702\n"
      "  32 bit Integer MIPS           800      801      802\n"
      "\n"
      "  Total  SSE   MFLOPS          1100     1102     1104\n"
      "  Total  Integer MIPS          1500     1502     1504\n"
      "\n"
      "  Six Threads, All Normal Priority\n"
      "  32 bit SSE   MFLOPS           900      901      902\n"
      "  32 bit SSE   MFLOPS          1000     1001     1002\n"
      "  32 bit SSE   MFLOPS          1100     1101     1102\n"
      "  32 bit Integer MIPS          1200     1201     1202\n"
      "  32 bit Integer MIPS          1300     1301     1302\n"
      "  32 bit Integer MIPS          1400     1401     1402\n"
      "\n"
      "  Total  SSE   MFLOPS          3000     3003     3006\n"
      "  Total  Integer MIPS          3900     3903     3906\n"
      "\n"
      "  Eight Threads, All Normal Priority\n"
      "  32 bit SSE   MFLOPS          1500     1501     1502\n"
      "  32 bit SSE   MFLOPS          1600     1601     1602\n"
      "  32 bit SSE   MFLOPS          1700     1701     1702\n"
      "  32 bit SSE   MFLOPS          1800     1801     1802\n"
      "  32 bit Integer MIPS          1900     1901     1902\n"
      "  32 bit Integer MIPS          2000     2001     2002\n"
      "  32 bit Integer MIPS          2100     2101     2102\n"
      "  32 bit Integer MIPS          2200     2201     2202\n"
      "\n"
      "  Total  SSE   MFLOPS          6600     6604     6608\n"
      "  Total  Integer MIPS          8200     8204     8208\n"
      "\n\n";
  EXPECT_EQ(table_part(text), table);
}

TEST(RegaddLog, FloatRowsKeepTheSseTotalLabelAndWideValuesWiden) {
  RegisterAddResults results = fixture_results();
  results.rates[kRowSeparateFloat][1] = 123;
  results.rates[kRowD1][0] = 999999999;
  results.rates[kRowD3][0] = 2000000000;  // the total passes the 32-bit range
  std::string table = table_part(log_text(results, 0));
  EXPECT_NE(table.find("  32 bit Float MFLOPS           100      123      102\n"), std::string::npos);
  // Searched with "32 bit" in front, because the total lines still say SSE when the rows say
  // Float.
  EXPECT_EQ(table.find("32 bit SSE"), std::string::npos);
  // The first rate has a field of eight after six blanks. Nine digits take one character more and
  // push the later columns right by one.
  EXPECT_NE(table.find("  32 bit Float MFLOPS      999999999     1501     1502\n"), std::string::npos);
  // D1 and D3 are the first two float rows of the eight-thread group: 999999999 + 2000000000 +
  // 1700 + 1800 = 3000003499, above the signed 32-bit limit of 2147483647.
  EXPECT_NE(table.find("  Total  SSE   MFLOPS      3000003499     6604     6608\n"), std::string::npos);
  EXPECT_NE(table.find("  Total  SSE   MFLOPS          1100     1102     1104\n"), std::string::npos);
  EXPECT_NE(table.find("  32 bit Integer MIPS          2200     2201     2202\n"), std::string::npos);
}

}  // namespace
