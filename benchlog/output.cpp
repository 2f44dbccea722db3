// JSON document, tidy CSV table and the short summary of headline figures.
#include <charconv>
#include <cmath>
#include <map>
#include <ostream>

#include <nlohmann/json.hpp>

#include "benchlog/benchlog.h"
#include "benchlog/group.h"

namespace benchlog {

namespace {

using nlohmann::ordered_json;

}  // namespace

// Renders parsed blocks as JSON, CSV and a short text summary. The JSON is streamed: json_begin
// writes the opening, json_block appends a block and feeds it to the group accumulator, and
// json_end writes the errors and then the groups, so they must run in that order. The append
// helpers build text in a string that is written out in large pieces. For CSV, the repeat columns
// are worked out from the whole result before the header, while the summary picks one block for
// each pair of program and build.
std::string number_text(double v) {
  if (std::floor(v) == v && std::fabs(v) < 9e15) return std::to_string(static_cast<int64_t>(v));
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace {

// A string literal appended without measuring it again.
template <size_t N>
void lit(std::string& o, const char (&s)[N]) {
  // N counts the terminating NUL, which must not reach the output.
  o.append(s, N - 1);
}

void append_int(std::string& o, int64_t v) {
  // An int64_t needs at most 20 characters with its sign, so the conversion cannot run out of
  // room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  o.append(buf, r.ptr);
}

// A JSON string as dump writes it; the names from the readers' tables are
// plain ASCII and are copied as they are.
void append_string(std::string& o, std::string_view s) {
  // A single quote mark, backslash, control character or byte above 126 sends the whole string
  // through the library, which escapes it and replaces invalid UTF-8 instead of throwing.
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
  // A negative size means that the figure has none; likewise pass 0 below means that it belongs to
  // no pass.
  if (f.size_bytes < 0) lit(o, "null");
  else append_int(o, f.size_bytes);
  lit(o, ",\n     \"pass\": ");
  if (f.pass == 0) lit(o, "null");
  else append_int(o, f.pass);
  lit(o, ",\n     \"value\": ");
  // The bound lies just under 2^53, so the cast to an integer is exact: 3.0 is written as 3 and
  // 0.5 goes to dump. NaN fails the first test and infinity the second, and dump writes both as
  // null.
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
  // The separator is written before a member and not after it, so the last one leaves no trailing
  // comma. The key is copied without escaping and must therefore be plain text.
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
  // dump escapes newlines inside strings, so each one found here is a line break of the layout and
  // gets the indent after it. With indent 4, "[\n 1\n]" becomes "[\n     1\n    ]". The last piece
  // has no newline and is appended after the loop.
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
  // The comma operator runs key before the append, so the name is in place before its value.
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
    // The flags object has a separator state of its own, since its first member must not take the
    // comma of the outer object. Both loops below share it.
    Out f{o};
    static const char* const kFlags[] = {"MMX", "SSE", "SSE2", "SSE3", "3DNow"};
    for (const char* name : kFlags) {
      auto it = m.flags.find(name);
      // A flag that was not recorded is left out, which keeps it distinct from one recorded as
      // false.
      if (it == m.flags.end()) continue;
      f.key("     ", name);
      o += it->second ? "true" : "false";
    }
    for (auto& [k, v] : m.flags) {
      bool usual = false;
      for (const char* name : kFlags) usual = usual || k == name;
      if (usual) continue;
      // These names come from the data and may need escaping, which key does not do, so the
      // separator is handled by hand here.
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
      // Option values are stored as JSON text, such as "true" or "8", and not as plain strings. A
      // reader that stores anything else makes parse throw here.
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
  w.key(in, "figures");
  if (b.figures.empty()) {
    lit(o, "[]");
  } else {
    lit(o, "[");
    for (const Figure& f : b.figures) {
      // The loop variable is a reference, so comparing addresses finds the first element without
      // an index.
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
  // The array was opened without a line break, so that a document without blocks closes as "[]".
  // Resetting the count and the accumulator starts a new document if the writer is used again.
  w.blocks = 0;
  w.groups = std::make_shared<GroupAccumulator>();
}

void json_block(JsonWriter& w, const Block& b) {
  std::string o;
  // A rough guess of the size that saves regrowth; the string still grows if the figures need
  // more.
  o.reserve(1024 + b.figures.size() * 160);
  o += w.blocks++ == 0 ? "\n  " : ",\n  ";
  append_block(o, b);
  w.out->write(o.data(), static_cast<std::streamsize>(o.size()));
  // The groups are written after the last block, so what they need from this block has to be
  // collected now; the block itself need not be kept.
  group_add(*w.groups, b);
}

void json_end(JsonWriter& w, const std::vector<Diagnostic>& errors) {
  std::ostream& out = *w.out;
  // The line break before the bracket is written when at least one block was, to match the opening
  // from json_begin.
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
  // Grouping is finished after the last block and before json_groups reads the statistics.
  group_finish(*w.groups);
  // Statistics of repeated runs; absent when nothing repeats.
  json_groups(*w.groups, out);
  // json_groups writes its own leading comma and no final newline, so this ending fits with or
  // without groups.
  out << "\n}\n";
}

namespace {

// A statistic as JSON: null for NaN, whole numbers as integers.
void append_number(std::string& o, double v) {
  // The NaN test comes first to make the missing statistic explicit; the other two cases follow
  // the same rule as a figure's value.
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

// Skips groups with fewer than two blocks. The first group that qualifies opens the "groups"
// member and any records that it must be closed, so input without repeats adds nothing at all, not
// even an empty array.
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
        // Each line is expected to end in a newline, since p moves just past it: for "a\nb\n" it
        // goes 0, 2, 4 and the loop ends at the size of the text.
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
      // A group may repeat while one of its figures does not, for instance when the second run was
      // cut short. Such a series is skipped, and a group left with none gets "[]".
      if (s.stats.n < 2) continue;
      o += figures ? ",\n    " : "[\n    ";
      figures = true;
      append_group_figure(o, s);
      // Keeps the buffer near 64 KB for groups with many values. Flushing in mid-group does no
      // harm because the separators depend on the flags any and figures, not on what the string
      // holds.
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

// Quotes the field if it holds a comma, quote mark or line end, or if a blank at either end could
// be trimmed by a program reading it. Inner quote marks are doubled: a"b,c becomes "a""b,c".
std::string csv_field(const std::string& s) {
  bool needs = s.find_first_of(",\"\r\n") != std::string::npos ||
               (!s.empty() && (s.front() == ' ' || s.back() == ' '));
  if (!needs) return s;
  std::string q = "\"";
  for (char ch : s) {
    if (ch == '"') q += '"';
    q += ch;
  }
  return q + "\"";
}

// The repeats argument must agree with the any flag of the RepeatColumns given to csv_block, or
// the rows and the header differ in their number of columns.
void csv_header(std::ostream& out, bool repeats) {
  out << "file,block,program,build,date,test,threads,thread,size_bytes,pass,value,unit"
      << (repeats ? RepeatColumns::kHeader : "") << "\r\n";
}

namespace {

// A field from the readers' tables: plain names as they are.
void append_field(std::string& o, std::string_view s) {
  // The same test as in csv_field, made on the view so that a plain name needs no temporary
  // string. The two conditions must stay in step.
  if (s.find_first_of(",\"\r\n") == std::string_view::npos && (s.empty() || (s.front() != ' ' && s.back() != ' ')))
    o.append(s);
  else
    o += csv_field(std::string(s));
}

void csv_rows(const Block& b, std::ostream& out, RepeatColumns* c) {
  // These cells are the same for each row of the block, so they are quoted once and copied. Build
  // 0 leaves its cell empty.
  std::string head = csv_field(b.file) + "," + std::to_string(b.index) + "," + csv_field(b.program) + "," +
                     (b.build ? std::to_string(b.build) : "") + "," + csv_field(b.start) + ",";
  int group = c ? repeat_block(*c, b) : -1;
  std::string o;
  o.reserve(b.figures.size() * (head.size() + (c ? 80 : 48)));
  for (size_t fi = 0; fi < b.figures.size(); ++fi) {
    const Figure& f = b.figures[fi];
    o += head;
    append_field(o, f.test);
    o += ',';
    append_int(o, f.threads);
    o += ',';
    append_int(o, f.thread);
    o += ',';
    // A missing size or pass leaves an empty cell, but its comma is still written to hold the
    // column.
    if (f.size_bytes >= 0) append_int(o, f.size_bytes);
    o += ',';
    if (f.pass != 0) append_int(o, f.pass);
    o += ',';
    o += number_text(f.value);
    o += ',';
    append_field(o, f.unit);
    if (c) append_repeat_cells(*c, group, fi, f, o);
    lit(o, "\r\n");
  }
  out.write(o.data(), static_cast<std::streamsize>(o.size()));
}

}  // namespace

void csv_block(const Block& b, std::ostream& out) { csv_rows(b, out, nullptr); }

// Without any repeats the null pointer drops the extra cells, so the rows keep the twelve columns
// of the plain header.
void csv_block(const Block& b, std::ostream& out, RepeatColumns& c) { csv_rows(b, out, c.any ? &c : nullptr); }

void write_csv(const ParseResult& r, std::ostream& out) {
  // Repeated figures add the columns n, median, min, max and spread.
  RepeatColumns repeats = repeat_columns(r);
  csv_header(out, repeats.any);
  for (const Block& b : r.blocks) csv_block(b, out, repeats);
}

namespace {

// Rank: complete 3, cancelled 2, cut 1; later blocks win among equals.
int rank(const Block& b) {
  if (b.figures.empty()) return 0;
  if (b.status == Status::complete) return 3;
  if (b.status == Status::cancelled) return 2;
  // Takes in each remaining status, so a failed block with figures ranks with a cut one.
  return 1;
}

}  // namespace

// Applies the rule of latest_blocks while the blocks are still arriving, so that one block for
// each program and build stays in memory. The map holds positions in kept.blocks, which remain
// valid when the vector grows because blocks are replaced in place and not erased here.
void keep_latest(LatestBlocks& l, Block&& b) {
  if (b.figures.empty()) return;
  auto key = std::make_pair(b.program, b.build);
  auto it = l.at.find(key);
  if (it == l.at.end()) {
    // The size before push_back is the position the new block will get.
    l.at[key] = l.kept.blocks.size();
    l.kept.blocks.push_back(std::move(b));
  } else if (rank(b) >= rank(l.kept.blocks[it->second])) {
    l.kept.blocks[it->second] = std::move(b);
  }
}

// Returns pointers into r.blocks, valid as long as that vector is neither changed nor destroyed.
// The separate order list keeps the programs in order of first appearance, where the map would
// sort them.
std::vector<const Block*> latest_blocks(const ParseResult& r) {
  std::map<std::pair<std::string, int>, const Block*> best;
  std::vector<std::pair<std::string, int>> order;
  for (const Block& b : r.blocks) {
    if (b.figures.empty()) continue;
    auto key = std::make_pair(b.program, b.build);
    auto it = best.find(key);
    if (it == best.end()) {
      order.push_back(key);
      best[key] = &b;
    } else if (rank(b) >= rank(*it->second)) {
      it->second = &b;
    }
  }
  std::vector<const Block*> out;
  for (auto& k : order) out.push_back(best[k]);
  return out;
}

namespace {

// Returns the first figure that matches in every field, or null. Size -1 and pass 0 are matched as
// values and not as wildcards: they select figures that have no size or pass.
const Figure* find(const Block& b, const std::string& test, int threads, int thread, int64_t size,
                   int pass, const std::string& unit) {
  for (const Figure& f : b.figures)
    if (f.test == test && f.threads == threads && f.thread == thread && f.size_bytes == size &&
        f.pass == pass && f.unit == unit)
      return &f;
  return nullptr;
}

// Whole megabytes are shown as such and the rest in kilobytes: 25165824 gives "24 MB", 6144 gives
// "6 KB" and 1572864, being one and a half megabytes, gives "1536 KB".
std::string size_text(int64_t bytes) {
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes / 1024) + " KB";
}

// Looks at thread 0, which stands for the total over the threads, so a table without totals does
// not count. Returns 0 if there is none, and the lookup with that count then finds nothing.
int max_threads(const Block& b, const std::string& test) {
  int n = 0;
  for (const Figure& f : b.figures)
    if (f.test == test && f.thread == 0 && f.threads > n) n = f.threads;
  return n;
}

}  // namespace

// The headline figures come from latest and the repeat lines from acc, so a caller may drop
// superseded blocks and still report repeats over the whole input.
void write_summary(const ParseResult& latest, const GroupAccumulator& acc, std::ostream& out) {
  auto blocks = latest_blocks(latest);
  if (blocks.empty()) {
    out << "No results to summarise.\n";
    return;
  }
  out << "Headline figures (the latest block of each program):\n";
  for (const Block* b : blocks) {
    std::string name = b->program + (b->build ? std::to_string(b->build) : "");
    // Pads the name to 12 characters; one of that length or more still gets a single blank.
    out << "  " << name << std::string(name.size() < 12 ? 12 - name.size() : 1, ' ');
    std::string sep;
    if (b->program == "whetstone") {
      int n = max_threads(*b, "MWIPS");
      const Figure* one = find(*b, "MWIPS", 1, 0, -1, 0, "MWIPS");
      const Figure* many = find(*b, "MWIPS", n, 0, -1, 0, "MWIPS");
      if (one) out << "MWIPS " << number_text(one->value) << " with 1 thread";
      // With n equal to 1 both pointers lead to the same figure, which must not be printed twice.
      if (many && n > 1) out << ", " << number_text(many->value) << " with " << n << " threads";
    } else if (b->program == "hopscan" || b->program == "strider") {
      std::string test = b->program == "hopscan" ? "Serial RD" : "ReadAll";
      // The loop finds the smallest and largest size with a single-thread rate, and -1 means none
      // was found. A cancelled run may have stopped early, so the range is taken from the figures
      // and not assumed.
      int64_t small = -1, large = -1;
      for (const Figure& f : b->figures)
        if (f.test == test && f.unit == "MB/s" && f.threads == 1) {
          if (small < 0 || f.size_bytes < small) small = f.size_bytes;
          if (f.size_bytes > large) large = f.size_bytes;
        }
      int n = max_threads(*b, test);
      out << test << " MB/s";
      for (int64_t s : {small, large}) {
        // If just one size was measured, small and large are equal and the second round is
        // skipped. The separator tells the rounds apart, as it is still empty in the first.
        if (s < 0 || (s == large && large == small && sep.size())) continue;
        const Figure* one = find(*b, test, 1, 0, s, 0, "MB/s");
        const Figure* many = find(*b, test, n, 0, s, 0, "MB/s");
        out << sep << " " << size_text(s) << ":";
        if (one) out << " " << number_text(one->value) << " (1 thread)";
        if (many && n > 1) out << ", " << number_text(many->value) << " (" << n << " threads)";
        sep = ";";
      }
    } else if (b->program == "addspeed") {
      // The floating-point rows are named either "SSE" or "Float" in a block, so the name is taken
      // from the figures themselves.
      std::string ft = "SSE";
      for (const Figure& f : b->figures)
        if (f.unit == "MFLOPS") ft = f.test;
      // Takes the highest of passes 1 to 3, so 100, 104 and 103 give 104. The result -1 means that
      // no pass was found.
      auto best = [&](const std::string& test, int threads, const std::string& unit) {
        double v = -1;
        for (int p = 1; p <= 3; ++p)
          if (const Figure* f = find(*b, test, threads, 0, -1, p, unit)) v = std::max(v, f->value);
        return v;
      };
      double sf = best(ft, 1, "MFLOPS"), si = best("Integer", 1, "MIPS");
      double tf = best(ft, 8, "MFLOPS"), ti = best("Integer", 8, "MIPS");
      out << "best of 3 passes: " << ft << " " << number_text(sf) << " MFLOPS, Integer "
          << number_text(si) << " MIPS alone";
      // A block that ended before the eight-thread totals has -1 here, and the clause is left out.
      if (tf >= 0 && ti >= 0)
        out << "; 8 threads in total " << number_text(tf) << " MFLOPS, " << number_text(ti) << " MIPS";
    }
    if (b->status != Status::complete) out << " [" << b->status << "]";
    out << "\n";
  }
  write_repeat_summary(acc, out);
}

void write_summary(const ParseResult& r, std::ostream& out) {
  GroupAccumulator acc;
  for (const Block& b : r.blocks) group_add(acc, b);
  group_finish(acc);
  write_summary(r, acc, out);
}

}  // namespace benchlog
