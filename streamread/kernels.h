// The bus speed read kernels: fully unrolled streams of loads ANDed into one
// register, with the word width of the build (32 bits in strider32, 64 in
// strider64), and one 128-bit SSE2 kernel.  Every buffer word holds
// data_pattern, so any number of ANDs leaves the pattern in place; the
// driver checks the result words and accumulators at the end of a run.
#pragma once
#include <cstdint>

#if SUITE_BITS == 32
using BusWord = uint32_t;
#else
using BusWord = uint64_t;
#endif

constexpr int word_bytes = static_cast<int>(sizeof(BusWord));
constexpr BusWord data_pattern = static_cast<BusWord>(0x5555555555555555ull);
constexpr uint32_t sse2_pattern = 0x55555555u;
constexpr int kSse2BlockBytes = 1024;

// One thread's 128-bit accumulator (four 32-bit lanes).
struct alignas(16) Sse2Accumulator {
  uint32_t lanes[4];
};

extern "C" {
// Integer kernels (streamread/kernels_int.S): for every block of the first
// words words, one load and n - 1 ANDs with memory into one register, then
// one AND of that register into *result.  Nothing happens when words or
// passes is 0 or negative.  words must be a multiple of the block.
void read_inc32(const BusWord* buffer, intptr_t words, intptr_t passes, BusWord* result);
void read_inc16(const BusWord* buffer, intptr_t words, intptr_t passes, BusWord* result);
void read_inc8(const BusWord* buffer, intptr_t words, intptr_t passes, BusWord* result);
void read_inc4(const BusWord* buffer, intptr_t words, intptr_t passes, BusWord* result);
void read_inc2(const BusWord* buffer, intptr_t words, intptr_t passes, BusWord* result);
void read_all(const BusWord* buffer, intptr_t words, intptr_t passes, BusWord* result);
// SSE2 kernel (streamread/kernels_sse2.S): one pass of 64 PANDs per
// 1024-byte block into one xmm register that starts from and ends in
// *accumulator.  Nothing happens when blocks is 0 or negative.  Only call
// it when the processor has SSE2.  buffer must be 16-byte aligned.
void read_sse2(const void* buffer, intptr_t blocks, Sse2Accumulator* accumulator);
}

using IntegerKernel = void (*)(const BusWord*, intptr_t, intptr_t, BusWord*);

#include "suite/strider.h"

// The modes of suite/strider.h; the last needs SSE2.
constexpr int kModeCount = static_cast<int>(std::size(suite::kStriderTests));
constexpr int kSse2Mode = kModeCount - 1;
static_assert(suite::kStriderTests[kSse2Mode].needs != nullptr, "the SSE2 mode comes last");

// One test mode: what the driver runs and what the reports call it.
struct ReadMode {
  const char* label;       // its name (suite/strider.h)
  double increment;        // address increment in words (mode 6: 1)
  int block_words;         // words per unrolled block (mode 6: 1024 bytes)
  int loads_per_block;
  IntegerKernel kernel;    // nullptr for mode 6
};

extern const ReadMode read_modes[kModeCount];
