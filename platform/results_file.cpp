// Results files with checked writes and take-back (see results_file.h).
#include "platform/results_file.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

int results_file_open(ResultsFile& log, const char* path) {
  log = {std::fopen(path, "a+"), path, -1, 0};
  if (!log.file) {
    note_error(log);
    return 0;
  }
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
