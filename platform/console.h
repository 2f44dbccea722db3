// Single-key console input, and a terminal watched for Escape while a run
// goes on without a window.
//
// A program waits for a key only when it runs alone on a terminal:
// standard input is one and the suite runner did not start it.  The runner
// (tools/run-suite) sets SUITE_RUNNER=1 and gives its programs /dev/null as
// standard input; Escape typed in the runner's terminal still reaches the
// program through its controlling terminal.
#pragma once

// 1 when a "Press a key" prompt would wait: standard input is a terminal
// and SUITE_RUNNER is not 1.
int console_key_waits();
// Waits for one key press on a terminal: raw, without echo and without
// Enter; the terminal settings are always restored.  Returns the key's
// first byte, or -1 at once when console_key_waits() is 0 or at end of
// input, so scripts, pipes and the suite runner never hang on it.
int console_read_key();

// Starts watching for Escape: standard input when it is a terminal, else
// under the suite runner the controlling terminal (only while this process
// is in its foreground group).  The terminal goes to non-canonical mode
// without echo (Ctrl-C still signals) until console_watch_end or the
// process ends.  1 when a terminal is watched.
int console_watch_begin();
// 1 when Escape was typed since the last look (what is waiting is read,
// nothing blocks); an escape sequence (arrow keys, function keys) is not
// Escape.  0 when no terminal is watched.
int console_escape_typed();
void console_watch_end();
// Restores a watched terminal; async-signal-safe, for an exit from a
// signal handler.
void console_restore_at_exit();
// 1 when bytes (what read returned) hold an Escape key press: an ESC not
// followed by '[' or 'O'.  Pure, for tests.
int escape_in(const unsigned char* bytes, int count);
