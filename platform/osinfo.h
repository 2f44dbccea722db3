// Operating-system facts for the machine description: version record,
// system information and memory status, filled from uname, os-release,
// sysconf (online processors), /proc/meminfo and the process's address-space limits.
#pragma once
#include <cstddef>
#include <cstdint>

// Platform identifiers of the version record.  0..2 are the historical
// Windows families the version table knows; Linux is this layer's own row.
enum : uint32_t {
  kPlatformWin32s = 0,
  kPlatformWindows9x = 1,
  kPlatformWindowsNT = 2,
  kPlatformLinux = 0x4C58,
};

struct VersionInfo {
  uint32_t platform_id;
  uint32_t major;
  uint32_t minor;
  uint32_t build;
  char service_pack[128];  // zero-terminated, at most 127 characters
};

// Architecture values as a Windows process of the same word size is told.
enum : uint16_t {
  kArchIntel = 0,
  kArchIA64 = 6,
  kArchAMD64 = 9,
  kArchUnknown = 0xFFFF,
};

// Processor types that end identification early, and the ones reported here.
enum : uint32_t {
  kProcessor386 = 386,
  kProcessor486 = 486,
  kProcessorPentium = 586,
  kProcessorAMD64 = 8664,
};

struct SystemInfo {
  uint16_t architecture;
  uint32_t processor_type;
  uint32_t processor_count;  // the system's online logical processors
};

struct MemoryStatus {
  uint64_t total_phys;
  uint64_t avail_phys;
  uint64_t total_virtual;
  uint64_t avail_virtual;
};

void query_version(VersionInfo* info);
void query_system_info(SystemInfo* info);
void query_memory_status(MemoryStatus* status);

// Pure parts of the queries, for tests.
// Fills major, minor and build from a kernel release such as "6.1.0-18-amd64";
// a missing number reads as 0.
void parse_kernel_release(const char* release, VersionInfo* info);
// Copies the PRETTY_NAME value of os-release text (quotes removed) into out;
// empty when the field is missing.
void parse_os_release_name(const char* text, char* out, size_t out_size);
// Value of a "Key:   N kB" line of /proc/meminfo, in bytes; 0 when missing.
uint64_t parse_meminfo_bytes(const char* text, const char* key);
// User address space of a process: the word size's space, or the
// address-space limit when that is lower.
uint64_t user_address_space(int bits, uint64_t rlimit_as);
