// Register-add kernels: check values after one and two steps, the x87
// stack left as found, and the rate conversion.
#include <gtest/gtest.h>

#include <cstdint>

#include "regadd/kernels.h"
#include "sysident/system_report.h"

namespace {

struct alignas(16) Operands {
  AddOperands set;
};

void expect_check_values(const AddOperands& o, int integer, int has_sse) {
  if (integer) {
    EXPECT_EQ(o.integer.int_add_result, 2200004);
    EXPECT_EQ(o.integer.int_add_start, 1);
  } else if (has_sse) {
    for (int lane = 0; lane < 4; ++lane) {
      EXPECT_EQ(o.sse.sums[lane], 2000000.0f) << "lane " << lane;
      EXPECT_EQ(o.sse.increments[lane], 1.0f) << "lane " << lane;
    }
  } else {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(o.x87_add_values[i], 500001.0f) << "value " << i;
  }
}

TEST(RegaddKernels, StepsGiveTheCheckValuesAfterOneAndTwoCalls) {
  identify_system();
  struct Case {
    const char* name;
    int integer;
    int has_sse;
  };
  const Case cases[] = {
      {"integer", 1, 0},
      {"SSE", 0, 1},
#if SUITE_BITS == 32
      {"x87", 0, 0},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.has_sse && !system_report.has_sse) continue;  // never enter SSE without it
    Operands ops{};
    // Leftovers of an earlier call must not matter: each step resets its inputs.
    ops.set.integer.int_add_start = 77;
    ops.set.sse.sums[2] = 5.0f;
    ops.set.x87_add_values[1] = 3.0f;
    for (int call = 1; call <= 2; ++call) {
      SCOPED_TRACE(call);
      if (c.integer)
        int_add_call(&ops.set);
      else
        float_add_call(&ops.set, c.has_sse);
      expect_check_values(ops.set, c.integer, c.has_sse);
    }
  }
}

#if SUITE_BITS == 32
// Status word TOP field and tag word of the x87 unit.
void x87_state(unsigned* top, unsigned* tags) {
  uint16_t env[14];
  asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(env));
  *top = (env[2] >> 11) & 7;
  *tags = env[4];
}

TEST(RegaddKernels, X87KernelLeavesTheStackAsItFoundIt) {
  float values[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  unsigned top_before, tags_before, top_after, tags_after;
  x87_state(&top_before, &tags_before);
  x87_add_kernel(values);
  x87_state(&top_after, &tags_after);
  EXPECT_EQ(top_after, top_before);
  EXPECT_EQ(tags_after, tags_before);
  EXPECT_EQ(tags_after, 0xFFFFu);  // every register empty, as between C++ statements
  // The value loaded last receives the accumulator of the value loaded first.
  float distinct[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  x87_add_kernel(distinct);
  EXPECT_EQ(distinct[0], 500004.0f);
  EXPECT_EQ(distinct[1], 500003.0f);
  EXPECT_EQ(distinct[2], 500002.0f);
  EXPECT_EQ(distinct[3], 500001.0f);
}
#endif

TEST(RegaddKernels, RateFromCallsRoundsToNearest) {
  struct Case {
    double calls, ops, seconds;
    int32_t rate;
  };
  const Case cases[] = {
      {100, kIntOpsPerCall, 1.0, 220},
      {10, kSseOpsPerCall, 1.1, 73},  // 72.73
      {0, kSseOpsPerCall, 1.0, 0},
      {1, 1000000.0, 2.0, 1},         // 0.5 rounds up
      {1, 1000000.0, 2.5, 0},         // 0.4
      {5, kX87OpsPerCall, 0.0, 0},    // no interval measured: no rate
      {1e9, kSseOpsPerCall, 1.0, INT32_MAX},  // beyond the field: saturates
  };
  for (const Case& c : cases)
    EXPECT_EQ(rate_from_calls(c.calls, c.ops, c.seconds), c.rate)
        << c.calls << " calls of " << c.ops << " in " << c.seconds << " s";
}

}  // namespace
