// Performance-counter stopwatch.
#include "sysident/stopwatch.h"

#include "platform/clock.h"

// Turns counter readings into seconds and milliseconds: timer_begin stores a start count, and
// timer_elapsed subtracts it from a new one without stopping the watch, so one start can serve
// several readings.
CounterSource counter_source = {perf_counter_read, perf_counter_frequency};
Stopwatch program_stopwatch = {0, 0.0, 0};

void timer_begin(Stopwatch& watch) { watch.start_count = counter_source.count(); }

// With 1500 ticks at a frequency of 1000000 this gives 0.0015 seconds and 1 millisecond; frequency
// must not be 0.
ElapsedTime elapsed_from_ticks(int64_t ticks, int64_t frequency) {
  ElapsedTime t;
  t.seconds = static_cast<double>(ticks) / static_cast<double>(frequency);
  t.milliseconds = static_cast<int32_t>(t.seconds * 1000.0);
  return t;
}

ElapsedTime timer_elapsed(Stopwatch& watch) {
  // Subtract in 64 bits before converting, so long intervals stay exact.
  int64_t ticks = counter_source.count() - watch.start_count;
  ElapsedTime t = elapsed_from_ticks(ticks, counter_source.frequency());
  watch.last_seconds = t.seconds;
  watch.last_milliseconds = t.milliseconds;
  return t;
}
