// The JSON document, written block by block.
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <ostream>

#include <nlohmann/json.hpp>

#include "benchlog/benchlog.h"
#include "benchlog/contention.h"
#include "benchlog/group.h"
#include "benchlog/write/append.h"

namespace benchlog {

namespace {

using nlohmann::ordered_json;

}  // namespace

std::string number_text(double v) {
  char buf[kNumberChars];
  return std::string(buf, number_chars(buf, v));
}

char* number_chars(char* at, double v) {
  if (std::floor(v) == v && std::fabs(v) < 9e15) return std::to_chars(at, at + kNumberChars, static_cast<int64_t>(v)).ptr;
  return std::to_chars(at, at + kNumberChars, v).ptr;
}

void append_fixed(std::string& out, double v, int digits) {
  char buf[kFixedChars];
  out.append(buf, fixed_chars(buf, v, digits));
}

char* fixed_chars(char* at, double v, int digits) {
  // The common case (|v| in [1e-12, 1e9), up to 6 decimals) by integers:
  // v is M * 2^-s exactly, so v * 10^digits is rounded exactly, half to
  // even as printf does.  Everything else through to_chars (the same digits,
  // slower).
  double a = std::fabs(v);
  if (digits >= 0 && digits <= 6 && std::isfinite(v) && (a == 0 || (a >= 1e-12 && a < 1e9))) {
    static constexpr uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    uint64_t p = kPow10[digits];  // up to 10^6: k stays below 10^15
    uint64_t k = 0;
    if (a != 0) {
      uint64_t bits;
      std::memcpy(&bits, &a, sizeof bits);
      uint64_t mant = (bits & ((uint64_t{1} << 52) - 1)) | uint64_t{1} << 52;  // a = mant * 2^-shift
      int shift = 1075 - static_cast<int>(bits >> 52);                           // 16 .. 92 in this range
      unsigned __int128 n = static_cast<unsigned __int128>(mant) * p;
      unsigned __int128 whole = n >> shift, rest = n - (whole << shift), half = static_cast<unsigned __int128>(1)
                                                                                    << (shift - 1);
      k = static_cast<uint64_t>(whole);
      if (rest > half || (rest == half && (k & 1))) ++k;
    }
    // k is v * 10^digits, rounded: its digits (at least one before the
    // point) written from the last, the point digits from the end.
    if (std::signbit(v)) *at++ = '-';
    static constexpr uint64_t kPow[] = {1,         10,         100,         1000,         10000,
                                        100000,    1000000,    10000000,    100000000,    1000000000,
                                        10000000000, 100000000000, 1000000000000, 10000000000000,
                                        100000000000000, 1000000000000000};
    int n = digits + 1;
    while (n < 16 && k >= kPow[n]) ++n;
    char* end = at + n + (digits > 0);
    char* w = end;
    for (int i = 0; i < digits; ++i, k /= 10) *--w = static_cast<char>('0' + k % 10);
    if (digits > 0) *--w = '.';
    while (w > at) {
      *--w = static_cast<char>('0' + k % 10);
      k /= 10;
    }
    return end;
  }
  return std::to_chars(at, at + kFixedChars, v, std::chars_format::fixed, digits).ptr;
}

namespace {

// A JSON string as dump writes it; the names from the readers' tables are
// plain ASCII and are copied as they are.
void append_string(std::string& o, std::string_view s) {
  bool plain = true;
  for (unsigned char ch : s) plain = plain && ch >= 32 && ch < 127 && ch != '"' && ch != '\\';
  if (plain) {
    o += '"';
    o.append(s);
    o += '"';
  } else {
    o += ordered_json(std::string(s)).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  }
}

// One figure at the depth of a block's figures array in the document.
// Whole numbers as JSON integers, others as the shortest exact decimal.
void append_figure(std::string& o, const Figure& f) {
  lit(o, "{\n     \"test\": ");
  append_string(o, f.test);
  lit(o, ",\n     \"threads\": ");
  append_int(o, f.threads);
  lit(o, ",\n     \"thread\": ");
  append_int(o, f.thread);
  lit(o, ",\n     \"size_bytes\": ");
  if (f.size_bytes < 0) lit(o, "null");
  else append_int(o, f.size_bytes);
  lit(o, ",\n     \"pass\": ");
  if (f.pass == 0) lit(o, "null");
  else append_int(o, f.pass);
  lit(o, ",\n     \"value\": ");
  if (std::floor(f.value) == f.value && std::fabs(f.value) < 9e15) append_int(o, static_cast<int64_t>(f.value));
  else o += ordered_json(f.value).dump();
  lit(o, ",\n     \"unit\": ");
  append_string(o, f.unit);
  lit(o, "\n    }");
}

// A block in the layout of dump(1) at its depth in the document (keys
// indented by three blanks), written by hand: the document is several times
// the size of the input, and a tree per block would cost most of the time.
struct Out {
  std::string& o;
  const char* sep = "";  // before the next member
  void key(const char* indent, const char* k) {
    o += sep;
    o += indent;
    o += '"';
    o += k;
    lit(o, "\": ");
    sep = ",\n";
  }
};

void append_opt_int(std::string& o, int64_t v) {
  if (v < 0) lit(o, "null");
  else append_int(o, v);
}

void append_opt_text(std::string& o, const std::string& v) {
  if (v.empty()) lit(o, "null");
  else append_string(o, v);
}

// A value of any form, its continuation lines indented by indent blanks.
void append_value(std::string& o, const ordered_json& j, size_t indent) {
  std::string text = j.dump(1, ' ', false, ordered_json::error_handler_t::replace);
  size_t p = 0;
  for (size_t nl; (nl = text.find('\n', p)) != std::string::npos; p = nl + 1) {
    o.append(text, p, nl + 1 - p);
    o.append(indent, ' ');
  }
  o.append(text, p, text.size() - p);
}

void append_machine(std::string& o, const Machine& m) {
  if (!m.present) {
    lit(o, "null");
    return;
  }
  const char* in = "    ";
  lit(o, "{\n");
  Out w{o};
  w.key(in, "vendor"), append_string(o, m.vendor);
  w.key(in, "brand"), append_string(o, m.brand);
  w.key(in, "features_code"), append_string(o, m.features_code);
  w.key(in, "model_code"), append_string(o, m.model_code);
  w.key(in, "family"), append_opt_int(o, m.family);
  w.key(in, "model"), append_opt_int(o, m.model);
  w.key(in, "stepping"), append_opt_int(o, m.stepping);
  w.key(in, "flags");
  if (m.flags.empty()) {
    lit(o, "{}");
  } else {
    // The usual five in their order, then any others by name.
    lit(o, "{\n");
    Out f{o};
    static const char* const kFlags[] = {"MMX", "SSE", "SSE2", "SSE3", "3DNow"};
    for (const char* name : kFlags) {
      auto it = m.flags.find(name);
      if (it == m.flags.end()) continue;
      f.key("     ", name);
      o += it->second ? "true" : "false";
    }
    for (auto& [k, v] : m.flags) {
      bool usual = false;
      for (const char* name : kFlags) usual = usual || k == name;
      if (usual) continue;
      o += f.sep;
      lit(o, "     ");
      append_string(o, k);
      lit(o, ": ");
      o += v ? "true" : "false";
      f.sep = ",\n";
    }
    lit(o, "\n    }");
  }
  w.key(in, "mhz"), append_opt_int(o, m.mhz);
  w.key(in, "architecture"), append_string(o, m.architecture);
  w.key(in, "processors"), append_opt_int(o, m.processors);
  w.key(in, "os"), append_string(o, m.os);
  w.key(in, "memory_mb"), append_opt_int(o, m.memory_mb);
  w.key(in, "memory_free_mb"), append_opt_int(o, m.memory_free_mb);
  w.key(in, "virtual_mb"), append_opt_int(o, m.virtual_mb);
  w.key(in, "virtual_free_mb"), append_opt_int(o, m.virtual_free_mb);
  w.key(in, "lines");
  if (m.lines.empty()) {
    lit(o, "[]");
  } else {
    lit(o, "[");
    for (size_t i = 0; i < m.lines.size(); ++i) {
      o += i ? ",\n     " : "\n     ";
      append_string(o, m.lines[i]);
    }
    lit(o, "\n    ]");
  }
  lit(o, "\n   }");
}

void append_block(std::string& o, const Block& b) {
  const char* in = "   ";
  lit(o, "{\n");
  Out w{o};
  w.key(in, "file"), append_string(o, b.file);
  w.key(in, "line"), append_int(o, b.line);
  w.key(in, "block"), append_int(o, b.index);
  w.key(in, "program"), append_string(o, b.program);
  w.key(in, "build");
  if (b.build == 0) lit(o, "null");
  else append_int(o, b.build);
  w.key(in, "version"), append_string(o, b.version);
  w.key(in, "build_line"), append_string(o, b.build_line);
  w.key(in, "start"), append_opt_text(o, b.start);
  w.key(in, "end"), append_opt_text(o, b.end);
  w.key(in, "status"), append_string(o, status_text(b.status));
  if (b.status == Status::stopped) w.key(in, "reason"), append_string(o, stop_reason(b));
  w.key(in, "options");
  if (b.options.empty()) {
    lit(o, "{}");
  } else {
    lit(o, "{");
    const char* sep = "\n    ";
    for (auto& [k, v] : b.options) {
      o += sep;
      append_string(o, k);
      lit(o, ": ");
      append_value(o, ordered_json::parse(v), 4);
      sep = ",\n    ";
    }
    lit(o, "\n   }");
  }
  w.key(in, "notes");
  if (b.notes.empty()) {
    lit(o, "[]");
  } else {
    lit(o, "[");
    for (size_t i = 0; i < b.notes.size(); ++i) {
      o += i ? ",\n    " : "\n    ";
      append_string(o, b.notes[i]);
    }
    lit(o, "\n   ]");
  }
  w.key(in, "machine"), append_machine(o, b.machine);
  if (b.contention) w.key(in, "contention"), o += contention_json(*b.contention);
  w.key(in, "figures");
  if (b.figures.empty()) {
    lit(o, "[]");
  } else {
    lit(o, "[");
    for (const Figure& f : b.figures) {
      o += &f == &b.figures[0] ? "\n    " : ",\n    ";
      append_figure(o, f);
    }
    lit(o, "\n   ]");
  }
  lit(o, "\n  }");
}

// One element of the document's top-level arrays, in the layout of
// dump(1) at that depth: every line indented by two more blanks.
void append_element(std::string& o, const std::string& text, bool first) {
  o += first ? "\n  " : ",\n  ";
  size_t p = 0;
  for (size_t nl; (nl = text.find('\n', p)) != std::string::npos; p = nl + 1) {
    o.append(text, p, nl + 1 - p);
    o += "  ";
  }
  o.append(text, p, text.size() - p);
}

// Invalid UTF-8 from a damaged file is replaced rather than refused.
std::string dump(const ordered_json& j) { return j.dump(1, ' ', false, ordered_json::error_handler_t::replace); }

}  // namespace

void json_begin(JsonWriter& w) {
  *w.out << "{\n \"format\": \"benchlog results 1\",\n \"blocks\": [";
  w.blocks = 0;
  w.groups = std::make_shared<GroupAccumulator>();
}

void json_block(JsonWriter& w, const Block& b) {
  std::string o;
  o.reserve(1024 + b.figures.size() * 160);
  o += w.blocks++ == 0 ? "\n  " : ",\n  ";
  append_block(o, b);
  w.out->write(o.data(), static_cast<std::streamsize>(o.size()));
  group_add(*w.groups, b);
}

std::string json_block_object(const Block& b) {
  std::string o;
  o.reserve(1024 + b.figures.size() * 160);
  append_block(o, b);
  return o;
}

void json_end(JsonWriter& w, const std::vector<Diagnostic>& errors) {
  std::ostream& out = *w.out;
  out << (w.blocks ? "\n ],\n" : "],\n") << " \"errors\": [";
  bool first = true;
  for (const Diagnostic& d : errors) {
    ordered_json e;
    e["file"] = d.file;
    e["line"] = d.line == 0 ? ordered_json(nullptr) : ordered_json(d.line);
    e["message"] = d.message;
    std::string o;
    append_element(o, dump(e), first);
    out << o;
    first = false;
  }
  out << (errors.empty() ? "]" : "\n ]");
  group_finish(*w.groups);
  // Statistics of repeated runs; absent when nothing repeats.
  json_groups(*w.groups, out);
  out << "\n}\n";
}

namespace {

// A statistic as JSON: null for NaN, whole numbers as integers.
void append_number(std::string& o, double v) {
  if (std::isnan(v)) lit(o, "null");
  else if (std::floor(v) == v && std::fabs(v) < 9e15) append_int(o, static_cast<int64_t>(v));
  else o += ordered_json(v).dump();
}

// One figure of a group at its depth in the document, written as its
// values are (a group may hold most of a large input's figures).
void append_group_figure(std::string& o, const Series& s) {
  lit(o, "{\n     \"test\": ");
  append_string(o, s.key.test);
  lit(o, ",\n     \"threads\": ");
  append_int(o, s.key.threads);
  lit(o, ",\n     \"thread\": ");
  append_int(o, s.key.thread);
  lit(o, ",\n     \"size_bytes\": ");
  append_opt_int(o, s.key.size_bytes);
  lit(o, ",\n     \"pass\": ");
  if (s.key.pass == 0) lit(o, "null");
  else append_int(o, s.key.pass);
  lit(o, ",\n     \"unit\": ");
  append_string(o, s.key.unit);
  lit(o, ",\n     \"n\": ");
  append_int(o, s.stats.n);
  lit(o, ",\n     \"median\": ");
  append_number(o, s.stats.median);
  lit(o, ",\n     \"min\": ");
  append_number(o, s.stats.min);
  lit(o, ",\n     \"max\": ");
  append_number(o, s.stats.max);
  lit(o, ",\n     \"spread\": ");
  append_number(o, s.stats.spread);
  lit(o, ",\n     \"values\": [");
  for (size_t i = 0; i < s.values.size(); ++i) {
    o += i ? ",\n      " : "\n      ";
    append_number(o, s.values[i]);
  }
  lit(o, "\n     ]\n    }");
}

}  // namespace

void json_groups(const GroupAccumulator& acc, std::ostream& out) {
  std::string o;
  bool any = false;
  auto flush = [&] {
    out.write(o.data(), static_cast<std::streamsize>(o.size()));
    o.clear();
  };
  for (const Group& g : acc.groups) {
    if (g.blocks.size() < 2) continue;
    o += any ? ",\n  {\n   \"program\": " : ",\n \"groups\": [\n  {\n   \"program\": ";
    any = true;
    append_string(o, g.program);
    lit(o, ",\n   \"build\": ");
    if (g.build == 0) lit(o, "null");
    else append_int(o, g.build);
    lit(o, ",\n   \"machine_lines\": ");
    std::string lines = machine_identity(g.first);
    if (lines.empty()) {
      lit(o, "null");
    } else {
      lit(o, "[");
      size_t p = 0;
      const char* sep = "\n    ";
      while (p < lines.size()) {
        size_t e = lines.find('\n', p);
        o += sep;
        append_string(o, std::string_view(lines).substr(p, e - p));
        sep = ",\n    ";
        p = e + 1;
      }
      lit(o, "\n   ]");
    }
    lit(o, ",\n   \"blocks\": [");
    for (size_t i = 0; i < g.blocks.size(); ++i) {
      o += i ? ",\n    " : "\n    ";
      append_int(o, static_cast<int64_t>(g.blocks[i]));
    }
    lit(o, "\n   ],\n   \"figures\": ");
    bool figures = false;
    for (const Series& s : g.series) {
      if (s.stats.n < 2) continue;
      o += figures ? ",\n    " : "[\n    ";
      figures = true;
      append_group_figure(o, s);
      if (o.size() > (1 << 16)) flush();
    }
    o += figures ? "\n   ]\n  }" : "[]\n  }";
    flush();
  }
  if (any) lit(o, "\n ]");
  flush();
}

void write_json(const ParseResult& r, std::ostream& out) {
  JsonWriter w{&out};
  json_begin(w);
  for (const Block& b : r.blocks) json_block(w, b);
  json_end(w, r.errors);
}

}  // namespace benchlog
