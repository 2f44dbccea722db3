// Where a run is: calibration, or measurement k of n and what it measures.
// It names the point a stopped run reached (the stop record in the
// contention sidecar) and, on a terminal, becomes a progress line on
// standard error at most every 30 s ("strider64: measurement 12 of 120
// (Inc16wds, 2 threads), 1 min 30 s elapsed").  The line never reaches a
// results file, and is not written when standard error is no terminal (a
// log file, a pipe).
#pragma once
#include <cstddef>

constexpr double kProgressEverySeconds = 30;

// A run of total measurements begins (label names the program: strider64);
// it calibrates first.
void progress_run_start(const char* label, int total);
void progress_calibration();
// Measurement k (1-based) of the run's total begins; what says what it is.
void progress_measurement(int k, const char* what);
// The point reached: "calibration" or "measurement 12 of 120 (Inc16wds, 2
// threads)"; "start" before progress_run_start.
void progress_reached(char* out, size_t size);
// Prints the progress line when one is due and standard error is a
// terminal.  Cheap: the drivers call it between measurements and while
// they wait for workers.
void progress_tick();

// Pure parts, for tests.
// 1 when a line is due at now: kProgressEverySeconds after the start,
// then as long after the last line.
int progress_due(double now, double started, double last_line);
// "LABEL: REACHED, 1 min 30 s elapsed" (seconds alone under a minute,
// hours from an hour).
void format_progress_line(const char* label, const char* reached, double elapsed_s, char* out,
                          size_t size);
