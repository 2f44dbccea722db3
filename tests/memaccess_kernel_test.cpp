// Memory access kernels: the two fillings, what the RD kernel combines and
// where it reads, the RW kernel's effect on the serial layout, the window
// rules, and eight RW threads on one array.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "memaccess/kernels.h"

namespace {

constexpr int32_t kN = 1536;

// The run-time library's rand() after srand(seed), written out here.
struct Lcg {
  uint32_t state;
  uint32_t next() {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7fff;
  }
};

TEST(MemaccessFill, SerialHoldsTheNextElementNumber) {
  std::vector<int32_t> a(kN + 10, -7);
  fill_serial(a.data(), kN + 1);
  for (int32_t k = 0; k <= kN; k++) ASSERT_EQ(a[k], k + 1) << k;
  EXPECT_EQ(a[kN + 1], -7);  // nothing beyond the count
}

TEST(MemaccessFill, RandomFromTheSeededGeneratorInRangeAndRepeatable) {
  for (int32_t n : {kN, 25165824}) {
    const int32_t count = n == kN ? n + 2560 : 4;
    std::vector<int32_t> a(count + 1, -7), b(count + 1, -9);
    fill_random(a.data(), count, n);
    fill_random(b.data(), count, n);
    Lcg lcg{123};
    const uint64_t r1 = lcg.next(), r2 = lcg.next();
    EXPECT_EQ(a[0], static_cast<int32_t>((r1 * 32768 + r2) * static_cast<uint64_t>(n) >> 30)) << n;
    for (int32_t k = 0; k < count; k++) {
      ASSERT_GE(a[k], 0) << k;
      ASSERT_LT(a[k], n) << k;
      ASSERT_EQ(a[k], b[k]) << k;
    }
    EXPECT_EQ(a[count], -7);
  }
}

// An array where every RD index points at element 1024 (zero) except the
// index elements of one term, which point at 1025 and 1026.
struct RdProbe {
  std::vector<int32_t> a = std::vector<int32_t>(1100, 0);
  int32_t sink[kSinkElements] = {};
  RdProbe() {
    for (int32_t k = 0; k < 512; k += 2) a[k] = 1024;
  }
  int32_t run(int32_t start_value) {
    sink[kSinkStride * 3] = start_value;
    kernel_rd(a.data(), 1, 0, 512, sink, kSinkStride * 3);
    return sink[kSinkStride * 3];
  }
};

TEST(MemaccessKernelRd, EachPairIsAnAndOfItsTwoDataElementsOredIntoTheSink) {
  for (int j = 0; j < 127; j++) {
    RdProbe probe;
    probe.a[4 * j + 2] = 1025;
    probe.a[4 * j + 4] = 1026;
    probe.a[1025] = 0x0ff0;
    probe.a[1026] = 0x00ff;
    EXPECT_EQ(probe.run(0), 0x00f0) << "pair " << j;
    probe.a[1026] = 0;
    EXPECT_EQ(probe.run(0), 0) << "pair " << j << " is an AND";
  }
  // Element 0's data element is ANDed with the previous sink word; element
  // 510's is ORed alone.
  RdProbe probe;
  probe.a[0] = 1025;
  probe.a[1025] = 0x0ff0;
  EXPECT_EQ(probe.run(0x3c3c), 0x0c30);
  probe.a[0] = 1024;
  probe.a[510] = 1026;
  probe.a[1026] = 0x5000;
  EXPECT_EQ(probe.run(0x0001), 0x5000);
  // Only the caller's word is written.
  for (int32_t i = 0; i < kSinkElements; i++) {
    if (i != kSinkStride * 3) {
      ASSERT_EQ(probe.sink[i], 0) << i;
    }
  }
}

TEST(MemaccessKernels, NoRepeatOrAnEmptyWindowTouchesNothing) {
  const struct {
    int32_t repeat, start, end;
  } cases[] = {{0, 0, kN}, {-1, 0, kN}, {3, 512, 512}, {3, 1024, 512}};
  for (const auto& c : cases) {
    std::vector<int32_t> a(kN + 1);
    fill_serial(a.data(), kN + 1);
    int32_t sink[kSinkElements] = {};
    sink[0] = 12345;
    kernel_rd(a.data(), c.repeat, c.start, c.end, sink, 0);
    EXPECT_EQ(sink[0], 12345) << c.repeat << " " << c.start << " " << c.end;
    kernel_rw(a.data(), c.repeat, c.start, c.end);
    for (int32_t k = 0; k <= kN; k++) ASSERT_EQ(a[k], k + 1) << k;
  }
  // The same array with a real call does change.
  std::vector<int32_t> a(kN + 1);
  fill_serial(a.data(), kN + 1);
  int32_t sink[kSinkElements] = {};
  sink[0] = 12345;
  kernel_rd(a.data(), 1, 0, kN, sink, 0);
  EXPECT_NE(sink[0], 12345);
}

TEST(MemaccessKernelRw, SerialCopiesLeaveTheIndexStructureAndShiftEveryFourth) {
  // Windows in whole blocks: one element is a block of 512, 1536 three.
  const struct {
    int32_t end, repeat, changed_below;
  } cases[] = {{1, 1, 512}, {512, 2, 512}, {513, 1, 1024}, {kN, 5, kN}};
  for (const auto& c : cases) {
    std::vector<int32_t> a(kN + 1);
    fill_serial(a.data(), kN + 1);
    kernel_rw(a.data(), c.repeat, 0, c.end);
    kernel_rw(a.data(), 1, 0, c.end);  // more passes change nothing further
    for (int32_t k = 0; k <= kN; k++) {
      const int32_t expected = (k % 4 == 1 && k < c.changed_below) ? k + 3 : k + 1;
      ASSERT_EQ(a[k], expected) << "end " << c.end << " element " << k;
    }
  }
}

TEST(MemaccessWindow, AdvanceMovesByStepAndWrapsToTheFirstWindow) {
  const struct {
    ThreadWork before;
    int32_t start, end;
  } cases[] = {
      {{0, 3072, 3072, 6144, 1, 0, 3072}, 3072, 6144},
      {{3072, 6144, 3072, 6144, 1, 0, 3072}, 0, 3072},
      {{384, 3456, 3072, 6144, 1, 0, 3072}, 3456, 6528},   // displaced thread
      {{3456, 6528, 3072, 6144, 1, 0, 3072}, 0, 3072},     // wraps without displacement
      {{128, 1664, 0, 1536, 1000, 0, 1536}, 128, 1664},    // whole area stays
  };
  for (const auto& c : cases) {
    ThreadWork w = c.before;
    advance_window(w);
    EXPECT_EQ(w.start, c.start) << c.before.start;
    EXPECT_EQ(w.end, c.end) << c.before.start;
    EXPECT_EQ(w.step, c.before.step);
  }
}

TEST(MemaccessThreads, EightReadWriteThreadsKeepEveryElementAnIndex) {
  constexpr int32_t n = 24576;
  std::vector<int32_t> a(n + 4096);
  fill_random(a.data(), n + 2560, n);
  std::thread threads[kMaxThreads];
  for (int t = 0; t < kMaxThreads; t++)
    threads[t] = std::thread([&a, t] {
      ThreadWork w = {128 * t, 3072 + 128 * t, 3072, n, 4, 0, 3072};
      for (int call = 0; call < 24; call++) {
        kernel_rw(a.data(), w.repeat, w.start, w.end);
        advance_window(w);
      }
    });
  for (std::thread& t : threads) t.join();
  for (int32_t k = 0; k < n + 2560; k++) {
    ASSERT_GE(a[k], 0) << k;
    ASSERT_LT(a[k], n) << k;
  }
}

}  // namespace
