// Fillings and kernels of the index array.  The kernels' block bodies are
// written out in full by the macros below: 512 element accesses and one
// counter step and branch per block.
#include "memaccess/kernels.h"

#include <atomic>

alignas(128) int32_t result_sink[kSinkElements];
ThreadWork thread_work[kMaxThreads];

namespace {

// One relaxed 32-bit atomic access: a plain aligned move on x86, and
// well-defined when eight threads read and write one array at once.
[[gnu::always_inline]] inline int32_t load(int32_t* p) {
  return std::atomic_ref<int32_t>(*p).load(std::memory_order_relaxed);
}
[[gnu::always_inline]] inline void store(int32_t* p, int32_t value) {
  std::atomic_ref<int32_t>(*p).store(value, std::memory_order_relaxed);
}

// An element used as an index: sign-extended to the address size.
#if SUITE_BITS == 64
[[gnu::always_inline]] inline intptr_t widen(int32_t index) { return index; }
#else
[[gnu::always_inline]] inline int32_t widen(int32_t index) { return index; }
#endif

// Makes acc a register value here: without it the compiler gathers all the
// block's loaded values first (spilling them to the stack) and combines
// them at the end.
[[gnu::always_inline]] inline void keep_in_register(int32_t& acc) { asm volatile("" : "+r"(acc)); }

// Blocks of 512 covering [start, end), rounded up; start < end.
inline uint32_t block_count(int32_t start, int32_t end) {
  return (static_cast<uint32_t>(end - start - 1) >> 9) + 1;
}

}  // namespace

uint32_t random_draw(uint32_t* state) {
  *state = *state * 214013u + 2531011u;
  return (*state >> 16) & 32767u;
}

void fill_serial(int32_t* array, int32_t count) {
  for (int32_t k = 0; k < count; k++) array[k] = k + 1;
}

void fill_random(int32_t* array, int32_t count, int32_t n) {
  uint32_t state = kRandomSeed;
  for (int32_t k = 0; k < count; k++) {
    const uint32_t r1 = random_draw(&state);
    const uint32_t r2 = random_draw(&state);
    const uint64_t v = r1 * 32768u + r2;  // below 2^30
    // v × n needs up to 55 bits: exact in 64-bit arithmetic.
    array[k] = static_cast<int32_t>((v * static_cast<uint64_t>(n)) >> 30);
  }
}

// RD pair j: two index loads, then the two data loads they address, ANDed
// and ORed into acc.  Each data load depends on its own index load only, so
// the loads of successive pairs overlap; the only chain across blocks is the
// sink word.
#define RD_PAIR(j)                            \
  {                                           \
    const int32_t i0 = load(p + 4 * (j) + 2); \
    const int32_t i1 = load(p + 4 * (j) + 4); \
    const int32_t d0 = load(a + widen(i0));   \
    acc |= d0 & load(a + widen(i1));          \
    keep_in_register(acc);                    \
  }
#define RD_PAIRS2(j) RD_PAIR(j) RD_PAIR((j) + 1)
#define RD_PAIRS4(j) RD_PAIRS2(j) RD_PAIRS2((j) + 2)
#define RD_PAIRS8(j) RD_PAIRS4(j) RD_PAIRS4((j) + 4)
#define RD_PAIRS16(j) RD_PAIRS8(j) RD_PAIRS8((j) + 8)
#define RD_PAIRS32(j) RD_PAIRS16(j) RD_PAIRS16((j) + 16)
#define RD_PAIRS64(j) RD_PAIRS32(j) RD_PAIRS32((j) + 32)

// Per block: 256 index loads, each with the data load it addresses, 128 ANDs
// and 128 ORs in registers, one sink load and store.  keep_in_register keeps
// GCC from collecting all 256 values first and spilling them; in the 32-bit
// build the seven registers leave the block counter on the stack (one
// decrement in memory per block).
void kernel_rd(int32_t* array, int32_t repeat, int32_t start, int32_t end, int32_t* sink,
               int32_t slot) {
  int32_t* const a = array;
  int32_t* const word = sink + slot;
  for (int32_t r = 0; r < repeat; r++) {
    if (start >= end) continue;
    int32_t* p = array + start;
    for (uint32_t b = block_count(start, end); b != 0; b--, p += kBlockElements) {
      int32_t acc = load(a + widen(load(p))) & load(word);
#if SUITE_BITS == 64
      RD_PAIRS64(0) RD_PAIRS32(64) RD_PAIRS16(96) RD_PAIRS8(112) RD_PAIRS4(120) RD_PAIRS2(124)
#else
      // The 32-bit order: pairs 90 … 125, then 0 … 89, then 126.
      RD_PAIRS32(90) RD_PAIRS4(122)
      RD_PAIRS64(0) RD_PAIRS16(64) RD_PAIRS8(80) RD_PAIRS2(88)
#endif
      RD_PAIR(126)
      acc |= load(a + widen(load(p + 510)));
      store(word, acc);
    }
  }
}

// RW step k: destination and source indices, then the copy.
#define RW_STEP(k)                              \
  {                                             \
    const int32_t dst = load(p + (k));          \
    const int32_t src = load(p + (k) + 2);      \
    store(a + widen(dst), load(a + widen(src))); \
  }
#define RW_STEPS2(k) RW_STEP(k) RW_STEP((k) + 4)
#define RW_STEPS4(k) RW_STEPS2(k) RW_STEPS2((k) + 8)
#define RW_STEPS8(k) RW_STEPS4(k) RW_STEPS4((k) + 16)
#define RW_STEPS16(k) RW_STEPS8(k) RW_STEPS8((k) + 32)
#define RW_STEPS32(k) RW_STEPS16(k) RW_STEPS16((k) + 64)
#define RW_STEPS64(k) RW_STEPS32(k) RW_STEPS32((k) + 128)

// Per block: 256 index loads, 128 data loads and 128 stores, each copy's
// addresses from the two index loads just before it; no arithmetic on data.
void kernel_rw(int32_t* array, int32_t repeat, int32_t start, int32_t end) {
  int32_t* const a = array;
  for (int32_t r = 0; r < repeat; r++) {
    if (start >= end) continue;
    int32_t* p = array + start;
    for (uint32_t b = block_count(start, end); b != 0; b--, p += kBlockElements) {
      RW_STEPS64(0) RW_STEPS64(256)
    }
  }
}

void advance_window(ThreadWork& work) {
  work.start += work.step;
  work.end += work.step;
  if (work.start >= work.limit) {
    work.start = 0;
    work.end = work.step;
  }
}
