// SIGINT and SIGTERM become a flag; nothing else is done in the handler,
// so the program can flush and close its files at a safe point.
#include "platform/interrupt.h"

#include <csignal>
#include <unistd.h>

namespace {

volatile sig_atomic_t interrupt_signal = 0;

void on_interrupt(int sig) {
  if (interrupt_signal != 0) _exit(128 + sig);  // asked twice: do not wait any more
  interrupt_signal = sig;
}

}  // namespace

void install_interrupt_handlers() {
  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int interrupt_requested() { return interrupt_signal != 0; }

int interrupt_exit_status() { return 128 + (interrupt_signal != 0 ? interrupt_signal : SIGINT); }

void clear_interrupt() { interrupt_signal = 0; }

void raise_interrupt_flag(int sig) { interrupt_signal = sig; }
