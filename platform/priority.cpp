// Thread priorities as nice values (see priority.h).
#include "platform/priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int current_thread_id() { return static_cast<int>(syscall(SYS_gettid)); }

int current_nice() {
  errno = 0;
  int nice_value = getpriority(PRIO_PROCESS, 0);  // the calling thread on Linux
  return errno ? 0 : nice_value;
}

int set_thread_nice(int tid, int nice_value) {
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_value) == 0;
}

int parse_stat_nice(const char* stat_line) {
  // Fields after the command name, which may hold blanks and parentheses:
  // state is field 3, nice field 19.
  const char* p = std::strrchr(stat_line, ')');
  if (!p) return -100;
  ++p;
  for (int field = 3; field < 19; ++field) {
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
    if (!*p) return -100;
  }
  int nice_value;
  if (std::sscanf(p, " %d", &nice_value) != 1) return -100;
  return nice_value;
}

int thread_nice(int tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
  FILE* file = std::fopen(path, "r");
  if (!file) return -100;
  char line[1024];
  int nice_value = -100;
  if (std::fgets(line, sizeof line, file)) nice_value = parse_stat_nice(line);
  std::fclose(file);
  return nice_value;
}
