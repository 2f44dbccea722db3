// Appending to the text the streaming writers build: a literal, a whole
// number (no locale, no allocation), pieces gathered on the stack.
#pragma once
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

// Pieces gathered in a buffer on the stack and appended to out a few KB at
// a time, for pages of very many small pieces (a comparison's tables).
// Each piece first makes sure of its room; out gets the rest when the
// buffer goes.
struct PieceBuffer {
  std::string& out;
  char buf[8192];
  char* at = buf;
  explicit PieceBuffer(std::string& o) : out(o) {}
  PieceBuffer(const PieceBuffer&) = delete;
  PieceBuffer& operator=(const PieceBuffer&) = delete;
  ~PieceBuffer() { flush(); }
  void flush() {
    out.append(buf, static_cast<size_t>(at - buf));
    at = buf;
  }
  void room(size_t n) {
    if (static_cast<size_t>(buf + sizeof buf - at) < n) flush();
  }
  template <size_t N>
  void lit(const char (&s)[N]) {
    static_assert(N < sizeof buf);
    room(N);
    std::memcpy(at, s, N - 1);
    at += N - 1;
  }
  void text(std::string_view s) {
    if (s.size() > sizeof buf / 2) {
      flush();
      out.append(s);
      return;
    }
    room(s.size());
    std::memcpy(at, s.data(), s.size());
    at += s.size();
  }
  void ch(char c) {
    room(1);
    *at++ = c;
  }
  void num(int64_t v) {
    room(24);
    at = std::to_chars(at, at + 24, v).ptr;
  }
};

}  // namespace benchlog
