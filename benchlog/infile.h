// Input files read whole, with a bound: run.json, runs.jsonl, the
// contention record, the upload's files.  (The results files themselves are
// read in pieces by read/split.cpp.)
#pragma once
#include <cstddef>
#include <string>

namespace benchlog {

// The whole text of the regular file at path when it holds at most max
// bytes.  False otherwise, with why: empty when there is no such file,
// "cannot open: ...", "not a regular file" or "larger than N MB" (also when
// it grows past max while read).  The open does not wait on a FIFO.
bool read_bounded(const std::string& path, size_t max, std::string& text, std::string& why);

}  // namespace benchlog
