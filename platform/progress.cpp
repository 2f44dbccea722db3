// Where a run is, and the progress line on a terminal (see progress.h).
#include "platform/progress.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

// One record carries the run's position from the progress_run_start, progress_calibration and
// progress_measurement calls to progress_tick and progress_reached.
struct ProgressState {
  char label[64];
  int total;
  int k;  // 0: calibrating
  char what[96];
  double started;  // CLOCK_MONOTONIC seconds; 0 before a run
  // Time of the last due line; 0 makes progress_due count from started instead.
  double last_line;
};
ProgressState state = {"", 0, 0, "", 0, 0};

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

void progress_run_start(const char* label, int total) {
  std::snprintf(state.label, sizeof state.label, "%s", label);
  state.total = total;
  state.k = 0;
  state.what[0] = '\0';
  state.started = now_seconds();
  state.last_line = 0;
}

void progress_calibration() { state.k = 0; }

// A null what is stored as empty text, and progress_reached then drops the parentheses.
void progress_measurement(int k, const char* what) {
  state.k = k;
  std::snprintf(state.what, sizeof state.what, "%s", what ? what : "");
}

void progress_reached(char* out, size_t size) {
  // Tested before k, which is 0 before a run as well as during calibration.
  if (state.started == 0)
    std::snprintf(out, size, "start");
  else if (state.k == 0)
    std::snprintf(out, size, "calibration");
  else if (state.what[0])
    std::snprintf(out, size, "measurement %d of %d (%s)", state.k, state.total, state.what);
  else
    std::snprintf(out, size, "measurement %d of %d", state.k, state.total);
}

int progress_due(double now, double started, double last_line) {
  // Started at 100 with no line yet, a line is due from 130; if it comes at 135, the next is due
  // from 165.
  const double since = last_line > 0 ? last_line : started;
  return now - since >= kProgressEverySeconds;
}

void format_progress_line(const char* label, const char* reached, double elapsed_s, char* out,
                          size_t size) {
  const long s = elapsed_s > 0 ? static_cast<long>(elapsed_s) : 0;
  char elapsed[48];
  if (s >= 3600)
    std::snprintf(elapsed, sizeof elapsed, "%ld h %02ld min", s / 3600, s / 60 % 60);
  else if (s >= 60)
    std::snprintf(elapsed, sizeof elapsed, "%ld min %02ld s", s / 60, s % 60);
  else
    std::snprintf(elapsed, sizeof elapsed, "%ld s", s);
  std::snprintf(out, size, "%s: %s, %s elapsed", label, reached, elapsed);
}

void progress_tick() {
  if (state.started == 0) return;
  const double now = now_seconds();
  if (!progress_due(now, state.started, state.last_line)) return;
  // Set before the terminal check, so without a terminal isatty too is asked only once per
  // interval.
  state.last_line = now;
  if (!isatty(STDERR_FILENO)) return;
  // Both hold the longest texts, as label is cut to 63 characters and what to 95.
  char reached[192], line[320];
  progress_reached(reached, sizeof reached);
  format_progress_line(state.label, reached, now - state.started, line, sizeof line);
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
}
