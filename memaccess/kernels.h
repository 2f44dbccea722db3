// Memory access kernels: one array of 32-bit indices into itself, its
// serial and random fillings, the Read (RD) and Read/Write (RW) kernels that
// sweep it in 512-element blocks, and the per-thread work records.
#pragma once
#include <cstdint>

constexpr int32_t kBlockElements = 512;
constexpr int kMaxThreads = 8;
constexpr int32_t kSinkStride = 32;  // thread t's sink word is element 32·t
constexpr int32_t kSinkElements = kMaxThreads * kSinkStride;
constexpr uint32_t kRandomSeed = 123;

// Result words of the RD kernel; threads' words lie 128 bytes apart.
alignas(128) extern int32_t result_sink[kSinkElements];

// The work of one thread: the window [start, end) that the next call
// sweeps repeat times, and how it moves between calls.
struct ThreadWork {
  int32_t start;
  int32_t end;
  int32_t step;            // 0: the window stays on the whole area
  int32_t limit;           // N of the test; the window wraps there
  int32_t repeat;          // sweeps per kernel call
  int32_t calls;           // calls made (single thread) or to make (workers)
  int32_t words_per_call;  // elements counted per sweep
};

extern ThreadWork thread_work[kMaxThreads];

// The run-time library's rand(): state × 214013 + 2531011, bits 16..30.
uint32_t random_draw(uint32_t* state);

// Element k = k + 1 for k = 0 … count − 1.
void fill_serial(int32_t* array, int32_t count);
// Element k = floor((r1 × 32768 + r2) × n / 2^30) from the next two draws,
// the generator seeded with 123 first: every filling of one n is the same.
void fill_random(int32_t* array, int32_t count, int32_t n);

// Sweeps [start, end) repeat times in whole 512-element blocks.  RD: per
// block 256 index loads, each followed by the data load it addresses, ANDed
// in pairs and ORed, with the previous sink[slot], into sink[slot].  RW: per
// block 128 copies: A[A[base + k]] = A[A[base + k + 2]], k = 0, 4, … 508.
// Every element access is one relaxed 32-bit atomic load or store.
void kernel_rd(int32_t* array, int32_t repeat, int32_t start, int32_t end, int32_t* sink,
               int32_t slot);
void kernel_rw(int32_t* array, int32_t repeat, int32_t start, int32_t end);

// start and end move by step; a window whose start reaches limit goes back
// to [0, step).
void advance_window(ThreadWork& work);
