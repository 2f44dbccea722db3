// Single-key console input without echo or Enter, and the terminal watched
// for Escape during a run without a window (see console.h).
#include "platform/console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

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

int under_suite_runner() {
  const char* v = std::getenv("SUITE_RUNNER");
  return v && std::strcmp(v, "1") == 0;
}

// The watched terminal: its descriptor (-1: none), whether it was opened
// here, and its settings before the watch.
int watch_fd = -1;
int watch_opened = 0;
termios watch_saved;

// 1 unless fd is this process's controlling terminal and another process
// group holds it (only then would a read or a setting stop the process).
int in_foreground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();
}

}  // namespace

int console_key_waits() { return isatty(STDIN_FILENO) && !under_suite_runner(); }

int console_read_key() {
  if (!console_key_waits()) return -1;
  if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return -1;

  struct sigaction restore {}, old_int {}, old_term {}, old_hup {};
  restore.sa_handler = restore_and_reraise;
  sigemptyset(&restore.sa_mask);
  sigaction(SIGINT, &restore, &old_int);
  sigaction(SIGTERM, &restore, &old_term);
  sigaction(SIGHUP, &restore, &old_hup);

  termios raw = saved_settings;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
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

int escape_in(const unsigned char* bytes, int count) {
  for (int i = 0; i < count; ++i)
    if (bytes[i] == 0x1b && (i + 1 == count || (bytes[i + 1] != '[' && bytes[i + 1] != 'O'))) return 1;
  return 0;
}

int console_watch_begin() {
  if (watch_fd >= 0) return 1;
  int fd = -1, opened = 0;
  if (isatty(STDIN_FILENO)) {
    fd = STDIN_FILENO;
  } else if (under_suite_runner()) {
    fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    opened = fd >= 0;
  }
  // A process outside the terminal's foreground group would be stopped
  // by its first read or setting (SIGTTIN, SIGTTOU).
  if (fd < 0 || !in_foreground(fd) || tcgetattr(fd, &watch_saved) != 0) {
    if (opened) close(fd);
    return 0;
  }
  termios watch = watch_saved;
  watch.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  watch.c_cc[VMIN] = 0;  // a read returns at once with what is waiting
  watch.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &watch) != 0) {
    if (opened) close(fd);
    return 0;
  }
  watch_fd = fd;
  watch_opened = opened;
  static int registered = 0;
  if (!registered) registered = std::atexit(console_watch_end) == 0;
  return 1;
}

int console_escape_typed() {
  if (watch_fd < 0 || !in_foreground(watch_fd)) return 0;
  unsigned char bytes[64];
  int found = 0;
  ssize_t n;
  while ((n = read(watch_fd, bytes, sizeof bytes)) > 0)
    if (escape_in(bytes, static_cast<int>(n))) found = 1;
  return found;
}

void console_watch_end() {
  if (watch_fd < 0) return;
  if (in_foreground(watch_fd)) tcsetattr(watch_fd, TCSANOW, &watch_saved);
  if (watch_opened) close(watch_fd);
  watch_fd = -1;
  watch_opened = 0;
}

void console_restore_at_exit() {
  if (watch_fd >= 0 && in_foreground(watch_fd)) tcsetattr(watch_fd, TCSANOW, &watch_saved);
}
