// Machine description that every program prints: nine fixed-width lines plus
// the processor facts, processor count and memory sizes the benchmarks use.
#pragma once
#include <cstdint>

#include "platform/osinfo.h"

constexpr int kReportLineCount = 9;
constexpr int kReportLineSize = 200;

struct SystemReport {
  char lines[kReportLineCount][kReportLineSize];
  char vendor[16];      // CPUID 0: EBX, EDX, ECX; one blank before CPUID runs
  int32_t vendor_kind;  // 1 GenuineIntel, 2 AuthenticAMD, else 0
  uint32_t model_code;     // CPUID 1 EAX
  uint32_t features_code;  // CPUID 1 EDX
  uint32_t features_ecx;   // CPUID 1 ECX
  uint32_t amd_features;   // CPUID 0x80000001 EDX, AMD only
  char brand[52];          // CPUID 0x80000002..4; one blank until read
  int32_t has_mmx;
  int32_t has_sse;
  int32_t has_sse2;
  int32_t has_sse3;
  int32_t has_3dnow;
  int32_t cpu_count;
  int32_t phys_mb;
  int32_t phys_free_mb;
  int32_t virt_mb;
  int32_t virt_free_mb;
};

// A report as it is before identification: zeros, vendor and brand one blank.
SystemReport blank_system_report();

extern SystemReport system_report;

// Fills system_report from the platform queries, CPUID and the clock
// measurement.  Flags and vendor_kind are only ever set, never cleared.
void identify_system();
// The same from given platform records (CPUID and the clock come from
// processor_source and counter_source).
void identify_system_from(SystemReport& report, const VersionInfo& version,
                          const SystemInfo& sys, const MemoryStatus& memory);

// Pure line builders.
void format_os_line(const VersionInfo& version, char* out);
const char* architecture_text(uint16_t architecture);  // nullptr: keep blanks
constexpr int kCpuCountTextSize = 24;
void format_cpu_count_text(int32_t cpu_count, char* out);
void format_features_line(const SystemReport& report, char* out);
void format_brand_line(const char* brand, int32_t mhz, char* out);
// Bytes to MB: bytes / 1,048,576 + 0.9, truncated.
int32_t megabytes(uint64_t bytes);
