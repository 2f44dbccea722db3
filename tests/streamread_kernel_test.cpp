// The read kernels on small buffers: the pattern survives any number of
// passes; exactly the words at the mode's stride within the first `words`
// words are loaded (so the block counts and the strides show in which
// cleared bits reach the result); empty calls touch nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "streamread/kernels.h"

namespace {

bool cpu_has_sse2() { return __builtin_cpu_supports("sse2"); }

// A 16-byte aligned buffer of count words, all data_pattern.
struct PatternBuffer {
  BusWord* words = nullptr;
  intptr_t count;
  explicit PatternBuffer(intptr_t n) : count(n) {
    void* p = nullptr;
    if (posix_memalign(&p, 16, static_cast<size_t>(n) * sizeof(BusWord)) != 0) std::abort();
    words = static_cast<BusWord*>(p);
    for (intptr_t i = 0; i < n; ++i) words[i] = data_pattern;
  }
  ~PatternBuffer() { std::free(words); }
  PatternBuffer(const PatternBuffer&) = delete;
  PatternBuffer& operator=(const PatternBuffer&) = delete;
};

Sse2Accumulator pattern_accumulator() { return {{sse2_pattern, sse2_pattern, sse2_pattern, sse2_pattern}}; }

constexpr BusWord kClearedBit = data_pattern & ~static_cast<BusWord>(1);

TEST(ReadKernels, PatternSurvivesAnyNumberOfPasses) {
  PatternBuffer buffer(1536);
  for (int m = 0; m < kSse2Mode; ++m) {
    for (intptr_t passes : {1, 2, 7}) {
      SCOPED_TRACE(std::string(read_modes[m].label) + " passes " + std::to_string(passes));
      BusWord result = data_pattern;
      read_modes[m].kernel(buffer.words, buffer.count, passes, &result);
      EXPECT_EQ(result, data_pattern);
    }
  }
  if (cpu_has_sse2()) {
    Sse2Accumulator accumulator = pattern_accumulator();
    for (int pass = 0; pass < 5; ++pass)
      read_sse2(buffer.words, buffer.count * word_bytes / kSse2BlockBytes, &accumulator);
    for (uint32_t lane : accumulator.lanes) EXPECT_EQ(lane, sse2_pattern);
  }
  for (intptr_t i = 0; i < buffer.count; ++i) ASSERT_EQ(buffer.words[i], data_pattern);
}

// words = 768 over a 1536-word buffer: one cleared bit in word w reaches
// the result exactly when w < 768 and w is a multiple of the stride.  So
// modes 0 and 1 run one 768-word block, mode 2 two, mode 3 three, mode 4
// six and mode 5 twelve, and nothing beyond `words` is read.
TEST(ReadKernels, ExactlyTheStridedWordsOfWholeBlocksAreLoaded) {
  PatternBuffer buffer(1536);
  for (int m = 0; m < kSse2Mode; ++m) {
    const int stride = static_cast<int>(read_modes[m].increment);
    int loaded = 0;
    for (intptr_t w = 0; w < buffer.count; ++w) {
      buffer.words[w] = kClearedBit;
      BusWord result = data_pattern;
      read_modes[m].kernel(buffer.words, 768, 3, &result);
      buffer.words[w] = data_pattern;
      const bool expect_loaded = w < 768 && w % stride == 0;
      ASSERT_EQ(result, expect_loaded ? kClearedBit : data_pattern)
          << read_modes[m].label << " word " << w;
      loaded += expect_loaded;
    }
    EXPECT_EQ(loaded / read_modes[m].loads_per_block, 768 / read_modes[m].block_words)
        << read_modes[m].label;
  }
}

// 6144 bytes are six 1024-byte blocks: a cleared bit in any 32-bit lane
// of them reaches the same lane of the accumulator; one beyond does not.
TEST(ReadKernels, Sse2ReadsEveryLaneOfItsBlocksOnly) {
  if (!cpu_has_sse2()) GTEST_SKIP() << "no SSE2";
  PatternBuffer buffer(2 * 6144 / word_bytes);
  uint32_t* lanes = reinterpret_cast<uint32_t*>(buffer.words);
  const int lane_count = 2 * 6144 / 4;
  for (int i = 0; i < lane_count; ++i) {
    const uint32_t saved = lanes[i];
    lanes[i] = sse2_pattern & ~1u;
    Sse2Accumulator accumulator = pattern_accumulator();
    read_sse2(buffer.words, 6, &accumulator);
    lanes[i] = saved;
    for (int l = 0; l < 4; ++l) {
      const bool changed = i < 6144 / 4 && i % 4 == l;
      ASSERT_EQ(accumulator.lanes[l], changed ? (sse2_pattern & ~1u) : sse2_pattern)
          << "lane " << i << " accumulator lane " << l;
    }
  }
}

TEST(ReadKernels, NoWordsOrNoPassesTouchNothing) {
  PatternBuffer buffer(768);
  std::memset(buffer.words, 0, 768 * sizeof(BusWord));  // any block would clear the result
  const BusWord start = static_cast<BusWord>(0x1234567812345678ull);
  struct Case {
    intptr_t words, passes;
  } cases[] = {{0, 1}, {768, 0}, {-768, 1}, {768, -1}};
  for (int m = 0; m < kSse2Mode; ++m) {
    for (const Case& c : cases) {
      BusWord result = start;
      read_modes[m].kernel(buffer.words, c.words, c.passes, &result);
      EXPECT_EQ(result, start) << read_modes[m].label << " words " << c.words << " passes "
                               << c.passes;
    }
  }
  if (cpu_has_sse2()) {
    Sse2Accumulator accumulator = pattern_accumulator();
    read_sse2(buffer.words, 0, &accumulator);
    for (uint32_t lane : accumulator.lanes) EXPECT_EQ(lane, sse2_pattern);
  }
}

}  // namespace
