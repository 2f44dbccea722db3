// Prints the core clock in MHz, measured by a chain of dependent adds: each
// add needs the result of the one before, so the chain retires one add per
// core cycle whatever the TSC or the host say.  Best of several trials.
#include <cstdio>

#include "platform/contention.h"

int main() {
  // 7 trials of 200 million adds, about 0.1 s each.
  std::printf("%.0f\n", core_clock_mhz(2000000, 7));
  return 0;
}
