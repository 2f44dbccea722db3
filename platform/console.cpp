// Single-key console input without echo or Enter.
#include "platform/console.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>

namespace {

// Reads one byte from the terminal with line buffering and echo off, then puts back the settings
// and signal handlers. The saved settings are file-level because the signal handler needs them
// too, so calls must not overlap.
termios saved_settings;

// A signal during the wait must not leave the terminal without echo.
void restore_and_reraise(int sig) {
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  // The default action must be set before the raise, or the signal would come back to this
  // handler.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

int console_read_key() {
  if (!isatty(STDIN_FILENO)) return -1;
  // Settings are saved before the handlers go in, so the handler has valid ones to restore.
  if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return -1;

  struct sigaction restore {}, old_int {}, old_term {}, old_hup {};
  restore.sa_handler = restore_and_reraise;
  sigemptyset(&restore.sa_mask);
  sigaction(SIGINT, &restore, &old_int);
  sigaction(SIGTERM, &restore, &old_term);
  sigaction(SIGHUP, &restore, &old_hup);

  termios raw = saved_settings;
  // ISIG stays as it was, so Ctrl-C can still raise SIGINT during the wait.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // One byte and no timeout: read blocks until a key arrives.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);

  unsigned char key = 0;
  ssize_t got = read(STDIN_FILENO, &key, 1);

  tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  sigaction(SIGHUP, &old_hup, nullptr);
  return got == 1 ? key : -1;
}
