// Whetstone loops, recording and the printed figures: check values of this
// word size's build, per-thread lines, the adaptive number format, the
// summary formulas and the log rows, all without threads.
#include <gtest/gtest.h>

#include "tests/test_files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "whetstone/report.h"
#include "whetstone/whetstone.h"

namespace {

// Runs a writer on a temporary file and returns what it wrote.
template <typename Writer>
std::string written_by(Writer writer) {
  // The writer need not flush or close the stream: read_stream rewinds it first, which pushes
  // buffered text into the file.
  FILE* f = tmpfile();
  writer(f);
  std::string text = read_stream(f);
  fclose(f);
  return text;
}

// 17 decimals make neighbouring single-precision values print differently at this size, so
// comparing the texts is as strict as comparing the numbers, and a failure shows the digits.
std::string check_text(double value) {
  char text[64];
  snprintf(text, sizeof text, "%24.17f", value);
  return text;
}

class WhetstoneKernel : public ::testing::Test {
 protected:
  // Results are cleared for each test, so a field that a call leaves alone reads as zero or as an
  // empty text. Just the settings need restoring afterwards.
  void SetUp() override {
    saved_settings_ = whetstone_settings;
    std::memset(&whetstone_results, 0, sizeof whetstone_results);
  }
  void TearDown() override { whetstone_settings = saved_settings_; }

  // One run of a loop as the first calibration attempt makes it.
  void run_recording(int32_t loop, int32_t passes) {
    // run_loop takes its passes, mode and loop number from the global settings, so all three must
    // be set before the call. Argument 0 selects the slot outside the workers.
    whetstone_settings.passes = passes;
    whetstone_settings.recording_mode = kRecordCheckValues;
    whetstone_settings.current_loop = loop;
    run_loop(0);
  }

  WhetstoneSettings saved_settings_;
};

// The check values that each build's recipe must produce with one pass.
#if SUITE_BITS == 32
const char* const kExpectedTexts[kLoopCount + 1] = {
    "",
    "    -1.12391686439514160", "    -1.13133072853088379", "     1.00000000000000000",
    "    12.00000000000000000", "     0.49904659390449524", "     0.99999982118606567",
    "     3.00000000000000000", "     0.75095528364181519",
};
#else
// Index 0 is a filler, so a loop's number is its index. Loops 3, 4, 6 and 7 have the same text for
// both word sizes; loops 1, 2, 5 and 8 differ in their rounding.
const char* const kExpectedTexts[kLoopCount + 1] = {
    "",
    "    -1.12475013732910156", "    -1.13133060932159424", "     1.00000000000000000",
    "    12.00000000000000000", "     0.49909302592277527", "     0.99999982118606567",
    "     3.00000000000000000", "     0.75110626220703125",
};
#endif

TEST_F(WhetstoneKernel, OnePassCheckValuesMatchThisBuildsRecipe) {
  for (int32_t loop = 1; loop <= kLoopCount; loop++) {
    run_recording(loop, 1);
    EXPECT_EQ(check_text(whetstone_results.check_value[loop]), kExpectedTexts[loop])
        << "loop " << loop;
    // The program's own table of expected values is held to the same texts, so a change to the
    // table or to a loop shows up separately.
    EXPECT_EQ(check_text(expected_check_values[loop]), kExpectedTexts[loop])
        << "expected value of loop " << loop;
    EXPECT_EQ(whetstone_results.result[loop][0], whetstone_results.check_value[loop]);
  }
  const std::string log = written_by([](FILE* f) {
    EXPECT_EQ(write_result_check(f, whetstone_results.check_value, expected_check_values), 0);
  });
  EXPECT_EQ(log, "\n  Initial Numeric results were as expected\n\n");
}

// These three loops end on exact whole numbers that do not drift with repetition: three passes
// give the same 1, 12 and 3 as one pass.
TEST_F(WhetstoneKernel, IntegerAndAssignmentResultsHoldForManyPasses) {
  const struct { int32_t loop; float result; } cases[] = {{3, 1.0f}, {4, 12.0f}, {7, 3.0f}};
  for (const auto& c : cases) {
    run_recording(c.loop, 3);
    EXPECT_EQ(whetstone_results.check_value[c.loop], c.result) << "loop " << c.loop;
  }
}

// The x87 loops switch to double precision and must hand back the caller's
// control word.
TEST_F(WhetstoneKernel, X87ControlWordIsRestoredAfterEveryLoop) {
  // fnstcw stores the 16-bit x87 control word, which holds the precision and rounding settings. A
  // changed word would alter later x87 arithmetic in this thread.
  uint16_t before, after;
  asm volatile("fnstcw %0" : "=m"(before));
  for (int32_t loop = 1; loop <= kLoopCount; loop++) run_recording(loop, 2);
  asm volatile("fnstcw %0" : "=m"(after));
  EXPECT_EQ(after, before);
}

TEST_F(WhetstoneKernel, ResultCheckReportsEachMismatchInLoopOrder) {
  float recorded[kLoopCount + 1];
  for (int loop = 1; loop <= kLoopCount; loop++)
    recorded[loop] = static_cast<float>(expected_check_values[loop]);
  // Changed in the order 8, then 2, while the report must list 2 before 8. The untouched loops
  // print nothing, and the message for a full match is left out.
  recorded[8] = 0.75f;
  recorded[2] = -1.0f;
  int mismatches = 0;
  const std::string log = written_by([&](FILE* f) {
    mismatches = write_result_check(f, recorded, expected_check_values);
  });
  EXPECT_EQ(mismatches, 2);
  EXPECT_EQ(log, std::string(" Test 2 Non-standard result was     -1.00000000000000000 instead of ") +
                     kExpectedTexts[2] + "\n" +
                     " Test 8 Non-standard result was      0.75000000000000000 instead of " +
                     kExpectedTexts[8] + "\n\n");
}

// ---- record_loop_result ---------------------------------------------------

TEST_F(WhetstoneKernel, RecordedLinesPutSpeedUnderMflopsOrMops) {
  const struct {
    const char* name;
    int32_t kind, loop, thread, passes;
    float check, operations, seconds, speed;
    const char* line;
  } cases[] = {
      {"MFLOPS1", kKindMflops, 1, 3, 1000, -1.5f, 19200000.0f, 0.5f, 38.4f,
       "MFLOPS1  -1.50000000000000000   3     38.400              0.500      1000"},
      {"COSMOPS", kKindMops, 5, 8, 7, 0.25f, 83200000.0f, 0.25f, 332.8f,
       "COSMOPS   0.25000000000000000   8              332.800    0.250         7"},
      {"MFLOPS3", kKindMflops, 6, 1, 5, 1.0f, 5000.0f, 0.0f, 0.0f,
       "MFLOPS3   1.00000000000000000   1      0.000              0.000         5"},
      {"EXPMOPS", kKindMops, 8, 2, 5, 1.0f, 5000.0f, -0.001f, 0.0f,
       "EXPMOPS   1.00000000000000000   2                0.000   -0.001         5"},
  };
  for (const auto& c : cases) {
    // The first call stores the check value in slot 0, as calibration does. The second passes 99
    // instead, yet the printed line must still show the first value. Speed is operations ÷ seconds
    // ÷ 1000000, so 19200000 in 0.5 s gives 38.4; passes are printed but not multiplied in. Zero
    // or negative seconds give speed 0.
    whetstone_settings.recording_mode = kRecordCheckValues;
    record_loop_result(c.name, c.operations, c.kind, c.check, 1.0f, c.loop, 0, 1);
    whetstone_settings.recording_mode = kRecordSpeeds;
    record_loop_result(c.name, c.operations, c.kind, 99.0f, c.seconds, c.loop, c.thread,
                       c.passes);
    EXPECT_EQ(whetstone_results.speed[c.loop][c.thread], c.speed) << c.name;
    EXPECT_STREQ(whetstone_results.thread_line[c.loop][c.thread], c.line);
    // The measured run keeps the check value of the first attempt.
    EXPECT_EQ(whetstone_results.check_value[c.loop], c.check);
    EXPECT_EQ(whetstone_results.result[c.loop][c.thread], 99.0f);
    EXPECT_EQ(whetstone_results.seconds[c.loop][c.thread], c.seconds);
  }
}

TEST_F(WhetstoneKernel, TimingOnlyModesStoreResultAndSecondsOnly) {
  // Mode 2 is what the second calibration attempt runs in. The check value, speed and line must
  // keep the zeros from SetUp.
  whetstone_settings.recording_mode = 2;
  record_loop_result("MFLOPS2", 1.0e6f, kKindMflops, 7.0f, 0.5f, 2, 0, 5);
  EXPECT_EQ(whetstone_results.result[2][0], 7.0f);
  EXPECT_EQ(whetstone_results.seconds[2][0], 0.5f);
  EXPECT_EQ(whetstone_results.check_value[2], 0.0f);
  EXPECT_EQ(whetstone_results.speed[2][0], 0.0f);
  EXPECT_STREQ(whetstone_results.thread_line[2][0], "");
}

// ---- printed figures --------------------------------------------------------

TEST(WhetstoneReport, AdaptiveFormatSwitchesStrictlyAboveEachThreshold) {
  // Values above 100 get no decimals, above 10 one, above 1 two, and the rest three. A value equal
  // to a threshold falls to the finer format, so 100 prints as 100.0 and 10 as 10.00. Texts are 7
  // wide, but a longer number is not cut: 12345678 takes 8.
  const struct { float value; const char* text; } cases[] = {
      {12345678.0f, "12345678"}, {150.4f, "    150"}, {100.0f, "  100.0"},
      {12.34f, "   12.3"},       {10.0f, "  10.00"},  {5.678f, "   5.68"},
      {1.0f, "  1.000"},         {0.5f, "  0.500"},   {0.0f, "  0.000"},
  };
  for (const auto& c : cases) {
    char text[kNumberTextSize];
    format_adaptive(c.value, text);
    EXPECT_STREQ(text, c.text) << c.value;
  }
}

TEST(WhetstoneReport, MwipsFromPassesThreadsAndTotalSeconds) {
  // The total is summed over the threads, so it is first divided by their number: 64 s over 8
  // threads is 8 s, and 250 × 8 × 100 ÷ (8 × 10) = 2500. A zero total gives 0 instead of a
  // division by zero.
  const struct { int32_t passes, threads; float total, mwips; } cases[] = {
      {1000, 1, 20.0f, 500.0f},  // 1000 × 100 ÷ (20 × 10)
      {1000, 4, 80.0f, 2000.0f},  // average 20 s per thread
      {250, 8, 64.0f, 2500.0f},
      {1000, 2, 0.0f, 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(mwips_figure(c.passes, c.threads, c.total), c.mwips) << c.passes;
}

// Vax MIPS is 5 times the cube root of the product: 8 × 1 × 1 gives 5 × 2 = 10. Gmean is the plain
// cube root: 8 × 27 × 1 = 216 gives 6.
TEST(WhetstoneReport, VaxMipsAndGmeanAreCubeRoots) {
  EXPECT_FLOAT_EQ(vax_mips_figure(8.0f, 1.0f, 1.0f), 10.0f);
  EXPECT_FLOAT_EQ(vax_mips_figure(1000.0f, 2000.0f, 500.0f), 5000.0f);
  EXPECT_FLOAT_EQ(vax_mips_figure(0.0f, 2000.0f, 500.0f), 0.0f);
  EXPECT_FLOAT_EQ(gmean_mflops_figure(8.0f, 27.0f, 1.0f), 6.0f);
  EXPECT_FLOAT_EQ(gmean_mflops_figure(100.0f, 1000.0f, 10.0f), 100.0f);
}

TEST(WhetstoneReport, ColumnSumsFollowLogColumnOrderOverWorkersOnly) {
  WhetstoneResults results{};
  for (int loop = 1; loop <= kLoopCount; loop++) {
    // Large speeds in slots 0 and 3 would stand out in a sum that took them in. Loop n should add
    // up to 20n + 3, so loop 6 gives 123. The seconds are 8 × (0.5 + 2) = 20.
    results.speed[loop][0] = 5000.0f;  // calibration thread: not a worker
    results.speed[loop][1] = loop * 10.0f + 1.0f;
    results.speed[loop][2] = loop * 10.0f + 2.0f;
    results.speed[loop][3] = 7000.0f;  // beyond the configuration
    results.seconds[loop][1] = 0.5f;
    results.seconds[loop][2] = 2.0f;
    results.seconds[loop][3] = 100.0f;
  }
  const float total = config_total_seconds(results, 2);
  EXPECT_FLOAT_EQ(total, 20.0f);
  const ConfigSummary s = summarise_config(results, 2, 400, total);
  // Columns: loops 1, 2, 6, 5, 8, 4, 3, 7.
  const float expected_sums[kLogColumns] = {23, 43, 123, 103, 163, 83, 63, 143};
  for (int c = 0; c < kLogColumns; c++) EXPECT_FLOAT_EQ(s.column_sum[c], expected_sums[c]) << c;
  EXPECT_FLOAT_EQ(s.average_seconds, 10.0f);
  EXPECT_FLOAT_EQ(s.mwips, 800.0f);  // 400 × 2 × 100 ÷ (10 × 10)
  // Vax MIPS 5 × (loop 7 × loop 3 × loop 4)^(1/3) = 5 × 747747^(1/3);
  // Gmean (loop 6 × loop 2 × loop 1)^(1/3) = 121647^(1/3).
  EXPECT_NEAR(s.vax_mips, 453.8248f, 0.001f);
  EXPECT_NEAR(s.gmean_mflops, 49.54888f, 0.0001f);
}

TEST(WhetstoneReport, OneThreadLogRowsRepeatTheSumsForThread1) {
  WhetstoneResults results{};
  // Chosen for exact roots: 1 × 8 × 125 gives Gmean 10, and 2000 × 4 × 1 gives 5 × 20 = 100. Both
  // sit on a format threshold, hence 10.00 and 100.0. MWIPS is 100 × 100 ÷ (2 × 10) = 500.
  const float speeds[kLoopCount + 1] = {0, 125.0f, 8.0f, 4.0f, 1.0f, 0.5f, 1.0f, 2000.0f, 55.5f};
  for (int loop = 1; loop <= kLoopCount; loop++) results.speed[loop][1] = speeds[loop];
  const ConfigSummary s = summarise_config(results, 1, 100, 2.0f);
  const std::string log = written_by([&](FILE* f) { write_config_rows(f, s, results); });
  // Gmean (1 × 8 × 125)^(1/3), Vax MIPS 5 × (2000 × 4 × 1)^(1/3), MWIPS, then
  // the loops 1, 2, 6, 5, 8, 4, 3, 7.
  const std::string speeds_text =
      "    125" "   8.00" "  1.000" "  0.500" "   55.5" "  1.000" "   4.00" "   2000";
  EXPECT_EQ(log, "  10.00" "  100.0" "    500" + speeds_text + "\n" +
                     "             Thread 1" + speeds_text + "\n\n");
}

TEST(WhetstoneReport, ConsoleMwipsLineAndWrongAnswerMark) {
  WhetstoneResults results{};
  ConfigSummary s{};
  s.mwips = 5043.667f;
  s.average_seconds = 20.43f;
  results.result[8][1] = 0.75f;
  EXPECT_EQ(written_by([&](FILE* f) { print_config_summary(f, s, results); }),
            "\nMWIPS                               5043.667             20.430\n\n");
  // Zero as the result of loop 8 for worker 1 brings the mark. The other results are zero in both
  // calls, so they do not cause it.
  results.result[8][1] = 0.0f;
  EXPECT_EQ(written_by([&](FILE* f) { print_config_summary(f, s, results); }),
            "\nMWIPS                               5043.667             20.430\n\nWrong answer  ");
}

}  // namespace
