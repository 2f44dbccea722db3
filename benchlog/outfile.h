// Output files written whole or not at all: a temporary file beside the
// target, fsync, rename.  A symlink planted at the target is replaced, not
// written through, and a failed or interrupted write leaves the old file.
#pragma once
#include <functional>
#include <iosfwd>
#include <string>

namespace benchlog {

// Calls write with a stream into a temporary file beside path, then makes
// it path.  Returns 1 when path holds what write wrote, 0 on failure (error
// says why; the temporary file is removed).
int write_file_atomically(const std::string& path, const std::function<void(std::ostream&)>& write,
                          std::string& error);

// The two halves, for a file that another program writes (gnuplot's SVG).
struct TempFile {
  std::string path;  // the target
  std::string temp;  // the temporary file beside it
  int fd = -1;
};
// Creates the temporary file; 1 on success, 0 with error set.
int open_temp_beside(const std::string& path, TempFile& t, std::string& error);
// fsync, close and rename onto the target; 1 on success, 0 with error set
// (the temporary file is then removed).
int commit_temp(TempFile& t, std::string& error);
// Closes and removes the temporary file.
void discard_temp(TempFile& t);

// A stream buffer that writes to a file descriptor and remembers the first
// failure (errno), for standard output and the temporary files.  What is
// still buffered is written at the latest when the FdStream ends.
class FdBuf;
struct FdStream {
  explicit FdStream(int fd);
  ~FdStream();
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;
  std::ostream& stream();
  // Flushes; 0 when every write succeeded, else the errno of the first failure.
  int finish();
  FdBuf* buf;
  std::ostream* out;
};
// The errno of the first failed write of a stream made by FdStream; 0 when
// none failed or the stream is another kind.
int stream_error(std::ostream& s);

}  // namespace benchlog
