// The precision recipe of this build: the only place where the 32-bit and
// the 64-bit Whetstone differ.  The check values each build expects come
// from its own recipe, so a recipe must not be mixed with the other's.
#pragma once
#include <cstdint>

// The benchmark's constants: t, t1 and t2 (used as a multiplication by 0.5
// wherever the loops divide by it).
constexpr float kT = 0.49999975f;   // 0x3EFFFFF8
constexpr float kT1 = 0.50000025f;  // 0x3F000004
constexpr float kT2 = 2.0f;

#if SUITE_BITS == 32
#include "whetstone/recipe_x87.h"
#else
#include "whetstone/recipe_libm.h"
#endif
