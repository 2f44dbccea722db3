// Ctrl-C and termination requests (SIGINT, SIGTERM) as a flag that the
// programs poll at their own safe points.
#pragma once

// Installs the handlers: the first signal sets the flag; a second one ends
// the process at once with status 130.
void install_interrupt_handlers();
// 1 once SIGINT or SIGTERM has arrived.
int interrupt_requested();
// Clears the flag (a new program start in the same process, tests).
void clear_interrupt();
