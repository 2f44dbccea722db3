// The machine description: nine fixed-width lines built from the version,
// system information, processor identification and memory status.
#include "sysident/system_report.h"

#include <cstdio>
#include <cstring>

#include "sysident/processor.h"

// Turns platform records and processor readings into the nine text lines of a SystemReport.
// identify_system queries the version, system and memory records and passes them with the shared
// system_report to identify_system_from. There the lines are filled out of index order, as their
// facts arrive: the vendor string gives the vendor kind, then the processor codes are read and the
// clock is timed, and the feature flags are set before the line that prints them. A 386 or 486
// skips these steps but still gets its system and memory lines.
SystemReport blank_system_report() {
  SystemReport report;
  std::memset(&report, 0, sizeof report);
  report.vendor[0] = ' ';
  report.brand[0] = ' ';
  return report;
}

SystemReport system_report = blank_system_report();

void format_os_line(const VersionInfo& v, char* out) {
  char name[32] = "";
  char build[32] = "";
  switch (v.platform_id) {
    case kPlatformWin32s:
      std::strcpy(name, " Windows 32s ");
      break;
    // A version other than 4.0, 4.10 or 4.90 leaves name and build empty; the line then still
    // shows the version number and service pack.
    case kPlatformWindows9x:
      if (v.major == 4 && v.minor == 0) {
        std::strcpy(name, " Windows 95 ");
        if (v.service_pack[1] == 'C' || v.service_pack[1] == 'B') std::strcat(name, "OSR2 ");
        std::snprintf(build, sizeof build, "build %d,", static_cast<int>(v.build & 0xFFFF));
      } else if (v.major == 4 && v.minor == 10) {
        std::strcpy(name, " Windows 98 ");
        if (v.service_pack[1] == 'A') std::strcat(name, "SE ");
        // Windows 9x keeps the major and minor version in the high word of the build number, so
        // only the low word is printed: 0x040A08AE gives build 2222.
        std::snprintf(build, sizeof build, "build %d,", static_cast<int>(v.build & 0xFFFF));
      } else if (v.major == 4 && v.minor == 90) {
        std::strcpy(name, " Windows ME ");
        std::strcpy(build, " ");
      }
      break;
    case kPlatformWindowsNT:
      std::strcpy(name, " Windows NT ");
      std::snprintf(build, sizeof build, "build %d,", static_cast<int>(v.build));
      break;
    case kPlatformLinux:
      std::strcpy(name, " Linux ");
      std::snprintf(build, sizeof build, "build %d,", static_cast<int>(v.build));
      break;
    default:
      std::strcpy(name, " OS? ");
      break;
  }
  // Every real record fits the line; the roomy buffer makes that certain.
  char line[320];
  std::snprintf(line, sizeof line, " %s Version %d.%d, %s %.127s", name,
                static_cast<int>(v.major), static_cast<int>(v.minor), build, v.service_pack);
  // Cuts the text to 199 characters, which with the closing zero fill kReportLineSize exactly.
  std::snprintf(out, kReportLineSize, "%.199s", line);
}

const char* architecture_text(uint16_t architecture) {
  switch (architecture) {
    case kArchUnknown:
      return "  Unknown processor architecture, ";
    case kArchIntel:
      return "  Intel processor architecture, ";
    case kArchIA64:
      return "  IA64 processor architecture, ";
    case kArchAMD64:
      return "  AMD64 processor architecture, ";
    default:
      return nullptr;
  }
}

// A count of zero or less gives an empty string, which the caller can append without effect.
void format_cpu_count_text(int32_t cpu_count, char* out) {
  out[0] = '\0';
  if (cpu_count == 1) {
    std::strcpy(out, "1 CPU ");
  } else if (cpu_count > 1) {
    std::snprintf(out, kCpuCountTextSize, "%d CPUs ", cpu_count);
  }
}

void format_features_line(const SystemReport& r, char* out) {
  std::snprintf(out, kReportLineSize, "  %s%s%s%s%s", r.has_mmx ? "Has MMX, " : "No MMX, ",
                r.has_sse ? "Has SSE, " : "No SSE, ", r.has_sse2 ? "Has SSE2, " : "No SSE2, ",
                r.has_sse3 ? "Has SSE3, " : "No SSE3, ", r.has_3dnow ? "Has 3DNow, " : "No 3DNow,");
}

void format_brand_line(const char* brand, int32_t mhz, char* out) {
  std::strcpy(out, "  ");
  // Skip leading blanks among the first 49 characters (48 and the zero).
  int blanks = 0;
  while (blanks < 49 && brand[blanks] == ' ') ++blanks;
  // The limit shrinks with the blanks skipped, so reading never passes index 48: three leading
  // blanks leave at most 46 characters to copy.
  if (blanks < 49) std::strncat(out, brand + blanks, static_cast<size_t>(49 - blanks));
  std::strcat(out, " Measured");
  char clock[24];
  std::snprintf(clock, sizeof clock, " %d MHz", mhz);
  std::strcat(out, clock);
}

// A fraction of about 0.1 or more rounds up: 1.5 MB becomes 2.4 and gives 2, while exactly 1 MB
// becomes 1.9 and stays 1.
int32_t megabytes(uint64_t bytes) {
  return static_cast<int32_t>(static_cast<double>(bytes) / 1048576.0 + 0.9);
}

void identify_system_from(SystemReport& r, const VersionInfo& version, const SystemInfo& sys,
                          const MemoryStatus& memory) {
  format_os_line(version, r.lines[6]);
  std::strcpy(r.lines[5], "  ");
  std::strcpy(r.lines[3], "  ");
  r.lines[2][0] = '\0';

  if (sys.processor_type == kProcessor386) {
    std::strcpy(r.lines[1], "  CPU Type 80386");
  } else if (sys.processor_type == kProcessor486) {
    std::strcpy(r.lines[1], "  CPU Type 80486");
  } else {
    read_vendor(r);
    int32_t kind = vendor_kind_of(r.vendor);
    // An unrecognised vendor leaves the kind already in the report.
    if (kind != 0) r.vendor_kind = kind;
    read_processor_info(r);
    r.cpu_count = static_cast<int32_t>(sys.processor_count);
    int32_t mhz = best_cpu_mhz();

    const char* arch = architecture_text(sys.architecture);
    if (arch) std::strcpy(r.lines[5], arch);
    format_brand_line(r.brand, mhz, r.lines[2]);

    char count[kCpuCountTextSize];
    format_cpu_count_text(r.cpu_count, count);
    std::strcat(r.lines[5], count);

    // The flags are tested by bit position: a features_code of 0x06800000 has bits 23, 25 and 26
    // set and so reports MMX, SSE and SSE2.
    if (r.features_code & (1u << 23)) r.has_mmx = 1;
    if (r.features_code & (1u << 25)) r.has_sse = 1;
    if (r.features_code & (1u << 26)) r.has_sse2 = 1;
    if (r.features_ecx & 1u) r.has_sse3 = 1;
    // Bit 31 counts as 3DNow only for vendor kind 2, so the kind must be settled before this test.
    if (r.vendor_kind == 2 && (r.amd_features & (1u << 31))) r.has_3dnow = 1;
    format_features_line(r, r.lines[3]);

    // Codes are padded to eight hex digits: 0x306C3 prints as 000306C3.
    std::snprintf(r.lines[1], kReportLineSize, "  CPU %s, Features Code %8.8X, Model Code %8.8X",
                  r.vendor, r.features_code, r.model_code);
  }

  r.phys_mb = megabytes(memory.total_phys);
  r.phys_free_mb = megabytes(memory.avail_phys);
  std::snprintf(r.lines[7], kReportLineSize, "  Memory %d MB, Free %d MB", r.phys_mb,
                r.phys_free_mb);
  r.virt_mb = megabytes(memory.total_virtual);
  r.virt_free_mb = megabytes(memory.avail_virtual);
  std::snprintf(r.lines[8], kReportLineSize, "  User Virtual Space %d MB, Free %d MB", r.virt_mb,
                r.virt_free_mb);

  std::strcpy(r.lines[0], "  CPUID and RDTSC Assembly Code");
  std::strcpy(r.lines[4], "  Linux uname, sysconf, /proc/meminfo");
}

// Works on system_report in place: a second call rewrites all nine lines but starts from the flags
// the first one set.
void identify_system() {
  VersionInfo version;
  SystemInfo sys;
  MemoryStatus memory;
  query_version(&version);
  query_system_info(&sys);
  query_memory_status(&memory);
  identify_system_from(system_report, version, sys, memory);
}
