// The measurement steps around the kernels and the rate conversion.
// Built without SSE in the 32-bit program: the SSE kernel is entered only
// when has_sse is set.
#include <climits>

#include "regadd/kernels.h"

void int_add_call(AddOperands* operands) {
  operands->integer.int_add_start = 1;
  int_add_kernel(&operands->integer);
}

void float_add_call(AddOperands* operands, int has_sse) {
#if SUITE_BITS == 32
  if (!has_sse) {
    for (float& value : operands->x87_add_values) value = 1.0f;
    x87_add_kernel(operands->x87_add_values);
    return;
  }
#else
  (void)has_sse;  // every 64-bit processor has SSE
#endif
  for (int lane = 0; lane < 4; ++lane) {
    operands->sse.increments[lane] = 1.0f;
    operands->sse.sums[lane] = 0.0f;
  }
  sse_add_kernel(&operands->sse);
}

double float_ops_per_call(int has_sse) {
#if SUITE_BITS == 32
  if (!has_sse) return kX87OpsPerCall;
#else
  (void)has_sse;
#endif
  return kSseOpsPerCall;
}

int32_t rate_from_calls(double calls, double ops_per_call, double seconds) {
  if (!(seconds > 0.0)) return 0;  // no interval: no rate (and no division by zero)
  double rate = calls * ops_per_call / 1000000.0 / seconds + 0.5;
  if (rate >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (rate <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(rate);
}
