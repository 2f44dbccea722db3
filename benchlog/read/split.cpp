// Splitting a results file into blocks, and the pieces every block reader
// uses: numbers, dates, fixed-width fields and the machine description.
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

#include "benchlog/names.h"
#include "benchlog/read/internal.h"
#include "benchlog/run_json.h"

namespace benchlog {

namespace {

// Larger files are no results files (and would only cost memory).
constexpr size_t kMaxFileBytes = 256u << 20;

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  return true;
}

}  // namespace

std::string format_diagnostic(const Diagnostic& d) {
  if (d.line > 0) return d.file + ":" + std::to_string(d.line) + ": " + d.message;
  return d.file + ": " + d.message;
}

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
      if (out.count < Words::kMax) out.w[out.count] = s.substr(i, j - i);
      ++out.count;
    }
    i = j;
  }
  return out;
}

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
  if (!digits(s) || s.size() > 18) return false;
  v = 0;
  for (char ch : s) v = v * 10 + (ch - '0');
  if (neg) v = -v;
  return true;
}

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
  if (start > s.size()) start = s.size();
  std::string_view rest = s.substr(start);
  // Trailing blanks are no part of any field.
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  if (rest.size() == static_cast<size_t>(count) * width) {
    for (int k = 0; k < count; ++k) {
      double v;
      if (!parse_number(rest.substr(static_cast<size_t>(k) * width, width), v)) {
        out.clear();
        break;
      }
      out.push_back(v);
    }
    if (static_cast<int>(out.size()) == count) return true;
  }
  Words tokens = split_ws(rest);
  bool wide = false;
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
  if (s.size() != 24 || s[3] != ' ' || s[7] != ' ' || s[10] != ' ' || s[13] != ':' ||
      s[16] != ':' || s[19] != ' ')
    return "";
  bool day_ok = false;
  for (auto d : kDays) day_ok = day_ok || s.substr(0, 3) == d;
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (s.substr(4, 3) == kMonths[m]) month = m + 1;
  std::string day(s.substr(8, 2));
  if (day[0] == ' ') day[0] = '0';
  if (!day_ok || month == 0 || !digits(day) || !digits(s.substr(11, 2)) ||
      !digits(s.substr(14, 2)) || !digits(s.substr(17, 2)) || !digits(s.substr(20, 4)))
    return "";
  int dd = std::atoi(day.c_str());
  int hh = std::atoi(std::string(s.substr(11, 2)).c_str());
  int mi = std::atoi(std::string(s.substr(14, 2)).c_str());
  int ss = std::atoi(std::string(s.substr(17, 2)).c_str());
  if (dd < 1 || dd > 31 || hh > 23 || mi > 59 || ss > 60) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s-%02d-%02dT%s:%s:%s", std::string(s.substr(20, 4)).c_str(),
                month, dd, std::string(s.substr(11, 2)).c_str(),
                std::string(s.substr(14, 2)).c_str(), std::string(s.substr(17, 2)).c_str());
  return buf;
}

int build_from_text(std::string_view s) {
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
  split_dated(c.cur(), head, iso);
  std::string_view h = trim(head);
  b.version = std::string(starts_with(h, prefix) ? h.substr(prefix.size()) : h);
  b.build = build_from_text(b.version);
  ++c.pos;
  b.status = Status::cut;
}

bool machine_starts(const Cursor& c, size_t i) {
  if (i + 9 > c.end) return false;
  const auto& L = *c.lines;
  return starts_with(L[i + 1], "  CPU ") && starts_with(L[i + 7], "  Memory ") &&
         starts_with(L[i + 8], "  User Virtual Space ");
}

namespace {

// "  Memory %d MB, Free %d MB" and the virtual-space line.
bool read_two_mb(std::string_view line, std::string_view prefix, int64_t& a, int64_t& b) {
  if (!starts_with(line, prefix)) return false;
  std::string_view rest = line.substr(prefix.size());
  size_t mb = rest.find(" MB, Free ");
  if (mb == std::string_view::npos) return false;
  std::string_view second = rest.substr(mb + 10);
  size_t mb2 = second.find(" MB");
  if (mb2 == std::string_view::npos) return false;
  return parse_int(rest.substr(0, mb), a) && parse_int(second.substr(0, mb2), b);
}

bool hex8(std::string_view s) {
  if (s.size() != 8) return false;
  for (char ch : s)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f')))
      return false;
  return true;
}

}  // namespace

bool read_machine(Cursor& c, Machine& m) {
  size_t i = c.pos;
  if (!machine_starts(c, i)) {
    c.error("the nine machine-description lines");
    return false;
  }
  const auto& L = *c.lines;
  m = Machine{};
  m.present = true;
  for (int k = 0; k < 9; ++k) m.lines.emplace_back(L[i + k]);
  // Line 1: "  CPU %s, Features Code %8.8X, Model Code %8.8X" or "  CPU Type 8x86".
  std::string_view cpu = std::string_view(L[i + 1]).substr(6);
  size_t fc = cpu.find(", Features Code ");
  size_t mc = cpu.find(", Model Code ");
  if (starts_with(cpu, "Type ")) {
    m.vendor = std::string(trim(cpu.substr(5)));
  } else if (fc != std::string_view::npos && mc != std::string_view::npos && mc > fc) {
    m.vendor = std::string(cpu.substr(0, fc));
    std::string_view f = trim(cpu.substr(fc + 16, mc - fc - 16));
    std::string_view mo = trim(cpu.substr(mc + 13));
    if (!hex8(f) || !hex8(mo)) {
      c.error_at(i + 1, "expected the processor line with two 8-digit codes, found " +
                            quote(L[i + 1]));
      return false;
    }
    m.features_code = std::string(f);
    m.model_code = std::string(mo);
    unsigned long sig = std::strtoul(m.model_code.c_str(), nullptr, 16);
    int base_family = (sig >> 8) & 0xF, base_model = (sig >> 4) & 0xF;
    m.stepping = sig & 0xF;
    m.family = base_family == 0xF ? base_family + static_cast<int>((sig >> 20) & 0xFF)
                                  : base_family;
    m.model = (base_family == 0x6 || base_family == 0xF)
                  ? (static_cast<int>((sig >> 16) & 0xF) << 4) + base_model
                  : base_model;
  } else {
    c.error_at(i + 1, "expected the processor line, found " + quote(L[i + 1]));
    return false;
  }
  // Line 2: "  <brand> Measured <n> MHz" (empty on an 80386 or 80486).
  std::string_view brand_line = L[i + 2];
  size_t meas = brand_line.rfind(" Measured ");
  if (meas != std::string_view::npos) {
    m.brand = std::string(trim(brand_line.substr(0, meas)));
    std::string_view mhz = trim(brand_line.substr(meas + 10));
    int64_t v;
    if (mhz.size() > 4 && mhz.substr(mhz.size() - 4) == " MHz" &&
        parse_int(mhz.substr(0, mhz.size() - 4), v) && v >= 0 && v < 1000000000)
      m.mhz = static_cast<int>(v);
  } else {
    m.brand = std::string(trim(brand_line));
  }
  // Line 3: "Has MMX, No SSE, ..." in any order the line shows.
  {
    std::string_view f = L[i + 3];
    size_t p = 0;
    while (p < f.size()) {
      size_t comma = f.find(',', p);
      std::string_view item = trim(f.substr(p, comma == std::string_view::npos ? f.npos : comma - p));
      if (starts_with(item, "Has ")) m.flags[std::string(trim(item.substr(4)))] = true;
      if (starts_with(item, "No ")) m.flags[std::string(trim(item.substr(3)))] = false;
      if (comma == std::string_view::npos) break;
      p = comma + 1;
    }
  }
  // Line 5: "  AMD64 processor architecture, 15 CPUs ".
  std::string_view arch = L[i + 5];
  size_t pa = arch.find(" processor architecture,");
  std::string_view counts = arch;
  if (pa != std::string_view::npos) {
    m.architecture = std::string(trim(arch.substr(0, pa)));
    counts = arch.substr(pa + 24);
  }
  auto words = split_ws(counts);
  if (words.size() >= 2 && (words[1] == "CPU" || words[1] == "CPUs")) {
    int64_t n;
    if (parse_int(words[0], n) && n >= 0 && n < 1000000) m.processors = static_cast<int>(n);
  }
  m.os = std::string(trim(L[i + 6]));
  read_two_mb(L[i + 7], "  Memory ", m.memory_mb, m.memory_free_mb);
  read_two_mb(L[i + 8], "  User Virtual Space ", m.virtual_mb, m.virtual_free_mb);
  c.pos = i + 9;
  return true;
}

namespace {

enum Program { kNone, kWhetstone, kHopscan, kStrider, kAddspeed };

bool is_marker(std::string_view line) {
  std::string_view s = line;
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.size() < 41 || s[0] != ' ') return false;
  char ch = s[1];
  if (ch != '*' && ch != '#') return false;
  return s.find_first_not_of(ch, 1) == std::string_view::npos;
}

Program title_program(std::string_view t) {
  if (starts_with(t, " Whetstone ") && t.find(" Benchmark ") != std::string_view::npos)
    return kWhetstone;
  if (starts_with(t, " Hopscan ")) return kHopscan;
  std::string_view s = trim(t);
  if (starts_with(s, "MP Bus Speed Test")) return kStrider;
  if (starts_with(s, "Addspeed ")) return kAddspeed;
  return kNone;
}

// Empty lines that belong to the start of a block of this kind.
int leading_blanks(char marker_char, Program p) {
  if (marker_char == '*') return 0;
  return p == kHopscan ? 1 : 2;
}

// Larger blocks are no blocks of these programs (the largest real one is
// about 21 KB): a longer one is reported and skipped, so that memory stays
// bounded whatever the file holds.
constexpr size_t kMaxBlockBytes = 4u << 20;
// At most this many problems are reported per file, then their count.
constexpr int kMaxProblems = 20;

// Cuts one file's lines into blocks as they arrive and hands each block,
// read, to the sink.  Only the lines of the block being read are kept.
struct Splitter {
  Splitter(const std::string& n, BlockSink& s, std::string h = "") : name(n), sink(s), host(std::move(h)) {}
  const std::string& name;
  BlockSink& sink;
  std::string host;  // given to every block
  size_t lines_seen = 0;  // lines fed so far
  // The lines kept: from the current block's marker on.
  std::string text;
  std::vector<size_t> starts;  // offset of each kept line in text
  size_t first = 0;            // file line index of the first kept line
  std::vector<size_t> marks;   // kept-line indexes of marker lines
  bool dropping = false;       // the current block is too long: not kept
  bool any_marker = false;
  // The first non-empty line before the first marker.
  bool junk = false;
  size_t junk_line = 0;
  std::string junk_found;
  int index = 0;   // blocks of the file so far
  int used = 0;    // blocks handed to the sink
  int problems = 0;
  std::vector<Diagnostic> errs;
  std::vector<std::string_view> views;

  void problem(const Diagnostic& d) {
    if (problems++ < kMaxProblems) sink.diagnostic(d);
  }

  std::string_view kept(size_t k) const {
    size_t e = (k + 1 < starts.size() ? starts[k + 1] : text.size()) - 1;  // before the '\n'

    return std::string_view(text).substr(starts[k], e - starts[k]);
  }

  void report_junk(bool before_marker) {
    if (!junk) return;
    std::string what = before_marker ? "the first block's marker line"
                                     : "a results block (a line of '*' or '#' and its title)";
    problem({name, static_cast<int>(junk_line) + 1, "expected " + what + ", found " + junk_found});
    junk = false;
    junk_found = "reported";
  }

  // Program and title line of the block whose marker is kept line m.
  Program program_at(size_t m, size_t& title) const {
    title = m;
    for (size_t j = m + 1; j < starts.size() && j <= m + 2; ++j) {
      if (blank(kept(j))) continue;
      Program p = title_program(kept(j));
      if (p != kNone) title = j;
      return p;
    }
    return kNone;
  }

  // Reads the block at marks[0]; it ends at marks[1], or at the last kept
  // line when last.  Then forgets its lines.
  void emit(bool last) {
    size_t m = marks[0];
    size_t title;
    Program p = program_at(m, title);
    size_t end = last ? starts.size() : marks[1];
    if (!last) {
      // The next block's own leading empty lines are not this block's.
      size_t t2;
      int lead = leading_blanks(kept(marks[1])[1], program_at(marks[1], t2));
      while (lead-- > 0 && end > m + 1 && blank(kept(end - 1))) --end;
    }
    if (p == kNone) {
      problem({name, static_cast<int>(first + m) + 2,
               "expected a block title (Whetstone, Hopscan, MP Bus Speed Test or Addspeed), found " +
                   (m + 1 < starts.size() ? quote(kept(m + 1)) : std::string("the end of the file"))});
    } else {
      views.clear();
      for (size_t k = 0; k < end; ++k) views.push_back(kept(k));
      Block b;
      b.file = name;
      b.line = static_cast<int>(first + m) + 1;
      b.index = ++index;
      errs.clear();
      Cursor c{&name, &views, title, end, last, &errs, first};
      std::string head, iso;
      if (split_dated(views[title], head, iso)) b.start = iso;
      switch (p) {
        case kWhetstone: read_whetstone(c, b); break;
        case kHopscan: read_hopscan(c, b); break;
        case kStrider: read_strider(c, b); break;
        case kAddspeed: read_addspeed(c, b); break;
        case kNone: break;
      }
      bool cut = !c.unreadable && b.status == Status::cut;
      if (cut && errs.empty()) c.error("the rest of the block");
      if (cut && last && last_partial)
        errs.back().message += " (the file's last line has no line end and was not read)";
      for (const Diagnostic& d : errs) problem(d);
      // A block whose lines do not follow its form is reported, not used.
      if (!c.unreadable) {
        ++used;
        b.host = host;
        sink.block(std::move(b));
      }
    }
    forget(end);
  }

  // Drops the first n kept lines.
  void forget(size_t n) {
    if (n >= starts.size()) {
      first += starts.size();
      text.clear();
      starts.clear();
      marks.clear();
      return;
    }
    size_t off = starts[n];
    text.erase(0, off);
    starts.erase(starts.begin(), starts.begin() + static_cast<long>(n));
    for (size_t& s : starts) s -= off;
    marks.erase(marks.begin());
    for (size_t& k : marks) k -= n;
    first += n;
  }

  void keep(std::string_view l) {
    starts.push_back(text.size());
    text.append(l);
    text += '\n';
  }

  // One line of the file without its line end; whole is false when the
  // line was longer than any block and only its start is given.
  void line(std::string_view l, bool whole) {
    size_t i = lines_seen++;
    bool marker = whole && is_marker(l);
    if (!any_marker && !marker) {
      if (!junk && junk_found.empty() && !blank(l)) {
        junk = true;
        junk_line = i;
        bool binary = false;
        for (unsigned char ch : l) binary = binary || (ch < 32 && ch != '\t');
        junk_found = binary ? std::string("binary data") : quote(l);
      }
      return;
    }
    if (marker) {
      if (!any_marker) {
        any_marker = true;
        report_junk(true);
        first = i;
      }
      if (dropping) {
        // The too-long block is gone; this marker starts the next one.
        dropping = false;
        first = i;
      }
      marks.push_back(starts.size());
      keep(l);
    } else if (!dropping) {
      keep(l);
    }
    // A block is read once the next block's title has been seen.
    while (marks.size() >= 2 && starts.size() >= marks[1] + 3) emit(false);
    bool too_long = !whole || (!marks.empty() && text.size() - starts[marks.back()] > kMaxBlockBytes);
    if (!dropping && too_long && !marks.empty()) {
      while (marks.size() >= 2) emit(false);  // the blocks before it are whole
      problem({name, static_cast<int>(first + marks[0]) + 1,
               "expected a block of at most 4 MB, found a longer one, which is not read"});
      ++index;
      forget(starts.size());
      dropping = true;
    }
  }

  bool last_partial = false;

  // The end of the file; partial is the start of a last line without a line
  // end (not read), or empty.
  bool finish(std::string_view partial) {
    last_partial = !partial.empty();
    while (marks.size() >= 2) emit(false);
    if (!marks.empty()) emit(true);
    report_junk(false);
    if (used == 0) {
      if (!any_marker && junk_found.empty()) {
        if (blank(partial))
          problem({name, 0, "expected a results block, found only empty lines"});
        else
          problem({name, static_cast<int>(lines_seen) + 1,
                   "expected a results block, found a last line without a line end, which is not read"});
      }
    }
    if (problems > kMaxProblems)
      sink.diagnostic({name, 0, std::to_string(problems - kMaxProblems) + " more problems"});
    if (used == 0) sink.file_failed(name);
    return used > 0;
  }
};

BlockSink collect(ParseResult& out) {
  BlockSink s;
  s.block = [&out](Block&& b) { out.blocks.push_back(std::move(b)); };
  s.diagnostic = [&out](const Diagnostic& d) { out.errors.push_back(d); };
  s.file_failed = [&out](const std::string& f) { out.failed_files.push_back(f); };
  return s;
}

}  // namespace

bool parse_text(const std::string& name, std::string_view text, BlockSink& sink) {
  if (text.empty()) {
    sink.diagnostic({name, 0, "expected results blocks, found an empty file"});
    sink.file_failed(name);
    return false;
  }
  Splitter sp(name, sink);
  size_t p = 0;
  while (p < text.size()) {
    size_t nl = text.find('\n', p);
    if (nl == std::string_view::npos) break;
    std::string_view line = text.substr(p, nl - p);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool whole = line.size() <= kMaxBlockBytes;
    sp.line(whole ? line : line.substr(0, 64), whole);
    p = nl + 1;
  }
  // A last line without its line end was cut while being written: its last
  // number may be incomplete, so it is not read.
  std::string_view partial = text.substr(p);
  return sp.finish(partial.substr(0, std::min<size_t>(partial.size(), 64)));
}

bool parse_text(const std::string& name, const std::string& text, ParseResult& out) {
  BlockSink sink = collect(out);
  return parse_text(name, std::string_view(text), sink);
}

namespace {

void fail(BlockSink& sink, const std::string& path, const std::string& why) {
  sink.diagnostic({path, 0, why});
  sink.file_failed(path);
}

// Reads a file in pieces, line by line into the splitter.  Only regular
// files are read: the open does not wait (a FIFO would block it), and
// anything else is reported after the fstat.
void read_file(const std::string& path, BlockSink& sink, const std::string& host) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st;
  if (fd < 0) {
    int e = errno;
    // A socket cannot be opened at all.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      fail(sink, path, "not a regular file");
    else
      fail(sink, path, std::string("cannot open: ") + std::strerror(e));
    return;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail(sink, path, "not a regular file");
    return;
  }
  if (static_cast<size_t>(st.st_size) > kMaxFileBytes) {
    ::close(fd);
    fail(sink, path, "file too large for a results file (over 256 MB)");
    return;
  }
  Splitter sp(path, sink, host);
  std::vector<char> buf(1 << 20);
  std::string carry;  // a line that runs past the end of a piece
  bool carry_long = false;
  size_t total = 0;
  ssize_t n;
  bool grown = false;
  while ((n = ::read(fd, buf.data(), buf.size())) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    total += static_cast<size_t>(n);
    if (total > kMaxFileBytes) {
      grown = true;
      break;
    }
    std::string_view piece(buf.data(), static_cast<size_t>(n));
    size_t p = 0;
    while (p < piece.size()) {
      size_t nl = piece.find('\n', p);
      std::string_view part = piece.substr(p, (nl == std::string_view::npos ? piece.size() : nl) - p);
      if (!carry_long) {
        if (carry.size() + part.size() > kMaxBlockBytes) {
          carry.append(part.substr(0, 64));
          carry.resize(64);
          carry_long = true;
        } else if (!carry.empty() || nl == std::string_view::npos) {
          carry.append(part);
        }
      }
      if (nl == std::string_view::npos) break;
      // Most lines lie inside the piece and are not copied.
      std::string_view line = carry.empty() && !carry_long ? part : std::string_view(carry);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      sp.line(line, !carry_long);
      carry.clear();
      carry_long = false;
      p = nl + 1;
    }
  }
  int read_errno = errno;
  ::close(fd);
  if (n < 0) {
    fail(sink, path, std::string("cannot read: ") + std::strerror(read_errno));
    return;
  }
  if (total == 0) {
    fail(sink, path, "expected results blocks, found an empty file");
    return;
  }
  if (grown)
    sink.diagnostic({path, 0, "file grew past 256 MB while being read; the rest is not read"});
  std::string_view partial = carry;
  if (carry_long && partial.empty()) partial = "x";
  sp.finish(partial.substr(0, std::min<size_t>(partial.size(), 64)));
}

bool same_name(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

void read_path(const std::string& path, BlockSink& sink) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    fail(sink, path, std::string("cannot open: ") + std::strerror(errno));
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    size_t slash = path.rfind('/');
    read_file(path, sink, folder_host(slash == std::string::npos ? "." : path.substr(0, slash + 1)));
    return;
  }
  const std::vector<ProgramInfo>& table = programs();
  std::vector<std::vector<std::string>> found(table.size());
  DIR* d = opendir(path.c_str());
  if (d == nullptr) {
    fail(sink, path, std::string("cannot read directory: ") + std::strerror(errno));
    return;
  }
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    for (size_t k = 0; k < table.size(); ++k)
      if (same_name(n, table[k].results_file)) found[k].push_back(n);
  }
  closedir(d);
  std::string dir = path;
  if (dir.empty() || dir.back() != '/') dir += '/';
  std::string host = folder_host(dir);
  bool any = false;
  for (auto& names : found) {
    std::sort(names.begin(), names.end());
    for (auto& n : names) {
      any = true;
      read_file(dir + n, sink, host);
    }
  }
  if (!any)
    fail(sink, path, "expected " + results_files_text("or") + " in the directory, found none");
}

void read_path(const std::string& path, ParseResult& out) {
  BlockSink sink = collect(out);
  read_path(path, sink);
}

}  // namespace benchlog
