// The process's current directory.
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
