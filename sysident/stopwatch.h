// Performance-counter stopwatch: every speed in the suite is work divided by
// the seconds one of these reports.
#pragma once
#include <cstdint>

struct Stopwatch {
  int64_t start_count;
  double last_seconds;
  int32_t last_milliseconds;
};

struct ElapsedTime {
  double seconds;
  int32_t milliseconds;  // truncated toward zero
};

// The counter behind every stopwatch; tests install fakes.
struct CounterSource {
  int64_t (*count)();
  int64_t (*frequency)();
};
extern CounterSource counter_source;

// Program-wide stopwatch for single-threaded timing (calibration, clock
// measurement, drivers that start the clock before releasing workers).
extern Stopwatch program_stopwatch;

void timer_begin(Stopwatch& watch);
// Reads the elapsed time since timer_begin, stores it as the last reading
// and returns it.  Workers sharing one started stopwatch must use the
// returned value, not the stored one.
ElapsedTime timer_elapsed(Stopwatch& watch);

// Seconds and truncated milliseconds of a tick difference.
ElapsedTime elapsed_from_ticks(int64_t ticks, int64_t frequency);
