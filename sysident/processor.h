// Processor identification (CPUID) and clock-rate measurement (RDTSC
// counted against the performance counter).
#pragma once
#include <cstdint>

struct SystemReport;

struct CpuidRegs {
  uint32_t eax, ebx, ecx, edx;
};

// The instructions behind identification; tests install fakes that replay
// recorded register values.
struct ProcessorSource {
  void (*cpuid)(uint32_t leaf, CpuidRegs* regs);
  uint64_t (*rdtsc)();
};
extern ProcessorSource processor_source;

// Clock measurement state of the last trial.
struct ClockMeasurement {
  uint32_t tsc_start;
  uint32_t tsc_end;
  uint32_t cycles;
};
extern ClockMeasurement clock_measurement;

void read_vendor(SystemReport& report);
void read_processor_info(SystemReport& report);
// Vendor kind of a vendor string: 1 Intel, 2 AMD, 0 other (case-insensitive).
int32_t vendor_kind_of(const char* vendor);

// One 10 ms trial: cycles in clock_measurement, its duration as the last
// reading of program_stopwatch.
void measure_cpu_mhz();
// MHz of one trial, rounded as the word size's build does it.
int32_t trial_mhz(uint32_t cycles, double seconds);
// Best of ten trials.
int32_t best_cpu_mhz();
