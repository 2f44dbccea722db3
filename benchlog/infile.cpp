// Input files read whole, with a bound (see infile.h).
#include "benchlog/infile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace benchlog {

namespace {

// The MB form is used only when max is an exact multiple of 1048576, so the message never rounds
// the limit: 2097152 gives "larger than 2 MB", 1500 gives "larger than 1500 bytes".
std::string larger_than(size_t max) {
  return max >= (size_t(1) << 20) && max % (size_t(1) << 20) == 0 ? "larger than " + std::to_string(max >> 20) + " MB"
                                                                  : "larger than " + std::to_string(max) + " bytes";
}

}  // namespace

bool read_bounded(const std::string& path, size_t max, std::string& text, std::string& why) {
  text.clear();
  why.clear();
  // O_NONBLOCK keeps a FIFO without a writer from blocking here, and O_NOCTTY keeps a terminal
  // from becoming the controlling one; the S_ISREG test below then turns both away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // An empty why together with false is how a caller tells a missing file from a failure.
    if (errno != ENOENT) why = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = "not a regular file";
    return false;
  }
  if (static_cast<size_t>(st.st_size) > max) {
    ::close(fd);
    why = larger_than(max);
    return false;
  }
  text.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t k = ::read(fd, buf, sizeof buf);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      why = std::string("cannot read: ") + std::strerror(errno);
      break;
    }
    if (k == 0) break;
    text.append(buf, static_cast<size_t>(k));
    // Checked again because the file can grow after fstat; text passes max by at most one buffer
    // before the loop ends.
    if (text.size() > max) {
      why = larger_than(max);
      break;
    }
  }
  ::close(fd);
  // why doubles as the loop's failure flag, so a partly read text is dropped and not returned.
  if (why.empty()) return true;
  text.clear();
  return false;
}

}  // namespace benchlog
