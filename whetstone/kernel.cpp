// The eight Whetstone loops and run_loop.  Every loop keeps its variables on
// the calling thread's stack and times only its passes with its own
// stopwatch.  Compiled without vectorisation, contraction or reassociation:
// the statement orders are part of the expected check values.
#include <cstdint>

#include "platform/interrupt.h"
#include "sysident/stopwatch.h"
#include "whetstone/recipe.h"
#include "whetstone/whetstone.h"

WhetstoneSettings whetstone_settings = {100, 1, kRecordCheckValues, 1};

const double expected_check_values[kLoopCount + 1] = {
    kExpectedCheckValues[0], kExpectedCheckValues[1], kExpectedCheckValues[2],
    kExpectedCheckValues[3], kExpectedCheckValues[4], kExpectedCheckValues[5],
    kExpectedCheckValues[6], kExpectedCheckValues[7], kExpectedCheckValues[8],
};

namespace {

// Hides a value from the optimiser so work that depends on it stays in the
// loop (and results that nothing else reads are still computed).
template <typename T>
inline void keep_alive(T& value) {
  asm volatile("" : "+r"(value));
}

double stop(Stopwatch& watch) { return timer_elapsed(watch).seconds; }

// Checked before every pass, so SIGINT or SIGTERM ends a loop run within
// one pass whatever the calibrated pass count.
inline bool more_passes(int32_t pass, int32_t passes) {
  return pass < passes && !interrupt_requested();
}

// Loop 1, array elements: 10 × base iterations per pass.
float loop1_array_elements(int32_t base, int32_t passes, double* elapsed) {
  float x1 = 1.0f, x2 = -1.0f, x3 = -1.0f, x4 = -1.0f;
  const int32_t count = base * 10;
  Stopwatch watch;
  timer_begin(watch);
  for (int32_t pass = 0; more_passes(pass, passes); pass++) {
    for (int32_t i = 0; i < count; i++) loop1_iteration(x1, x2, x3, x4, kT);
  }
  *elapsed = stop(watch);
  return x4;
}

// The array procedure of loop 2: updates the caller's array by reference.
__attribute__((noinline)) void array_procedure(float* e, float t, int32_t count) {
  for (int32_t i = 0; i < count; i++) loop2_iteration(e, t);
}

// Loop 2, array as parameter: one call of 6 × base iterations per pass.
float loop2_array_parameter(int32_t base, int32_t passes, double* elapsed) {
  float e[4] = {1.0f, -1.0f, -1.0f, -1.0f};
  const int32_t count = base * 6;
  Stopwatch watch;
  timer_begin(watch);
  for (int32_t pass = 0; more_passes(pass, passes); pass++) array_procedure(e, kT, count);
  *elapsed = stop(watch);
  return e[3];
}

// Loop 3, conditional jumps: 5 × base iterations per pass.  The three
// conditional assignments net to one comparison: j = (j == 1) ? 0 : 1.
float loop3_conditional_jumps(int32_t base, int32_t passes, double* elapsed) {
  int32_t j = 1;
  const int32_t count = base * 5;
  Stopwatch watch;
  timer_begin(watch);
  for (int32_t pass = 0; more_passes(pass, passes); pass++) {
    if (kLoop3ResetsEachPass) j = 1;
    keep_alive(j);
    for (int32_t i = 0; i < count; i++) {
      if (j == 1) j = 2; else j = 3;
      if (j > 2) j = 0; else j = 1;
      if (j < 1) j = 1; else j = 0;
    }
    keep_alive(j);  // j is not reported; without this the loop is dead code
  }
  *elapsed = stop(watch);
  return 1.0f;
}

// Loop 4, integer arithmetic: base iterations per pass; j, k, l stay 1, 2, 3.
float loop4_integer_arithmetic(int32_t base, int32_t passes, double* elapsed) {
  float e[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  Stopwatch watch;
  timer_begin(watch);
  for (int32_t pass = 0; more_passes(pass, passes); pass++) {
    int32_t j = 1, k = 2, l = 3;
    // Without this the compiler knows j, k, l and folds the whole pass.
    keep_alive(j);
    keep_alive(k);
    keep_alive(l);
    for (int32_t i = 0; i < base; i++) {
      j = j * (k - j) * (l - k);
      k = l * k - (l - j) * k;
      l = (l - k) * (k + j);
      e[l - 2] = static_cast<float>(j + k + l);
      e[k - 2] = static_cast<float>(j * k * l);
    }
  }
  *elapsed = stop(watch);
  return e[0] + e[1];
}

// Loop 5, trigonometric functions: base − 1 iterations per pass; t and t1
// alternate from pass to pass.
float loop5_trigonometric(int32_t base, int32_t passes, double* elapsed) {
  float x = 0.5f, y = 0.5f, t = kT;
  const uint16_t saved = precision_begin();
  Stopwatch watch;
  timer_begin(watch);
  for (int32_t pass = 0; more_passes(pass, passes); pass++) {
    for (int32_t i = 1; i < base; i++) {
      x = loop5_angle(x, x, y, t);
      y = loop5_angle(y, x, y, t);
    }
    t = 1.0f - t;
  }
  *elapsed = stop(watch);
  precision_end(saved);
  return y;
}

// The procedure of loop 6: x, y, z through references.
inline void procedure_calls(float& x, float& y, float& z) {
  x = y;
  y = z;
  x = kT * (x + y);
  y = kT1 * (x + y);
  z = (x + y) * 0.5f;
}

// Loop 6, procedure calls: base iterations per pass.
float loop6_procedure_calls(int32_t base, int32_t passes, double* elapsed) {
  float x = 1.0f, y = 1.0f, z = 1.0f;
  Stopwatch watch;
  timer_begin(watch);
  for (int32_t pass = 0; more_passes(pass, passes); pass++) {
    for (int32_t i = 0; i < base; i++) procedure_calls(x, y, z);
  }
  *elapsed = stop(watch);
  return z;
}

// The assignment procedure of loop 7: array by reference, positions by value
// (j, k, l are 1-based).
inline void assignment_procedure(float* e, int32_t j, int32_t k, int32_t l, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    e[j - 1] = e[k - 1];
    e[k - 1] = e[l - 1];
    e[l - 1] = e[j - 1];
  }
}

// Loop 7, assignments: 10 × base iterations per pass; the array is kept
// from pass to pass and the comparison with 23.2 keeps each pass alive.
float loop7_assignments(int32_t base, int32_t passes, double* elapsed) {
  float e[3] = {1.0f, 2.0f, 3.0f};
  int32_t j = 1, k = 2, l = 3;
  const int32_t count = base * 10;
  Stopwatch watch;
  timer_begin(watch);
  for (int32_t pass = 0; more_passes(pass, passes); pass++) {
    assignment_procedure(e, j, k, l, count);
    if (e[0] + e[1] == 23.2f) e[2] = e[2] + 2.0f;
  }
  *elapsed = stop(watch);
  return e[2];
}

// Loop 8, standard functions: base iterations per pass of
// x = sqrt(exp(log(x) ÷ t1)).
float loop8_standard_functions(int32_t base, int32_t passes, double* elapsed) {
  float x = 0.75f;
  const float divisor = loop8_divisor(kT1);
  const uint16_t saved = precision_begin();
  Stopwatch watch;
  timer_begin(watch);
  for (int32_t pass = 0; more_passes(pass, passes); pass++) x = loop8_pass(x, divisor, base);
  *elapsed = stop(watch);
  precision_end(saved);
  return x;
}

}  // namespace

const LoopInfo loop_table[kLoopCount + 1] = {
    {"", 0, 1, 0, 0, nullptr},
    {"MFLOPS1", 12, 10, 16, kKindMflops, loop1_array_elements},
    {"MFLOPS2", 14, 1, 96, kKindMflops, loop2_array_parameter},
    {"IFMIPS ", 345, 5, 3, kKindMops, loop3_conditional_jumps},
    {"INTMIPS", 210, 1, 15, kKindMops, loop4_integer_arithmetic},
    {"COSMOPS", 32, 1, 26, kKindMops, loop5_trigonometric},
    {"MFLOPS3", 899, 1, 6, kKindMflops, loop6_procedure_calls},
    {"EQUMIPS", 616, 10, 3, kKindMops, loop7_assignments},
    {"EXPMOPS", 93, 1, 4, kKindMops, loop8_standard_functions},
};

void run_loop(int32_t thread) {
  const int32_t loop = whetstone_settings.current_loop;
  const LoopInfo& info = loop_table[loop];
  const int32_t base = info.multiplier * whetstone_settings.scale;
  const int32_t passes = whetstone_settings.passes;
  double elapsed = 0.0;
  const float result = info.kernel(base, passes, &elapsed);
  const float seconds = static_cast<float>(elapsed / static_cast<double>(info.repeat));
  const float operations =
      static_cast<float>(info.ops_per_iteration * base) * static_cast<float>(passes);
  record_loop_result(info.name, operations, info.kind, result, seconds, loop, thread, passes);
}
