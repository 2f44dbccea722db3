// The pieces every block reader uses: trimming and words, numbers,
// fixed-width fields, quoting for messages, the cursor's errors, dates and
// the title line.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <charconv>

#include "benchlog/read/internal.h"

namespace benchlog {

namespace {


const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// An empty string is refused, so callers need no length check of their own before converting.
bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  return true;
}

}  // namespace

// A line of 0 or below stands for a message about the file as a whole, and the number is left out.
std::string format_diagnostic(const Diagnostic& d) {
  if (d.line > 0) return d.file + ":" + std::to_string(d.line) + ": " + d.message;
  return d.file + ": " + d.message;
}

// Strips spaces and tabs only; a carriage return would stay. The result points into the caller's
// text and must not outlive it.
std::string_view trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool blank(std::string_view s) { return trim(s).empty(); }

Words split_ws(std::string_view s) {
  Words out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) {
      // Words beyond kMax are counted but not stored, so a line with too many words still fails a
      // comparison with an expected count.
      if (out.count < Words::kMax) out.w[out.count] = s.substr(i, j - i);
      ++out.count;
    }
    i = j;
  }
  return out;
}

// The scan allows an optional minus, digits and one point before from_chars sees the text, which
// keeps out exponents, "inf" and "nan" that from_chars would take. "5." and ".5" pass; "-", "."
// and "1e5" do not.
bool parse_number(std::string_view s, double& v) {
  s = trim(s);
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
  }
  if (i != s.size() || int_digits + frac_digits == 0 || s.size() > 64) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

bool parse_int(std::string_view s, int64_t& v) {
  s = trim(s);
  bool neg = !s.empty() && s[0] == '-';
  if (neg) s.remove_prefix(1);
  // Eighteen digits are the most that cannot overflow: 999999999999999999 is below the int64_t
  // limit of about 9.2e18. v is written only after this test, so a refused word leaves it
  // unchanged.
  if (!digits(s) || s.size() > 18) return false;
  v = 0;
  for (char ch : s) v = v * 10 + (ch - '0');
  if (neg) v = -v;
  return true;
}

// Shows at most 60 characters of the input, counting an escaped byte as one. The loop variable is
// unsigned so that a byte above 127 prints as two hex digits, as in \xE2, and not as a
// sign-extended value.
std::string quote(std::string_view s) {
  std::string out = "'";
  size_t shown = 0;
  for (unsigned char ch : s) {
    if (shown == 60) {
      out += "...";
      break;
    }
    if (ch >= 32 && ch < 127) {
      out += static_cast<char>(ch);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", ch);
      out += buf;
    }
    ++shown;
  }
  return out + "'";
}

bool split_fields(std::string_view s, size_t start, int count, int width, std::vector<double>& out,
                  std::string& why) {
  out.clear();
  // A line shorter than start gives an empty rest; without the clamp substr would throw.
  if (start > s.size()) start = s.size();
  std::string_view rest = s.substr(start);
  // Trailing blanks are no part of any field.
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  if (rest.size() == static_cast<size_t>(count) * width) {
    for (int k = 0; k < count; ++k) {
      double v;
      if (!parse_number(rest.substr(static_cast<size_t>(k) * width, width), v)) {
        // One bad column discards the whole fixed-width attempt. Clearing out makes the count test
        // below fail, so the word split gets its turn with an empty list.
        out.clear();
        break;
      }
      out.push_back(v);
    }
    if (static_cast<int>(out.size()) == count) return true;
  }
  Words tokens = split_ws(rest);
  bool wide = false;
  // A word longer than the field width means numbers have run together, which the message can then
  // tell apart from a row that is merely short.
  for (auto t : tokens) wide = wide || static_cast<int>(t.size()) > width;
  if (static_cast<int>(tokens.size()) == count) {
    for (auto t : tokens) {
      double v;
      if (!parse_number(t, v)) {
        why = "found " + quote(t) + " in " + quote(trim(s));
        out.clear();
        return false;
      }
      out.push_back(v);
    }
    return true;
  }
  if (wide && static_cast<int>(tokens.size()) < count)
    why = "found a number wider than its " + std::to_string(width) +
          "-character field running into the next, " + std::to_string(tokens.size()) +
          " separate fields in " + quote(trim(s));
  else
    why = "found " + std::to_string(tokens.size()) + " in " + quote(trim(s));
  return false;
}

void Cursor::skip_blank() {
  while (pos < end && blank((*lines)[pos])) ++pos;
}

std::string Cursor::found() const {
  size_t p = pos;
  while (p < end && blank((*lines)[p])) ++p;
  // Only empty lines left: the block (or file) ends here.
  if (p < end) return "found " + quote((*lines)[pos]);
  return file_ends_here ? "found the end of the file" : "found the start of the next block";
}

void Cursor::error(const std::string& expected) {
  // At the end of the block the message points at the line after it.
  size_t at = pos < end ? pos : end;
  errors->push_back({*name, static_cast<int>(first_line + at) + 1, "expected " + expected + ", " + found()});
}

void Cursor::error_at(size_t idx, const std::string& message) {
  errors->push_back({*name, static_cast<int>(first_line + idx) + 1, message});
}

// Takes the last 24 characters as the date and the rest as the text before it. When there is no
// valid date the result is false and before is left alone, while iso may have been emptied.
bool split_dated(std::string_view line, std::string& before, std::string& iso) {
  std::string_view s = line;
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.size() < 24) return false;
  std::string date(s.substr(s.size() - 24));
  iso = iso_date(date);
  if (iso.empty()) return false;
  std::string_view head = s.substr(0, s.size() - 24);
  while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
  before = std::string(head);
  return true;
}

std::string iso_date(const std::string& text) {
  // "Www Mmm dd hh:mm:ss yyyy"; the day may be blank-padded.
  std::string_view s = trim(text);
  // The length test comes first because the fixed positions after it are read without further
  // checks.
  if (s.size() != 24 || s[3] != ' ' || s[7] != ' ' || s[10] != ' ' || s[13] != ':' ||
      s[16] != ':' || s[19] != ' ')
    return "";
  bool day_ok = false;
  for (auto d : kDays) day_ok = day_ok || s.substr(0, 3) == d;
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (s.substr(4, 3) == kMonths[m]) month = m + 1;
  std::string day(s.substr(8, 2));
  // A blank-padded day such as " 5" becomes "05" so that the digits test accepts it.
  if (day[0] == ' ') day[0] = '0';
  if (!day_ok || month == 0 || !digits(day) || !digits(s.substr(11, 2)) ||
      !digits(s.substr(14, 2)) || !digits(s.substr(17, 2)) || !digits(s.substr(20, 4)))
    return "";
  int dd = std::atoi(day.c_str());
  int hh = std::atoi(std::string(s.substr(11, 2)).c_str());
  int mi = std::atoi(std::string(s.substr(14, 2)).c_str());
  int ss = std::atoi(std::string(s.substr(17, 2)).c_str());
  // Second 60 is let through because a leap second is written that way.
  if (dd < 1 || dd > 31 || hh > 23 || mi > 59 || ss > 60) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s-%02d-%02dT%s:%s:%s", std::string(s.substr(20, 4)).c_str(),
                month, dd, std::string(s.substr(11, 2)).c_str(),
                std::string(s.substr(14, 2)).c_str(), std::string(s.substr(17, 2)).c_str());
  return buf;
}

int build_from_text(std::string_view s) {
  // Adding 6 to i, not subtracting it from the size, keeps the unsigned arithmetic from wrapping
  // on text shorter than six characters. The first match wins, so "32 bit on 64 bit" gives 32.
  for (size_t i = 0; i + 6 <= s.size(); ++i) {
    std::string_view w = s.substr(i, 6);
    if (w == "64 bit" || w == "64-bit") return 64;
    if (w == "32 bit" || w == "32-bit") return 32;
  }
  return 0;
}

void read_title(Cursor& c, Block& b, const char* program, std::string_view prefix) {
  b.program = program;
  std::string head, iso;
  // The result is not checked: a title line without a valid date leaves head empty, and the
  // version then comes out empty and the build 0.
  split_dated(c.cur(), head, iso);
  std::string_view h = trim(head);
  b.version = std::string(starts_with(h, prefix) ? h.substr(prefix.size()) : h);
  b.build = build_from_text(b.version);
  ++c.pos;
  // Cut is the starting status. A reader replaces it once it has reached the end of its block, so
  // its early returns need not set anything.
  b.status = Status::cut;
}

}  // namespace benchlog
