// A machine's comparison input as the text the store keeps for it
// (compare_inputs): a line naming the format and the build that made it,
// the counts, the span's starts, the programs, the blocks, the figures, then
// the values as the 16 hex digits of their bits (read back exactly, and
// quickly: a machine has some 10,000).  Text fields escape backslash, tab
// and line end.
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <type_traits>

#include "benchlog/names.h"
#include "benchlog/serve/app/app.h"
#include "benchlog/serve/app/caches.h"
#include "platform/version.h"

namespace benchlog::serve {

namespace {

// Made by another build, the input may differ from what this one makes:
// it is made again.
std::string format_line() { return std::string("C1 ") + kSuiteVersion + " " + kSuiteCommit + "\n"; }

void put(std::string& out, std::string_view s, char after) {
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  out += after;
}

template <class T>
  requires std::is_arithmetic_v<T>
void put(std::string& out, T v, char after) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  out += after;
}

struct Reader {
  const char* p;
  const char* end;
  bool ok = true;

  std::string text(char after) {
    std::string out;
    for (; p < end && *p != after && *p != '\n'; ++p) {
      if (*p != '\\') {
        out += *p;
      } else if (p + 1 < end && (p[1] == '\\' || p[1] == 'n' || p[1] == 't')) {
        ++p;
        out += *p == 'n' ? '\n' : *p == 't' ? '\t' : '\\';
      } else {
        ok = false;
      }
    }
    if (p == end || *p != after) ok = false;
    else ++p;
    return out;
  }
  template <class T>
  T number(char after) {
    T v{};
    auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != after) {
      ok = false;
      return v;
    }
    p = r.ptr + 1;
    return v;
  }
  double value() {
    if (end - p < 16) {
      ok = false;
      return 0;
    }
    // By table, without a branch per digit (a request reads some million
    // of them); a byte that is no digit has bit 4 set.
    static constexpr auto kDigit = [] {
      std::array<uint8_t, 256> t{};
      t.fill(16);
      for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<uint8_t>(c);
      for (int c = 0; c < 6; ++c) t['a' + c] = static_cast<uint8_t>(10 + c);
      return t;
    }();
    uint64_t bits = 0;
    unsigned bad = 0;
    for (int k = 0; k < 16; ++k) {
      uint8_t d = kDigit[static_cast<unsigned char>(*p++)];
      bad |= d;
      bits = bits << 4 | (d & 15u);
    }
    if (bad & 16) ok = false;
    return std::bit_cast<double>(bits);
  }
};

// The column as compare_source_of names an unnamed machine's (each request
// describes it again from the machine's row).
void describe_unnamed(benchlog::CompareSource& column, int64_t id) {
  StoredMachine unnamed;
  unnamed.id = id;
  describe_source(column, unnamed);
}

}  // namespace

std::string pack_compare_input(const CachedMachine& m) {
  const benchlog::ComparePrepared& p = m.source;
  std::string out = format_line();
  out.reserve(out.size() + p.values.size() * 16 + p.figures.size() * 40 + p.column.blocks.size() * 64 + 256);
  put(out, m.span.size(), ' ');
  put(out, p.programs.size(), ' ');
  put(out, p.column.blocks.size(), ' ');
  put(out, p.figures.size(), ' ');
  put(out, p.values.size(), '\n');
  for (const std::string& s : m.span) put(out, s, '\n');
  for (const std::string& s : p.programs) put(out, s, '\n');
  for (const benchlog::CompareBlock& b : p.column.blocks) {
    put(out, b.file, '\t');
    put(out, b.line, '\t');
    put(out, b.program, '\t');
    put(out, b.build, '\t');
    put(out, b.start, '\t');
    put(out, std::string_view(status_text(b.status)), '\t');
    put(out, b.busy, '\n');
  }
  for (const benchlog::ComparePrepared::Figure& f : p.figures) {
    put(out, f.part, ' ');
    put(out, f.build, ' ');
    put(out, f.key.threads, ' ');
    put(out, f.key.thread, ' ');
    put(out, f.key.size_bytes, ' ');
    put(out, f.key.pass, ' ');
    put(out, f.first, ' ');
    put(out, f.count, ' ');
    put(out, f.key.test, '\t');
    put(out, f.key.unit, '\n');
  }
  static const char kHex[] = "0123456789abcdef";
  for (double v : p.values) {
    uint64_t bits = std::bit_cast<uint64_t>(v);
    char buf[16];
    for (int k = 15; k >= 0; --k, bits >>= 4) buf[k] = kHex[bits & 15];
    out.append(buf, 16);
  }
  out += '\n';
  return out;
}

bool unpack_compare_input(const std::string& text, int64_t id, CachedMachine& m) {
  const std::string format = format_line();
  if (text.compare(0, format.size(), format) != 0) return false;
  Reader r{text.data() + format.size(), text.data() + text.size()};
  size_t spans = r.number<size_t>(' '), programs = r.number<size_t>(' '), blocks = r.number<size_t>(' '),
         figures = r.number<size_t>(' '), values = r.number<size_t>('\n');
  // Every item takes at least a byte: counts past the text are refused
  // before anything is reserved.
  if (!r.ok || spans > 2 || programs > text.size() || blocks > text.size() || figures > text.size() ||
      values > text.size() / 16)
    return false;
  benchlog::ComparePrepared& p = m.source;
  p = {};
  describe_unnamed(p.column, id);
  m.span.clear();
  for (size_t k = 0; k < spans && r.ok; ++k) m.span.push_back(r.text('\n'));
  for (size_t k = 0; k < programs && r.ok; ++k) p.programs.push_back(r.text('\n'));
  p.column.blocks.resize(blocks);
  for (size_t k = 0; k < blocks && r.ok; ++k) {
    benchlog::CompareBlock& b = p.column.blocks[k];
    b.file = r.text('\t');
    b.line = r.number<int>('\t');
    b.program = r.text('\t');
    b.build = r.number<int>('\t');
    b.start = r.text('\t');
    r.ok = r.ok && status_of(r.text('\t'), b.status);
    b.busy = r.text('\n');
  }
  p.figures.resize(figures);
  for (size_t k = 0; k < figures && r.ok; ++k) {
    benchlog::ComparePrepared::Figure& f = p.figures[k];
    f.part = r.number<uint32_t>(' ');
    f.build = r.number<int>(' ');
    f.key.threads = r.number<int>(' ');
    f.key.thread = r.number<int>(' ');
    f.key.size_bytes = r.number<int64_t>(' ');
    f.key.pass = r.number<int>(' ');
    f.first = r.number<uint32_t>(' ');
    f.count = r.number<uint32_t>(' ');
    // The names the readers give, from their tables (a name no reader
    // gives any more: made again).
    f.key.test = figure_name(r.text('\t'));
    f.key.unit = figure_name(r.text('\n'));
    if (f.key.test.empty() || f.key.unit.empty() || f.part >= p.programs.size() || f.first > values ||
        f.count > values - f.first)
      r.ok = false;
    else f.hash = benchlog::row_hash(p.programs[f.part], f.build, f.key);
  }
  p.values.resize(values);
  for (size_t k = 0; k < values && r.ok; ++k) p.values[k] = r.value();
  if (!r.ok || r.end - r.p != 1 || *r.p != '\n') return false;
  return true;
}

}  // namespace benchlog::serve
