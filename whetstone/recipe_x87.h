// 32-bit recipe: SSE scalar single precision with the addition orders below
// for loops 1 and 2; loops 5 and 8 on the x87 unit (fsin, fcos, fpatan;
// fyl2x, f2xm1 with fscale, fsqrt) at 53-bit precision control.
#pragma once
#include <cstdint>

constexpr const char* kBuildDescription =
    "32 bit Version, GNU C++ " __VERSION__ ", SSE scalar, x87 functions";

constexpr double kExpectedCheckValues[9] = {
    0.0,
    -1.1239168643951416,   // loop 1
    -1.1313307285308838,   // loop 2
    1.0,                   // loop 3
    12.0,                  // loop 4
    0.49904659390449524,   // loop 5
    0.9999998211860657,    // loop 6
    3.0,                   // loop 7
    0.7509552836418152,    // loop 8
};

// j of loop 3 starts at 1 before every pass.
constexpr bool kLoop3ResetsEachPass = true;

// Single-precision sums are not associative: these orders are the recipe.
inline void loop1_iteration(float& x1, float& x2, float& x3, float& x4, float t) {
  x1 = (((x3 + x2) + x1) - x4) * t;
  x2 = (((x2 + x1) - x3) + x4) * t;
  x3 = (((x1 - x2) + x4) + x3) * t;
  x4 = (((x4 - x1) + x3) + x2) * t;
}

inline void loop2_iteration(float* e, float t) {
  e[0] = (((e[2] + e[1]) + e[0]) - e[3]) * t;
  e[1] = (((e[1] + e[0]) - e[2]) + e[3]) * t;
  e[2] = (((e[0] - e[1]) + e[2]) + e[3]) * t;
  e[3] = (((e[2] + e[1]) + e[3]) - e[0]) * 0.5f;
}

#define X87_ALL_REGISTERS "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"

// GNU as spells the x87 reverse forms the other way round from Intel: here
// "fsubrp" and "fdivrp" leave st(1) − st(0) and st(1) ÷ st(0), and
// "fsubr %st(0), %st(1)" leaves st(1) − st(0) in st(1).

// t × atan(t2 × sin(s) × cos(s) ÷ (cos(x + y) + cos(x − y) − 1)), the whole
// right-hand side in x87 registers; only the stored result is single.
inline float loop5_angle(float s, float x, float y, float t) {
  static const float t2 = kT2;
  float angle;
  asm("flds %[s]\n\t"
      "fsin\n\t"
      "fmuls %[t2]\n\t"          // t2 × sin(s)
      "flds %[s]\n\t"
      "fcos\n\t"
      "fmulp\n\t"                // × cos(s)
      "flds %[x]\n\t"
      "fadds %[y]\n\t"
      "fcos\n\t"                 // cos(x + y)
      "flds %[x]\n\t"
      "fsubs %[y]\n\t"
      "fcos\n\t"                 // cos(x − y)
      "faddp\n\t"
      "fld1\n\t"
      "fsubrp\n\t"               // cos(x + y) + cos(x − y) − 1
      "fdivrp\n\t"               // quotient
      "fld1\n\t"
      "fpatan\n\t"               // atan(quotient ÷ 1)
      "fmuls %[t]\n\t"
      "fstps %[angle]"
      : [angle] "=m"(angle)
      : [s] "m"(s), [x] "m"(x), [y] "m"(y), [t] "m"(t), [t2] "m"(t2)
      : X87_ALL_REGISTERS);
  return angle;
}

// Loop 8 multiplies by 1 ÷ t1, computed once in single precision.
inline float loop8_divisor(float t1) { return 1.0f / t1; }

// One pass of loop 8 with x in an x87 register throughout, rounded to single
// only at the end: x = sqrt(2^(log2(e) × ln(x) × reciprocal)).
inline float loop8_pass(float x, float reciprocal, int32_t count) {
  if (count <= 0) return x;
  float out;
  asm("flds %[x]\n\t"
      "1:\n\t"
      "fldln2\n\t"
      "fxch\n\t"
      "fyl2x\n\t"                // ln(x)
      "fmuls %[r]\n\t"           // ÷ t1
      "fldl2e\n\t"
      "fmulp\n\t"                // exponent as a power of two: v
      "fld %%st(0)\n\t"
      "frndint\n\t"              // n = round(v)
      "fsubr %%st(0), %%st(1)\n\t"
      "fxch\n\t"
      "f2xm1\n\t"                // 2^(v − n) − 1
      "fld1\n\t"
      "faddp\n\t"
      "fscale\n\t"               // × 2^n
      "fstp %%st(1)\n\t"
      "fsqrt\n\t"
      "decl %[n]\n\t"
      "jnz 1b\n\t"
      "fstps %[out]"
      : [out] "=m"(out), [n] "+r"(count)
      : [x] "m"(x), [r] "m"(reciprocal)
      : X87_ALL_REGISTERS, "cc");
  return out;
}

#undef X87_ALL_REGISTERS

// The expected values assume 53-bit (double) x87 precision, round to
// nearest, all exceptions masked: control word 0x027F.  Returns the caller's
// control word for precision_end.
inline uint16_t precision_begin() {
  uint16_t saved;
  const uint16_t double_precision = 0x027F;
  asm volatile("fnstcw %0" : "=m"(saved));
  asm volatile("fldcw %0" : : "m"(double_precision));
  return saved;
}

inline void precision_end(uint16_t saved) { asm volatile("fldcw %0" : : "m"(saved)); }
