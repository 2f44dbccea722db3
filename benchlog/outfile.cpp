// Temporary file, fsync, rename; see outfile.h.
#include "benchlog/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <streambuf>

namespace benchlog {

// Buffers stream output in front of a file descriptor and replaces a target file by way of a
// temporary one. An FdStream joins an FdBuf to an ostream, and the first write error stays in the
// buffer, where finish and stream_error read it. write_file_atomically opens the temporary file,
// runs the caller's writer on the stream, takes the error from finish and then commits or
// discards, with the descriptor and both paths carried in TempFile.
class FdBuf : public std::streambuf {
 public:
  explicit FdBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }
  int error() const { return error_; }
  int flush_all() {
    drain();
    return error_;
  }

 protected:
  int overflow(int ch) override {
    drain();
    if (ch != traits_type::eof()) {
      *pptr() = static_cast<char>(ch);
      pbump(1);
    }
    return error_ ? traits_type::eof() : traits_type::not_eof(ch);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  // A short write goes on with the rest, EINTR retries, and a write of 0 bytes counts as EIO so
  // the loop cannot spin. The buffer is reset even after an error, so overflow finds room and
  // later output is dropped.
  bool drain() {
    const char* p = pbase();
    size_t n = static_cast<size_t>(pptr() - pbase());
    while (n > 0 && error_ == 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error_ = w < 0 ? errno : EIO;
        break;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
    setp(buf_, buf_ + sizeof buf_);
    return error_ == 0;
  }
  int fd_;
  int error_ = 0;
  char buf_[1 << 16];
};

FdStream::FdStream(int fd) : buf(new FdBuf(fd)), out(new std::ostream(buf)) {}
FdStream::~FdStream() {
  buf->flush_all();
  delete out;
  delete buf;
}
std::ostream& FdStream::stream() { return *out; }
int FdStream::finish() {
  int e = buf->flush_all();
  // The stream can be bad without a failed write, for instance when the writer set failbit.
  if (e == 0 && !*out) e = EIO;
  return e;
}

int stream_error(std::ostream& s) {
  auto* b = dynamic_cast<FdBuf*>(s.rdbuf());
  return b ? b->error() : 0;
}

int open_temp_beside(const std::string& path, TempFile& t, std::string& error) {
  t.path = path;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The same directory keeps the rename within one file system: "out/a.csv" gives
  // "out/.a.csv.XXXXXX", whose X's mkostemp replaces in place.
  t.temp = dir + "." + base + ".XXXXXX";
  t.fd = mkostemp(t.temp.data(), O_CLOEXEC);
  if (t.fd < 0) {
    error = "cannot create a temporary file beside " + path + ": " + std::strerror(errno);
    return 0;
  }
  // The mode of the file it replaces, else the usual one of a new file.
  struct stat st;
  mode_t mode = 0644;
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 0777;
  fchmod(t.fd, mode);
  return 1;
}

void discard_temp(TempFile& t) {
  if (t.fd >= 0) ::close(t.fd);
  t.fd = -1;
  if (!t.temp.empty()) ::unlink(t.temp.c_str());
}

int commit_temp(TempFile& t, std::string& error) {
  if (fsync(t.fd) != 0) {
    error = "cannot write " + t.path + ": " + std::strerror(errno);
    discard_temp(t);
    return 0;
  }
  // Clearing t.fd first keeps discard_temp from closing the descriptor twice.
  int fd = t.fd;
  t.fd = -1;
  if (::close(fd) != 0 || ::rename(t.temp.c_str(), t.path.c_str()) != 0) {
    error = "cannot write " + t.path + ": " + std::strerror(errno);
    discard_temp(t);
    return 0;
  }
  return 1;
}

int write_file_atomically(const std::string& path, const std::function<void(std::ostream&)>& write,
                          std::string& error) {
  TempFile t;
  if (!open_temp_beside(path, t, error)) return 0;
  int e;
  {
    FdStream s(t.fd);
    write(s.stream());
    e = s.finish();
  }
  if (e != 0) {
    error = "cannot write " + path + ": " + std::strerror(e);
    discard_temp(t);
    return 0;
  }
  return commit_temp(t, error);
}

}  // namespace benchlog
