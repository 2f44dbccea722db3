// Appending to the text the streaming writers build: a literal, a whole
// number (no locale, no allocation).
#pragma once
#include <charconv>
#include <cstdint>
#include <string>

namespace benchlog {

// A string literal appended without measuring it again.
template <size_t N>
inline void lit(std::string& o, const char (&s)[N]) {
  o.append(s, N - 1);
}

inline void append_int(std::string& o, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  o.append(buf, r.ptr);
}

}  // namespace benchlog
