// Operating-system facts for the machine description, from uname,
// /etc/os-release, sysconf, /proc/meminfo and /proc/self/statm.
#include "platform/osinfo.h"

#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reads a small text file whole into buf (zero-terminated); empty on failure.
void read_text_file(const char* path, char* buf, size_t size) {
  // Emptied before the open, so a caller that ignores failures still parses a valid empty text and
  // gets its parser's "missing" result.
  buf[0] = '\0';
  FILE* f = std::fopen(path, "r");
  if (!f) return;
  // One byte stays free for the terminator, so a file longer than size - 1 is cut there; size must
  // be at least 1.
  size_t n = std::fread(buf, 1, size - 1, f);
  buf[n] = '\0';
  std::fclose(f);
}

// Reads the next decimal number of s (skipping one separator); 0 when absent.
uint32_t next_number(const char*& s) {
  // strtoul would accept a sign: after "6.1" in "6.1-18" it would read "-18" as a huge wrapped
  // number. Returning here leaves s in place, so later calls give 0 as well.
  if (*s < '0' || *s > '9') return 0;
  unsigned long v = std::strtoul(s, const_cast<char**>(&s), 10);
  // Only a dot is skipped. "6.1.0-18-amd64" therefore gives 6, 1 and 0, and s stops at the dash.
  if (*s == '.') ++s;
  return static_cast<uint32_t>(v);
}

}  // namespace

void parse_kernel_release(const char* release, VersionInfo* info) {
  const char* s = release;
  info->major = next_number(s);
  info->minor = next_number(s);
  info->build = next_number(s);
}

void parse_os_release_name(const char* text, char* out, size_t out_size) {
  out[0] = '\0';
  static const char kKey[] = "PRETTY_NAME=";
  const char* line = text;
  while (line && *line) {
    if (std::strncmp(line, kKey, sizeof kKey - 1) == 0) {
      const char* v = line + sizeof kKey - 1;
      // An unquoted value leaves quote at '\0', so the loop below ends at the line end or the end
      // of the text.
      char quote = (*v == '"' || *v == '\'') ? *v++ : '\0';
      size_t n = 0;
      while (v[n] && v[n] != '\n' && v[n] != quote && n + 1 < out_size) {
        out[n] = v[n];
        ++n;
      }
      out[n] = '\0';
      return;
    }
    line = std::strchr(line, '\n');
    if (line) ++line;
  }
}

uint64_t parse_meminfo_bytes(const char* text, const char* key) {
  size_t key_len = std::strlen(key);
  const char* line = text;
  while (line && *line) {
    // The key must start the line and be followed at once by the colon, so a longer name that
    // begins with the key does not match.
    if (std::strncmp(line, key, key_len) == 0 && line[key_len] == ':') {
      // strtoull skips the padding blanks and stops before "kB": "MemTotal:   16 kB" gives 16 *
      // 1024 = 16384.
      return std::strtoull(line + key_len + 1, nullptr, 10) * 1024;
    }
    line = std::strchr(line, '\n');
    if (line) ++line;
  }
  return 0;
}

uint64_t user_address_space(int bits, uint64_t rlimit_as) {
  uint64_t space = bits == 32 ? (uint64_t{1} << 32) : (uint64_t{1} << 47);
  return rlimit_as < space ? rlimit_as : space;
}

void query_version(VersionInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->platform_id = kPlatformLinux;
  utsname names;
  if (uname(&names) == 0) parse_kernel_release(names.release, info);
  char text[4096];
  read_text_file("/etc/os-release", text, sizeof text);
  // os-release may exist only under /usr/lib; an empty or unreadable first file leads here too.
  if (text[0] == '\0') read_text_file("/usr/lib/os-release", text, sizeof text);
  parse_os_release_name(text, info->service_pack, sizeof info->service_pack);
}

void query_system_info(SystemInfo* info) {
#if SUITE_BITS == 32
  info->architecture = kArchIntel;
  info->processor_type = kProcessorPentium;
#else
  info->architecture = kArchAMD64;
  info->processor_type = kProcessorAMD64;
#endif
  // The system's online logical processors, whatever this process's
  // affinity (a taskset, a container's cpuset, SUITE_PIN): pinning does
  // not change the machine.  The processors a run could use are in its
  // contention record.
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  info->processor_count = n > 0 ? static_cast<uint32_t>(n) : 1;
}

void query_memory_status(MemoryStatus* status) {
  char text[8192];
  read_text_file("/proc/meminfo", text, sizeof text);
  status->total_phys = parse_meminfo_bytes(text, "MemTotal");
  status->avail_phys = parse_meminfo_bytes(text, "MemAvailable");

  rlimit limit;
  // The largest value stands for "no limit", so user_address_space then picks the word size's
  // space.
  uint64_t rlimit_as = ~uint64_t{0};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    rlimit_as = static_cast<uint64_t>(limit.rlim_cur);
  }
  status->total_virtual = user_address_space(SUITE_BITS, rlimit_as);

  // First field of statm: the process's virtual size in pages.
  char statm[256];
  read_text_file("/proc/self/statm", statm, sizeof statm);
  uint64_t used = std::strtoull(statm, nullptr, 10) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // The values are unsigned, so a used size above the total must give 0 here instead of wrapping
  // to a huge number.
  status->avail_virtual = used < status->total_virtual ? status->total_virtual - used : 0;
}
