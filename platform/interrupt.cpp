// SIGINT and SIGTERM become a flag; nothing else is done in the handler,
// so the program can flush and close its files at a safe point.
#include "platform/interrupt.h"

#include "platform/console.h"

#include <csignal>
#include <ctime>
#include <unistd.h>

#include <atomic>

namespace {

// Lock-free, so the handler may set it; atomic, because worker threads
// read it while the handler runs on another thread.
std::atomic<int> interrupt_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<long> interrupt_seconds{0};
static_assert(std::atomic<long>::is_always_lock_free);

void on_interrupt(int sig) {
  if (interrupt_signal != 0) {  // asked twice: do not wait any more
    console_restore_at_exit();
    _exit(128 + sig);
  }
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);  // async-signal-safe
  interrupt_seconds = now.tv_sec;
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

int interrupt_requested() { return interrupt_signal.load(std::memory_order_relaxed) != 0; }

int interrupt_exit_status() {
  const int sig = interrupt_signal.load(std::memory_order_relaxed);
  return 128 + (sig != 0 ? sig : SIGINT);
}

int interrupt_signal_number() { return interrupt_signal.load(std::memory_order_relaxed); }

long long interrupt_time() { return interrupt_seconds.load(std::memory_order_relaxed); }

void clear_interrupt() { interrupt_signal.store(0, std::memory_order_relaxed); }

void raise_interrupt_flag(int sig) {
  interrupt_seconds.store(static_cast<long>(std::time(nullptr)), std::memory_order_relaxed);
  interrupt_signal.store(sig, std::memory_order_relaxed);
}
