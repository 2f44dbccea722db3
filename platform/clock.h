// Clocks of the Linux layer: the high-resolution performance counter that
// every timing uses, a separate millisecond tick clock for cross-checks, and a millisecond sleep.
#pragma once
#include <cstdint>

// Monotonic count in nanoseconds (CLOCK_MONOTONIC); never decreases.
int64_t perf_counter_read();
// Ticks per second of perf_counter_read: always 1,000,000,000.
int64_t perf_counter_frequency();

// Milliseconds from a clock source other than the performance counter
// (CLOCK_MONOTONIC_RAW, not slewed by time adjustment; 1 ms resolution or
// better), wrapping at 2^32 like a millisecond tick count.
uint32_t tick_clock_ms();

// Suspends the calling thread for at least ms milliseconds.
void sleep_ms(uint32_t ms);
