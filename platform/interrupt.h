// Ctrl-C and termination requests (SIGINT, SIGTERM) as a flag that the
// programs poll at their own safe points.
#pragma once

// Installs the handlers: the first signal sets the flag; a second one ends
// the process at once with status 128 + its number.
void install_interrupt_handlers();
// 1 once SIGINT or SIGTERM has arrived.
int interrupt_requested();
// The exit status for the signal that arrived: 130 for SIGINT, 143 for
// SIGTERM (what a shell reports); 130 when none arrived.
int interrupt_exit_status();
// The signal that arrived (0: none) and when (seconds since the epoch).
int interrupt_signal_number();
long long interrupt_time();
// Clears the flag (a new program start in the same process, tests).
void clear_interrupt();
// Sets the flag as signal sig would (tests, and code that turns another
// event into a stop request).
void raise_interrupt_flag(int sig);
