// Processor identification with CPUID and the clock-rate measurement with
// RDTSC against the performance counter.
#include "sysident/processor.h"

#include <cpuid.h>
#include <x86intrin.h>

#include <cstring>
#include <strings.h>

#include "sysident/stopwatch.h"
#include "sysident/system_report.h"

namespace {

// Identifies the processor and estimates its clock rate, reaching both instructions through
// processor_source so that they can be replaced. read_vendor must come first, and the caller must
// store the vendor kind before read_processor_info, which uses it to choose the extended leaves.
// For the clock, best_cpu_mhz repeats measure_cpu_mhz and combines the cycles in clock_measurement
// with the seconds left in program_stopwatch. Both are shared globals, so no other timing may use
// that stopwatch meanwhile.
void hardware_cpuid(uint32_t leaf, CpuidRegs* regs) {
  // <cpuid.h> saves EBX where it is the PIC register (32-bit PIE).
  __cpuid_count(leaf, 0, regs->eax, regs->ebx, regs->ecx, regs->edx);
}

uint64_t hardware_rdtsc() { return __rdtsc(); }

}  // namespace

ProcessorSource processor_source = {hardware_cpuid, hardware_rdtsc};
ClockMeasurement clock_measurement = {0, 0, 0};

void read_vendor(SystemReport& report) {
  CpuidRegs r;
  processor_source.cpuid(0, &r);
  // The vendor text lies in EBX, EDX, ECX order, 12 characters in all; the zeros after it end the
  // string.
  std::memcpy(report.vendor + 0, &r.ebx, 4);
  std::memcpy(report.vendor + 4, &r.edx, 4);
  std::memcpy(report.vendor + 8, &r.ecx, 4);
  std::memset(report.vendor + 12, 0, 4);
}

void read_processor_info(SystemReport& report) {
  CpuidRegs r;
  processor_source.cpuid(1, &r);
  report.model_code = r.eax;
  report.features_ecx = r.ecx;
  report.features_code = r.edx;

  processor_source.cpuid(0x80000000u, &r);
  // Without extended leaves the brand and AMD fields keep their earlier values.
  if (r.eax < 0x80000000u) return;
  if (report.vendor_kind == 2) {
    CpuidRegs amd;
    processor_source.cpuid(0x80000001u, &amd);
    report.amd_features = amd.edx;
  } else if (report.vendor_kind != 1) {
    return;  // other vendors: no brand string
  }
  processor_source.cpuid(0x80000000u, &r);
  if (r.eax < 0x80000004u) return;
  for (uint32_t i = 0; i < 3; ++i) {
    CpuidRegs part;
    // Three leaves of 16 bytes make the 48-character brand; i = 1 fills bytes 16 to 31.
    processor_source.cpuid(0x80000002u + i, &part);
    std::memcpy(report.brand + 16 * i + 0, &part.eax, 4);
    std::memcpy(report.brand + 16 * i + 4, &part.ebx, 4);
    std::memcpy(report.brand + 16 * i + 8, &part.ecx, 4);
    std::memcpy(report.brand + 16 * i + 12, &part.edx, 4);
  }
  std::memset(report.brand + 48, 0, 4);
}

int32_t vendor_kind_of(const char* vendor) {
  if (strncasecmp(vendor, "GenuineIntel", 12) == 0) return 1;
  if (strncasecmp(vendor, "AuthenticAMD", 12) == 0) return 2;
  return 0;
}

void measure_cpu_mhz() {
  clock_measurement.tsc_start = 0;
  clock_measurement.tsc_end = 0;
  timer_begin(program_stopwatch);
  clock_measurement.tsc_start = static_cast<uint32_t>(processor_source.rdtsc());
  for (;;) {
    ElapsedTime t = timer_elapsed(program_stopwatch);
    if (static_cast<uint32_t>(t.milliseconds) >= 10u) break;
    // A short spin between readings; the empty asm keeps it from being removed.
    uint32_t spin = 1000;
    do {
      asm volatile("" : "+r"(spin));
    } while (--spin != 0);
    // Taken before the next stopwatch reading, so the counted cycles end slightly earlier than the
    // timed interval. At 3 GHz, 10 ms is about 30 million cycles, well within 32 bits.
    clock_measurement.tsc_end = static_cast<uint32_t>(processor_source.rdtsc());
  }
  // Low 32 bits only; wrap-around subtraction stays right across a carry.
  clock_measurement.cycles = clock_measurement.tsc_end - clock_measurement.tsc_start;
}

int32_t trial_mhz(uint32_t cycles, double seconds) {
  // Written as a negation so that a NaN is refused along with zero and negative times. For valid
  // input, 30000000 cycles in 0.01 seconds give 3000.
  if (!(seconds > 0.0)) return 0;
#if SUITE_BITS == 32
  return static_cast<int32_t>(static_cast<double>(cycles) / seconds * 0.000001 + 0.5);
#else
  return static_cast<int32_t>(static_cast<double>(cycles) / 1000000.0 / seconds + 0.5);
#endif
}

int32_t best_cpu_mhz() {
  int32_t best = 0;
  for (int trial = 0; trial < 10; ++trial) {
    measure_cpu_mhz();
    int32_t mhz = trial_mhz(clock_measurement.cycles, program_stopwatch.last_seconds);
    // A delay between the last cycle count and the last stopwatch reading only lowers a trial's
    // result, so the largest is kept.
    if (mhz > best) best = mhz;
  }
  return best;
}
