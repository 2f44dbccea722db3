// Single-key console input.
#pragma once

// Waits for one key press on a terminal: raw, without echo and without
// Enter; the terminal settings are always restored.  Returns the key's
// first byte, or -1 at once when standard input is not a terminal or is
// at end of input, so scripts and pipes never hang on it.
int console_read_key();
