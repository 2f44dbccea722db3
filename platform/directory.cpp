// The process's current directory: reading it and changing it.
#include "platform/directory.h"

#include <unistd.h>

int current_directory(char* buf, size_t size) {
  if (size == 0) return 0;
  if (getcwd(buf, size) == nullptr) {
    buf[0] = '\0';
    return 0;
  }
  return 1;
}

int set_current_directory(const char* path) { return chdir(path) == 0 ? 1 : 0; }
