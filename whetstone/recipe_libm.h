// 64-bit recipe: single-precision library functions, double atan, every
// statement evaluated strictly left to right.
#pragma once
#include <cmath>
#include <cstdint>

constexpr const char* kBuildDescription =
    "64 bit Version, GNU C++ " __VERSION__ ", SSE scalar, C library functions";

constexpr double kExpectedCheckValues[9] = {
    0.0,
    -1.1247501373291016,   // loop 1
    -1.1313306093215942,   // loop 2
    1.0,                   // loop 3
    12.0,                  // loop 4
    0.49909302592277527,   // loop 5
    0.9999998211860657,    // loop 6
    3.0,                   // loop 7
    0.7511062622070312,    // loop 8
};

// j of loop 3 starts at 1 once, before the first pass.
constexpr bool kLoop3ResetsEachPass = false;

inline void loop1_iteration(float& x1, float& x2, float& x3, float& x4, float t) {
  x1 = (x1 + x2 + x3 - x4) * t;
  x2 = (x1 + x2 - x3 + x4) * t;
  x3 = (x1 - x2 + x3 + x4) * t;
  x4 = (-x1 + x2 + x3 + x4) * t;
}

inline void loop2_iteration(float* e, float t) {
  e[0] = (e[0] + e[1] + e[2] - e[3]) * t;
  e[1] = (e[0] + e[1] - e[2] + e[3]) * t;
  e[2] = (e[0] - e[1] + e[2] + e[3]) * t;
  e[3] = (-e[0] + e[1] + e[2] + e[3]) * 0.5f;
}

// t × atan(t2 × sin(s) × cos(s) ÷ (cos(x + y) + cos(x − y) − 1)): the
// products and the cosine sum in single, the rest in double.
inline float loop5_angle(float s, float x, float y, float t) {
  float product = kT2 * sinf(s) * cosf(s);
  float cosines = cosf(x + y) + cosf(x - y);
  return static_cast<float>(static_cast<double>(t) *
                            atan(product / (static_cast<double>(cosines) - 1.0)));
}

// Loop 8 divides by t1 itself.
inline float loop8_divisor(float t1) { return t1; }

// One pass of loop 8, x rounded to single after every iteration.
inline float loop8_pass(float x, float divisor, int32_t count) {
  for (int32_t i = 0; i < count; i++) x = sqrtf(expf(logf(x) / divisor));
  return x;
}

// No x87 code in this build: nothing to set around loops 5 and 8.
inline uint16_t precision_begin() { return 0; }
inline void precision_end(uint16_t) {}
