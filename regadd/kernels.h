// Register-add kernels: the operand records each thread owns, the three
// hand-written add loops (regadd/*.S), the measurement steps that prepare
// the operands and call a kernel, and the rate conversion.
#pragma once
#include <cstdint>

// Integer operands, of the build's register width.
struct IntAddOperands {
  intptr_t int_add_start;   // set to 1 before each call
  intptr_t int_add_result;  // 2,200,004 after a call
};

// What sse_add_kernel reads and rewrites; 16-byte aligned because the
// kernel uses aligned 128-bit loads and stores.
struct alignas(16) SseAddBlock {
  float sums[4];        // accumulator start values in, combined result out
  float increments[4];  // added at every step
};
static_assert(sizeof(SseAddBlock) == 32, "two 16-byte halves");

// One thread's operand set.  No thread touches another's.
struct alignas(16) AddOperands {
  SseAddBlock sse;
  float x87_add_values[4];  // 1.0 in, 500001.0 out (32-bit build only)
  IntAddOperands integer;
};

// Work counted per call.
constexpr int kLoopIterations = 100000;
constexpr double kIntOpsPerCall = 2200000.0;  // 20 adds + dec + branch per iteration
constexpr double kX87OpsPerCall = 2000000.0;  // 20 scalar adds per iteration
constexpr double kSseOpsPerCall = 8000000.0;  // 20 packed adds x 4 lanes per iteration

extern "C" {
// 20 add-immediates on four general registers per iteration; preserves
// every general register it uses.
void int_add_kernel(IntAddOperands* operands);
// 20 packed single-precision adds on four xmm accumulators per iteration.
// Needs SSE: enter only when has_sse is set.
void sse_add_kernel(SseAddBlock* block);
#if SUITE_BITS == 32
// 20 x87 adds into four stack registers per iteration; leaves the x87
// stack as it found it.
void x87_add_kernel(float values[4]);
#endif
}

// One integer step: int_add_start = 1, then the integer kernel.
void int_add_call(AddOperands* operands);
// One floating-point step: the SSE kernel on sums 0.0 and increments 1.0
// when has_sse is 1; else (32-bit build) the x87 kernel on four 1.0.
void float_add_call(AddOperands* operands, int has_sse);
// Operations per floating-point call for the kernel float_add_call picks.
double float_ops_per_call(int has_sse);

// calls x ops_per_call / 1,000,000 / seconds, rounded to nearest; 0 when
// seconds is not positive.
int32_t rate_from_calls(double calls, double ops_per_call, double seconds);
