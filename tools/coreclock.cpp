// Prints the core clock in MHz, measured by a chain of dependent adds: each
// add needs the result of the one before, so the chain retires one add per
// core cycle whatever the TSC or the host say.  Best of several trials.
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// 100 dependent adds per iteration; the loop counter runs in parallel.
void dependent_adds(uint64_t iterations) {
  uint64_t chain = 0;
  asm volatile(
      "1:\n"
      ".rept 100\n"
      "add $1, %0\n"
      ".endr\n"
      "dec %1\n"
      "jnz 1b\n"
      : "+r"(chain), "+r"(iterations)
      :
      : "cc");
}

}  // namespace

int main() {
  const uint64_t iterations = 2000000;  // 200 million adds, about 0.1 s
  double best = 0;
  for (int trial = 0; trial < 7; ++trial) {
    double start = now_seconds();
    dependent_adds(iterations);
    double seconds = now_seconds() - start;
    double mhz = static_cast<double>(iterations) * 100.0 / seconds * 1e-6;
    if (mhz > best) best = mhz;
  }
  std::printf("%.0f\n", best);
  return 0;
}
