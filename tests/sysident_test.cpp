// Machine identification: version table, line builders, CPUID decoding and
// the clock measurement, driven by recorded register values and a fake clock.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sysident/date_text.h"
#include "sysident/processor.h"
#include "sysident/stopwatch.h"
#include "sysident/system_report.h"

namespace {

// ---- fake processor and clock -------------------------------------------

std::map<uint32_t, CpuidRegs> fake_leaves;
// Leaf numbers in the order they were asked for. A test clears the list and later checks that it
// is still empty to prove that no CPUID query was made.
std::vector<uint32_t> leaves_read;

void fake_cpuid(uint32_t leaf, CpuidRegs* regs) {
  leaves_read.push_back(leaf);
  // A leaf that no test recorded answers with four zero registers, so a query for an unexpected
  // leaf shows up in leaves_read and does not crash the test.
  auto it = fake_leaves.find(leaf);
  *regs = it == fake_leaves.end() ? CpuidRegs{0, 0, 0, 0} : it->second;
}

// The fake counter runs in nanoseconds and moves 1 ms at every reading; the
// fake TSC runs at trial_rates_mhz[k] during trial k (each trial of the clock
// measurement takes 11 readings: the start and ten polls).
int64_t fake_ns = 0;
// fake_rdtsc takes a trial to be 11 readings of 1 ms, so tests that depend on trial_rates_mhz must
// keep this step and start from fake_ns 0.
int64_t fake_ns_step = 1000000;
std::vector<uint64_t> trial_rates_mhz;
// Added to every fake TSC value, which lets a test place the low 32 bits just below their wrap.
uint64_t tsc_offset = 0;

// Hands out the current value and then advances, so fake_ns is already one step ahead of what the
// caller saw. fake_rdtsc subtracts that step again.
int64_t fake_count() {
  int64_t now = fake_ns;
  fake_ns += fake_ns_step;
  return now;
}
// One tick is one nanosecond, so the default step of 1000000 ticks is 1 ms.
int64_t fake_frequency() { return 1000000000; }
uint64_t fake_rdtsc() {
  // The TSC is read between counter readings: use the last time handed out.
  int64_t now = fake_ns - fake_ns_step;
  // Eleven readings of 1 ms make 11000000 ns per trial: a last reading of 10000000 still belongs
  // to trial 0, and 11000000 opens trial 1.
  size_t trial = static_cast<size_t>(now / 11000000);
  // Trials past the end of the list run at 1000 MHz, which is what a test gets if it measures
  // again without setting fake_ns back to 0.
  uint64_t rate = trial < trial_rates_mhz.size() ? trial_rates_mhz[trial] : 1000;
  // Nanoseconds times MHz / 1000 gives cycles: 9000000 ns at 2000 MHz is 18000000. The extra
  // 1000000000 per trial keeps the TSC rising across trials, because ten milliseconds at the
  // highest rate used here, 3000 MHz, adds just 30000000.
  return tsc_offset + static_cast<uint64_t>(now % 11000000) * rate / 1000 + trial * 1000000000ull;
}

// Leaf 0 spreads the vendor name over EBX, EDX and ECX in that order, so "GenuineIntel" is stored
// as "Genu", "ineI", "ntel". The text must have at least 12 characters, since 12 bytes are copied
// whatever its length.
void put_text(CpuidRegs& r, const char* twelve_ebx_edx_ecx) {
  std::memcpy(&r.ebx, twelve_ebx_edx_ecx, 4);
  std::memcpy(&r.edx, twelve_ebx_edx_ecx + 4, 4);
  std::memcpy(&r.ecx, twelve_ebx_edx_ecx + 8, 4);
}

// Records leaves 0, 1, the extended maximum and a brand string.
void record_processor(const char* vendor, uint32_t max_extended, uint32_t amd_edx,
                      const char* brand48) {
  // Leaves from an earlier case must not answer for this one, as several tests call this in a
  // loop.
  fake_leaves.clear();
  CpuidRegs leaf0{1, 0, 0, 0};
  put_text(leaf0, vendor);
  fake_leaves[0] = leaf0;
  fake_leaves[1] = CpuidRegs{0x00800F12, 0x12345678, 0x00000001, (1u << 23) | (1u << 25) | (1u << 26)};
  fake_leaves[0x80000000u] = CpuidRegs{max_extended, 0, 0, 0};
  // Bit 31 of EDX in this leaf is the 3DNow flag on AMD processors. It is recorded for every
  // vendor, so tests can tell whether the leaf was really consulted.
  fake_leaves[0x80000001u] = CpuidRegs{0, 0, 0, amd_edx};
  char padded[48];
  std::memset(padded, 0, sizeof padded);
  // At most 48 bytes are copied and the rest stays zero. A brand of the full 48 characters
  // therefore has no terminator in the registers.
  std::memcpy(padded, brand48, std::strlen(brand48) < 48 ? std::strlen(brand48) : 48);
  for (uint32_t i = 0; i < 3; ++i) {
    CpuidRegs r;
    std::memcpy(&r, padded + 16 * i, 16);  // EAX, EBX, ECX, EDX in order
    fake_leaves[0x80000002u + i] = r;
  }
}

// Replaces the global processor and counter sources for one test and puts the earlier ones back
// afterwards. Without the restore, the plain TEST cases that use the real machine would run on the
// fake clock and leaves. fake_leaves is not reset here, so a test that needs CPUID data calls
// record_processor first.
class SysidentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_processor_ = processor_source;
    saved_counter_ = counter_source;
    processor_source = {fake_cpuid, fake_rdtsc};
    counter_source = {fake_count, fake_frequency};
    fake_ns = 0;
    fake_ns_step = 1000000;
    // Ten equal rates, one for each trial of the clock measurement. At 2000 MHz the reported speed
    // is 1800, because cycles are counted over 9 ms and timed over 10 ms.
    trial_rates_mhz.assign(10, 2000);
    tsc_offset = 0;
    leaves_read.clear();
  }
  void TearDown() override {
    processor_source = saved_processor_;
    counter_source = saved_counter_;
  }
  ProcessorSource saved_processor_;
  CounterSource saved_counter_;
};

// Every field not set here is zero. The copy into service_pack has no length check, so sp and its
// terminator must fit that array.
VersionInfo version(uint32_t platform, uint32_t major, uint32_t minor, uint32_t build,
                    const char* sp) {
  VersionInfo v;
  std::memset(&v, 0, sizeof v);
  v.platform_id = platform;
  v.major = major;
  v.minor = minor;
  v.build = build;
  std::strcpy(v.service_pack, sp);
  return v;
}

// The Pentium type leads identification through CPUID and the clock measurement, unlike the 386
// and 486 types, which skip both.
SystemInfo pentium_system(uint16_t arch, uint32_t count) { return SystemInfo{arch, kProcessorPentium, count}; }

// 1024 MB of memory with 512 MB free, and 4096 MB of address space with 4000000000 bytes free. The
// last is about 3814.7 MB and so tests rounding up to 3815.
MemoryStatus some_memory() { return MemoryStatus{1073741824ull, 536870912ull, 4294967296ull, 4000000000ull}; }

// ---- version table -------------------------------------------------------

TEST(OsLine, VersionTableRows) {
  // On platform 1 the printed build is the low 16 bits of the build field: 0x04000395 gives 0x395,
  // which is 917. The Windows 32s and ME rows print no build at all, a platform 1 version outside
  // the table loses its name but keeps its version, and an unlisted platform prints "OS?". The
  // service pack text is copied with its own blanks, hence the double spaces.
  struct Case {
    VersionInfo v;
    const char* expected;
  } cases[] = {
      {version(0, 3, 11, 99, "x"), "  Windows 32s  Version 3.11,  x"},
      {version(1, 4, 0, 0x04000395, " A"), "  Windows 95  Version 4.0, build 917,  A"},
      {version(1, 4, 0, 0x04000457, " C"), "  Windows 95 OSR2  Version 4.0, build 1111,  C"},
      {version(1, 4, 0, 0x04000457, " B"), "  Windows 95 OSR2  Version 4.0, build 1111,  B"},
      {version(1, 4, 10, 0x040A07CE, " "), "  Windows 98  Version 4.10, build 1998,  "},
      {version(1, 4, 10, 0x040A08AE, " A "), "  Windows 98 SE  Version 4.10, build 2222,  A "},
      {version(1, 4, 90, 3000, " "), "  Windows ME  Version 4.90,    "},
      {version(1, 5, 0, 1, "sp"), "  Version 5.0,  sp"},
      {version(2, 5, 1, 2600, "Service Pack 3"), "  Windows NT  Version 5.1, build 2600, Service Pack 3"},
      {version(7, 1, 2, 3, ""), "  OS?  Version 1.2,  "},
      {version(kPlatformLinux, 6, 1, 0, "Debian GNU/Linux 12 (bookworm)"),
       "  Linux  Version 6.1, build 0, Debian GNU/Linux 12 (bookworm)"},
  };
  for (const Case& c : cases) {
    char line[kReportLineSize];
    format_os_line(c.v, line);
    EXPECT_STREQ(line, c.expected);
  }
}

TEST(OsLine, LongestServicePackFits) {
  char sp[128];
  std::memset(sp, 'x', 127);
  sp[127] = '\0';
  // The widest input: 127 characters of service pack together with a ten-digit build number.
  VersionInfo v = version(2, 10, 0, 2147483647u, sp);
  char line[kReportLineSize];
  format_os_line(v, line);
  EXPECT_LT(std::strlen(line), static_cast<size_t>(kReportLineSize - 1));
  // The line must end with all 127 characters, which shows that nothing was cut off to make it
  // fit.
  EXPECT_EQ(std::string(line).substr(std::strlen(line) - 127), std::string(sp));
}

// ---- line texts ------------------------------------------------------------

TEST(ReportTexts, ArchitectureAndCount) {
  EXPECT_STREQ(architecture_text(0xFFFF), "  Unknown processor architecture, ");
  EXPECT_STREQ(architecture_text(0), "  Intel processor architecture, ");
  EXPECT_STREQ(architecture_text(6), "  IA64 processor architecture, ");
  EXPECT_STREQ(architecture_text(9), "  AMD64 processor architecture, ");
  // A code missing from the table gives a null pointer and not the "Unknown" text, which belongs
  // to 0xFFFF. Callers must test for null before using the result.
  EXPECT_EQ(architecture_text(5), nullptr);

  // Zero and negative counts give an empty text, and only 1 takes the singular. The largest
  // int32_t value checks that kCpuCountTextSize has room for ten digits.
  struct {
    int32_t count;
    const char* text;
  } counts[] = {{0, ""}, {-1, ""}, {1, "1 CPU "}, {2, "2 CPUs "}, {15, "15 CPUs "},
                {2147483647, "2147483647 CPUs "}};
  for (const auto& c : counts) {
    char text[kCpuCountTextSize];
    format_cpu_count_text(c.count, text);
    EXPECT_STREQ(text, c.text) << c.count;
  }
}

TEST(ReportTexts, FeaturesLine) {
  SystemReport r = blank_system_report();
  char line[kReportLineSize];
  format_features_line(r, line);
  // With 3DNow absent the line ends at the comma; with it present a blank follows. The expected
  // texts below keep that difference.
  EXPECT_STREQ(line, "  No MMX, No SSE, No SSE2, No SSE3, No 3DNow,");
  r.has_mmx = r.has_sse = r.has_sse2 = r.has_sse3 = r.has_3dnow = 1;
  format_features_line(r, line);
  EXPECT_STREQ(line, "  Has MMX, Has SSE, Has SSE2, Has SSE3, Has 3DNow, ");
  r.has_sse2 = 0;
  format_features_line(r, line);
  EXPECT_STREQ(line, "  Has MMX, Has SSE, No SSE2, Has SSE3, Has 3DNow, ");
}

TEST(ReportTexts, BrandTrimming) {
  char line[kReportLineSize];
  format_brand_line("       Intel(R) Core(TM) i7 CPU", 2933, line);
  EXPECT_STREQ(line, "  Intel(R) Core(TM) i7 CPU Measured 2933 MHz");
  // A blank brand is trimmed to nothing, which leaves the two leading blanks and the one before
  // "Measured", three in a row.
  format_brand_line(" ", 1996, line);
  EXPECT_STREQ(line, "   Measured 1996 MHz");

  // With blanks right up to the terminator, the trimming has to stop at the end of the text and
  // not search past it for a first letter.
  char all_blank[52];
  std::memset(all_blank, ' ', 49);
  all_blank[49] = '\0';
  format_brand_line(all_blank, 7, line);
  EXPECT_STREQ(line, "   Measured 7 MHz");

  // A brand that fills all 48 bytes has its terminator only in the four bytes after them.
  char full[52];
  std::memset(full, 'B', 48);
  std::memset(full + 48, 0, 4);
  format_brand_line(full, 1, line);
  EXPECT_EQ(std::string(line), "  " + std::string(48, 'B') + " Measured 1 MHz");
}

TEST(ReportTexts, MegabyteRounding) {
  struct {
    uint64_t bytes;
    // Rounded to the nearest megabyte: 1073217536 bytes is exactly 1023.5 MB and becomes 1024,
    // while 1072746333 is about 1023.05 and becomes 1023. The last case, 2^47 bytes, gives 2^27
    // and still fits int32_t.
    int32_t mb;
  } cases[] = {{1073741824ull, 1024}, {1073741823ull, 1024}, {1073217536ull, 1024},
               {1072746333ull, 1023}, {0, 0}, {4294967296ull, 4096}, {140737488355328ull, 134217728}};
  for (const auto& c : cases) EXPECT_EQ(megabytes(c.bytes), c.mb) << c.bytes;
}

TEST(DateText, EnglishNamesAndZeroPaddedDay) {
  std::tm t{};
  t.tm_wday = 2;
  t.tm_mon = 11;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  // tm_year counts from 1900 and tm_mon from 0, so 126 prints as 2026 and month 11 as Dec.
  t.tm_year = 126;
  char text[kDateTextSize];
  format_date_text(t, text);
  EXPECT_STREQ(text, "Tue Dec 02 03:04:05 2026\n");
  t.tm_wday = 0;
  t.tm_mon = 0;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_year = 99;
  format_date_text(t, text);
  EXPECT_STREQ(text, "Sun Jan 31 23:04:05 1999\n");

  char now[kDateTextSize];
  current_date_text(now);
  // 24 characters of date and the line end, with the terminator not counted.
  EXPECT_EQ(std::strlen(now), 25u);
  EXPECT_EQ(now[24], '\n');
}

// ---- stopwatch -------------------------------------------------------------

TEST(Stopwatch, MillisecondsTruncate) {
  // 9990000 ns is 9.99 ms and yields 9: a millisecond counts only once it is complete.
  EXPECT_EQ(elapsed_from_ticks(9990000, 1000000000).milliseconds, 9);
  EXPECT_EQ(elapsed_from_ticks(10000000, 1000000000).milliseconds, 10);
  EXPECT_EQ(elapsed_from_ticks(0, 1000000000).milliseconds, 0);
  EXPECT_DOUBLE_EQ(elapsed_from_ticks(1500000000, 1000000000).seconds, 1.5);
}

TEST_F(SysidentTest, ReadingsMeasureFromOneStart) {
  // Start near the top of the counter's range: the subtraction is 64-bit.
  fake_ns = (int64_t{1} << 40) + 17;
  // The step also exceeds 32 bits, so a difference cut to 32 bits would lose 2^33 ticks and leave
  // 3.
  fake_ns_step = (int64_t{1} << 33) + 3;  // more than 2^32 ticks between reads
  Stopwatch w{};
  timer_begin(w);
  ElapsedTime a = timer_elapsed(w);
  ElapsedTime b = timer_elapsed(w);
  EXPECT_DOUBLE_EQ(a.seconds, static_cast<double>(fake_ns_step) / 1e9);
  // Both readings count from timer_begin: the second is two steps, not the one step since the
  // first. The stopwatch fields then hold this latest reading.
  EXPECT_DOUBLE_EQ(b.seconds, 2.0 * static_cast<double>(fake_ns_step) / 1e9);
  EXPECT_EQ(w.last_seconds, b.seconds);
  EXPECT_EQ(w.last_milliseconds, b.milliseconds);
}

TEST(Stopwatch, RealCounterIsMonotonic) {
  Stopwatch w{};
  timer_begin(w);
  ElapsedTime a = timer_elapsed(w);
  ElapsedTime b = timer_elapsed(w);
  EXPECT_GE(a.seconds, 0.0);
  EXPECT_EQ(a.milliseconds, 0);
  EXPECT_GE(b.seconds, a.seconds);
}

// ---- processor identification ---------------------------------------------

TEST(Vendor, KindIsCaseInsensitive) {
  EXPECT_EQ(vendor_kind_of("GenuineIntel"), 1);
  EXPECT_EQ(vendor_kind_of("GENUINEINTEL"), 1);
  EXPECT_EQ(vendor_kind_of("authenticamd"), 2);
  EXPECT_EQ(vendor_kind_of("CentaurHauls"), 0);
  EXPECT_EQ(vendor_kind_of(" "), 0);
}

TEST_F(SysidentTest, ExtendedLeavesByVendorAndMaximum) {
  const char* brand = "  Fake Processor 3000";
  // A brand needs a vendor of kind 1 or 2 and a maximum of at least 0x80000004, since its text
  // spans three leaves; with 0x80000003 it is left out whole. The AMD features need an AMD vendor,
  // and the Cyrix case shows that a high maximum alone is not enough.
  struct Case {
    const char* vendor;
    uint32_t max_extended;
    bool brand_read;
    bool amd_read;
  } cases[] = {
      {"GenuineIntel", 0x80000008u, true, false},  {"AuthenticAMD", 0x80000008u, true, true},
      {"AuthenticAMD", 0x80000004u, true, true},   {"AuthenticAMD", 0x80000003u, false, true},
      {"GenuineIntel", 0x80000002u, false, false}, {"GenuineIntel", 0x80000001u, false, false},
      {"GenuineIntel", 0x7FFFFFFFu, false, false}, {"CyrixInstead", 0x80000008u, false, false},
  };
  for (const Case& c : cases) {
    record_processor(c.vendor, c.max_extended, 0x80000000u, brand);
    SystemReport r = blank_system_report();
    read_vendor(r);
    // read_processor_info chooses the extended leaves by vendor_kind, so the kind has to be set
    // between the two reads.
    r.vendor_kind = vendor_kind_of(r.vendor);
    read_processor_info(r);
    SCOPED_TRACE(std::string(c.vendor) + " " + std::to_string(c.max_extended));
    EXPECT_STREQ(r.vendor, c.vendor);
    EXPECT_EQ(r.model_code, 0x00800F12u);
    EXPECT_EQ(r.features_ecx, 1u);
    EXPECT_EQ(r.amd_features, c.amd_read ? 0x80000000u : 0u);
    // The brand is stored with its leading blanks, which are removed only when the line is
    // formatted. A brand that was not read keeps the blank report's single space.
    EXPECT_STREQ(r.brand, c.brand_read ? brand : " ");
  }
}

TEST_F(SysidentTest, IdentifyAmdWith3DNowAndIntelWithout) {
  for (const char* vendor : {"AuthenticAMD", "GenuineIntel", "UnknownVendr"}) {
    record_processor(vendor, 0x80000008u, 0x80000000u, "   Brand X");
    // The trial number comes from fake_ns. Without this reset the second vendor would be measured
    // past the ten listed rates, at 1000 MHz, and show 900 instead of 1800.
    fake_ns = 0;
    SystemReport r = blank_system_report();
    identify_system_from(r, version(kPlatformLinux, 6, 1, 0, "Debian"), pentium_system(9, 6),
                         some_memory());
    SCOPED_TRACE(vendor);
    bool amd = std::strcmp(vendor, "AuthenticAMD") == 0;
    bool known = amd || std::strcmp(vendor, "GenuineIntel") == 0;
    EXPECT_EQ(r.has_3dnow, amd ? 1 : 0);
    EXPECT_EQ(std::string(r.lines[1]),
              std::string("  CPU ") + vendor + ", Features Code 06800000, Model Code 00800F12");
    EXPECT_EQ(std::string(r.lines[2]), known ? "  Brand X Measured 1800 MHz" : "   Measured 1800 MHz");
    // The 3DNow bit is recorded for all three vendors, so "No 3DNow" on the others comes from the
    // vendor check and not from the data.
    EXPECT_EQ(std::string(r.lines[3]),
              std::string("  Has MMX, Has SSE, Has SSE2, Has SSE3, ") + (amd ? "Has 3DNow, " : "No 3DNow,"));
    EXPECT_STREQ(r.lines[5], "  AMD64 processor architecture, 6 CPUs ");
    EXPECT_STREQ(r.lines[0], "  CPUID and RDTSC Assembly Code");
    EXPECT_STREQ(r.lines[6], "  Linux  Version 6.1, build 0, Debian");
    EXPECT_STREQ(r.lines[7], "  Memory 1024 MB, Free 512 MB");
    EXPECT_STREQ(r.lines[8], "  User Virtual Space 4096 MB, Free 3815 MB");
    EXPECT_EQ(r.cpu_count, 6);
    EXPECT_EQ(r.phys_mb, 1024);
  }
}

TEST_F(SysidentTest, OldProcessorTypesSkipIdentification) {
  for (uint32_t type : {kProcessor386, kProcessor486}) {
    record_processor("GenuineIntel", 0x80000008u, 0, "Brand");
    leaves_read.clear();
    SystemReport r = blank_system_report();
    identify_system_from(r, version(2, 4, 0, 1381, "Service Pack 6"), SystemInfo{0, type, 1},
                         some_memory());
    EXPECT_EQ(std::string(r.lines[1]), type == kProcessor386 ? "  CPU Type 80386" : "  CPU Type 80486");
    EXPECT_STREQ(r.lines[2], "");
    EXPECT_STREQ(r.lines[3], "  ");
    EXPECT_STREQ(r.lines[5], "  ");
    EXPECT_EQ(r.cpu_count, 0);
    EXPECT_EQ(r.has_sse, 0);
    EXPECT_STREQ(r.brand, " ");
    EXPECT_TRUE(leaves_read.empty());
    // Every counter reading moves fake_ns, so zero means the counter was not read at all.
    EXPECT_EQ(fake_ns, 0) << "no clock measurement";
    EXPECT_STREQ(r.lines[4], "  Linux uname, sysconf, /proc/meminfo");
  }
}

TEST_F(SysidentTest, RepeatedIdentifyKeepsFlagsAndRebuildsLines) {
  record_processor("AuthenticAMD", 0x80000008u, 0x80000000u, "Brand");
  SystemReport r = blank_system_report();
  identify_system_from(r, version(kPlatformLinux, 6, 1, 0, ""), pentium_system(0, 1), some_memory());
  EXPECT_EQ(r.vendor_kind, 2);
  // A later identification whose architecture is unknown to the table keeps
  // line 5 at its two blanks plus the count; flags stay set.
  fake_leaves[1].edx = 0;
  identify_system_from(r, version(kPlatformLinux, 6, 1, 0, ""), pentium_system(3, 1), some_memory());
  // The second pass reads EDX as 0, yet the flag is still 1: identification sets feature flags but
  // does not clear them. A caller who wants a fresh answer starts from a blank report.
  EXPECT_EQ(r.has_sse, 1);
  EXPECT_EQ(r.vendor_kind, 2);
  EXPECT_STREQ(r.lines[5], "  1 CPU ");
}

TEST_F(SysidentTest, ClockRateIsBestOfTenTrials) {
  trial_rates_mhz = {1000, 2000, 3000, 1500, 1200, 2500, 2200, 1000, 1100, 1300};
  // The fastest trial runs at 3000 MHz: 27000000 cycles in 9 ms, divided by the timed 10 ms, gives
  // 2700.
  int32_t best = best_cpu_mhz();
  // Each trial counts cycles over 9 ms but is timed over 10 ms.
  EXPECT_EQ(best, 2700);
  EXPECT_EQ(trial_mhz(2700000, 0.001), 2700);
  EXPECT_EQ(trial_mhz(2700499, 0.001), 2700);
  // 2700500 cycles in 1 ms is 2700.5 MHz and rounds up to 2701, where rounding halves to even
  // would give 2700. A zero duration returns 0 and avoids the division.
  EXPECT_EQ(trial_mhz(2700500, 0.001), 2701);
  EXPECT_EQ(trial_mhz(12345, 0.0), 0);
}

TEST_F(SysidentTest, CycleCountWrapsAt32Bits) {
  // The low 32 bits start 1001 cycles before their wrap, and at 2000 MHz the trial passes that
  // point within the first microsecond.
  tsc_offset = 0xFFFFFFFFull - 1000;  // the low half carries during the trial
  trial_rates_mhz.assign(10, 2000);
  measure_cpu_mhz();
  // Unsigned 32-bit subtraction still gives the true difference across the wrap: 9000000 ns * 2000
  // / 1000 = 18000000 cycles.
  EXPECT_EQ(clock_measurement.cycles, 18000000u);
  EXPECT_EQ(program_stopwatch.last_milliseconds, 10);
}

TEST(Identify, RealMachineDescribesItself) {
  // Runs on the real sources and fills the global system_report, so the checks below hold for any
  // supported machine and compare no exact speed or brand.
  identify_system();
  EXPECT_STREQ(system_report.lines[0], "  CPUID and RDTSC Assembly Code");
  EXPECT_EQ(std::strncmp(system_report.lines[1], "  CPU ", 6), 0);
  EXPECT_NE(std::strstr(system_report.lines[2], " Measured "), nullptr);
  EXPECT_EQ(system_report.has_sse2, 1);  // every x86-64 processor has SSE2
  EXPECT_GE(system_report.cpu_count, 1);
  EXPECT_GT(system_report.phys_mb, 0);
  EXPECT_GE(system_report.phys_mb, system_report.phys_free_mb);
  EXPECT_GE(system_report.virt_mb, system_report.virt_free_mb);
  // 134217728 MB is 2^47 bytes, the usual user address space of a 64-bit x86 process; a 32-bit
  // build reports 4096 MB.
  EXPECT_EQ(system_report.virt_mb, SUITE_BITS == 32 ? 4096 : 134217728);
  char count[kCpuCountTextSize];
  format_cpu_count_text(system_report.cpu_count, count);
  std::string arch = SUITE_BITS == 32 ? "  Intel processor architecture, " : "  AMD64 processor architecture, ";
  EXPECT_EQ(std::string(system_report.lines[5]), arch + count);
}

// Line 5 counts the system's processors: a thread allowed one processor
// (as under taskset or a container's cpuset) describes the same machine.
TEST(Identify, PinningDoesNotChangeTheProcessorCount) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  // The first processor the thread may use need not be number 0, and pinning to one outside the
  // allowed set could fail.
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  identify_system();
  // Copied because the next identify_system overwrites the global report.
  const std::string pinned = system_report.lines[5];
  const int pinned_count = system_report.cpu_count;
  // The full mask comes back before any comparison, so a failed expectation does not leave later
  // tests pinned to one processor.
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  identify_system();
  EXPECT_EQ(pinned, system_report.lines[5]);
  // sysconf counts the processors that are online, whatever the thread's affinity mask, so the
  // count taken while pinned must equal it.
  EXPECT_EQ(pinned_count, sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace
