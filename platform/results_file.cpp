// Results files with checked writes and take-back (see results_file.h).
#include "platform/results_file.h"

#include <errno.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/interrupt.h"

namespace {

void take_back(int fd, off_t size) {
  if (fd >= 0 && size >= 0) (void)!ftruncate(fd, size);
}

void note_error(ResultsFile& log) {
  if (log.error == 0) log.error = errno != 0 ? errno : EIO;
}

// The open results files; a program has one or two open at a time.
constexpr int kMaxOpen = 8;
ResultsFile* open_files[kMaxOpen];

void list_open(ResultsFile* log) {
  for (ResultsFile*& slot : open_files)
    if (!slot) {
      slot = log;
      return;
    }
}

void unlist(ResultsFile* log) {
  for (ResultsFile*& slot : open_files)
    if (slot == log) slot = nullptr;
}

// "process 4242 (strider64)" for the holder of fd's lock, or "another
// process" when /proc/locks does not name it.
void describe_holder(int fd, char* out, size_t size) {
  std::snprintf(out, size, "another process");
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  static char text[65536];
  FILE* f = std::fopen("/proc/locks", "re");
  if (!f) return;
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  const long pid = lock_holder_in(text, major(st.st_dev), minor(st.st_dev), st.st_ino);
  if (pid <= 0) return;
  char comm_path[64], name[64] = "";
  std::snprintf(comm_path, sizeof comm_path, "/proc/%ld/comm", pid);
  if (FILE* c = std::fopen(comm_path, "re")) {
    if (std::fgets(name, sizeof name, c)) name[std::strcspn(name, "\n")] = '\0';
    std::fclose(c);
  }
  if (name[0])
    std::snprintf(out, size, "process %ld (%s)", pid, name);
  else
    std::snprintf(out, size, "process %ld", pid);
}

double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Takes fd's exclusive lock, waiting for another program's run to end; 1,
// or 0 with errno EBUSY after the wait ran out or a stop was asked for.  A
// file system without locks is written unlocked, as before, and so is a
// file that is not a regular one (a device such as /dev/full is one file
// for every program on the machine: its lock would make unrelated runs
// wait for each other).
int lock_for_run(int fd, const char* path) {
  struct stat st;
  if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) return 1;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
  if (errno != EWOULDBLOCK) return 1;
  char holder[128];
  describe_holder(fd, holder, sizeof holder);
  std::fprintf(stderr, "%s: %s is in use by %s; waiting up to %d s for it\n",
               program_invocation_short_name, path, holder, (results_file_lock_wait_ms + 999) / 1000);
  std::fflush(stderr);
  const double until = seconds_now() + results_file_lock_wait_ms / 1000.0;
  while (!interrupt_requested()) {
    const timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
    if (seconds_now() >= until) break;
  }
  std::fprintf(stderr, "%s: %s is still in use by %s; nothing written to it\n",
               program_invocation_short_name, path, holder);
  std::fflush(stderr);
  errno = EBUSY;
  return 0;
}

}  // namespace

int results_file_lock_wait_ms = 60000;

long lock_holder_in(const char* text, unsigned dev_major, unsigned dev_minor, unsigned long ino) {
  // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:131081 0 EOF"; waiters' lines
  // ("1: -> FLOCK ...") name no holder.
  for (const char* line = text; line && *line;) {
    const char* end = std::strchr(line, '\n');
    char kind[16], mode[16], access[16];
    long pid = 0;
    unsigned maj = 0, min = 0;
    unsigned long inode = 0;
    const char* colon = std::strchr(line, ':');
    if (colon && (!end || colon < end) &&
        std::sscanf(colon + 1, " %15s %15s %15s %ld %x:%x:%lu", kind, mode, access, &pid, &maj, &min,
                    &inode) == 7 &&
        std::strcmp(kind, "FLOCK") == 0 && maj == dev_major && min == dev_minor && inode == ino)
      return pid;
    line = end ? end + 1 : nullptr;
  }
  return 0;
}

int results_file_open(ResultsFile& log, const char* path) {
  log = {std::fopen(path, "a+e"), path, -1, 0};
  if (!log.file) {
    note_error(log);
    return 0;
  }
  if (!lock_for_run(fileno(log.file), path)) {
    note_error(log);
    std::fclose(log.file);
    log.file = nullptr;
    return 0;
  }
  // The size once the file is this run's alone.
  struct stat st;
  if (fstat(fileno(log.file), &st) == 0 && S_ISREG(st.st_mode)) log.size_at_open = st.st_size;
  list_open(&log);
  return 1;
}

int results_file_written(ResultsFile& log) {
  if (log.error) return 0;
  // errno still holds what the failed write set (a buffered fprintf that
  // flushed), so it is not cleared here.
  if (std::ferror(log.file) || std::fflush(log.file) != 0) {
    note_error(log);
    return 0;
  }
  return 1;
}

int results_file_close(ResultsFile& log) {
  if (!results_file_written(log)) {
    results_file_discard(log);
    return 0;
  }
  const int fd = dup(fileno(log.file));  // to take the block back if the close fails
  errno = 0;
  if (std::fclose(log.file) != 0) {
    note_error(log);
    take_back(fd, log.size_at_open);
  }
  log.file = nullptr;
  unlist(&log);
  if (fd >= 0) close(fd);
  return log.error == 0;
}

void results_file_discard(ResultsFile& log) {
  if (!log.file) return;
  __fpurge(log.file);  // nothing more reaches the file on fclose
  take_back(fileno(log.file), log.size_at_open);
  std::fclose(log.file);
  log.file = nullptr;
  unlist(&log);
}

void results_file_close_all() {
  for (ResultsFile* log : open_files)
    if (log) results_file_close(*log);
}

void message_line(FILE* out, const char* program, const char* format, va_list args) {
  std::fprintf(out, "%s: ", program);
  std::vfprintf(out, format, args);
  std::fprintf(out, "\n");
  std::fflush(out);
}
