// Clocks of the Linux layer.
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

// Wraps the system clocks and sleep. The counter and the tick clock read different kernel clocks,
// so one can check the other, and only differences between readings of the same clock mean
// anything.
int64_t perf_counter_read() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened before multiplying, so the product is formed in 64 bits even where time_t is narrower.
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t perf_counter_frequency() { return 1000000000; }

uint32_t tick_clock_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  // Wraps like a 32-bit millisecond count; callers subtract readings.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 +
                               static_cast<uint64_t>(now.tv_nsec / 1000000));
}

void sleep_ms(uint32_t ms) {
  timespec want{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  // nanosleep stores the time left in want, so a signal resumes the remainder instead of
  // restarting the full wait.
  while (nanosleep(&want, &want) != 0 && errno == EINTR) {
  }
}
