// Helpers shared by the block readers of the results files, and the readers.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "benchlog/benchlog.h"
#include "suite/description.h"

namespace benchlog {

// The lines of one block, [begin, end) of the lines kept for it, with what the
// readers need to report an error as FILE:LINE.
struct Cursor {
  const std::string* name;
  const std::vector<std::string_view>* lines;  // views into the file's text
  size_t pos;
  size_t end;
  bool file_ends_here;  // the block is the file's last
  std::vector<Diagnostic>* errors;
  size_t first_line = 0;  // file line index of lines[0]
  // Set by a reader whose block's lines do not follow its form: the block
  // is reported, not used.
  bool unreadable = false;

  bool done() const { return pos >= end; }
  std::string_view cur() const { return (*lines)[pos]; }
  int line_no() const { return static_cast<int>(first_line + pos) + 1; }
  void skip_blank();
  // "found 'text'", "found the end of the file" or "...of the block".
  std::string found() const;
  void error(const std::string& expected);  // at the current line
  void error_at(size_t idx, const std::string& message);
};

std::string_view trim(std::string_view s);
bool starts_with(std::string_view s, std::string_view prefix);
bool blank(std::string_view s);
// The blank-separated words of a line.  At most kMax are kept; size() is
// the number of words the line has, and words past kMax read as empty.
struct Words {
  static constexpr size_t kMax = 24;
  std::string_view w[kMax];
  size_t count = 0;
  size_t size() const { return count; }
  size_t kept() const { return count < kMax ? count : kMax; }
  std::string_view operator[](size_t i) const { return i < kept() ? w[i] : std::string_view(); }
  const std::string_view* begin() const { return w; }
  const std::string_view* end() const { return w + kept(); }
};
Words split_ws(std::string_view s);
// A plain decimal number: optional minus, digits, optional fraction.
bool parse_number(std::string_view s, double& v);
bool parse_int(std::string_view s, int64_t& v);
// A line shown in a message: quoted, cut at 60 characters, with control
// and non-ASCII bytes shown as \xNN.
std::string quote(std::string_view s);

// Splits count numbers of at least width characters each from s, starting at
// offset start.  Fixed-width fields when the line has exactly the expected
// length, otherwise blank-separated numbers.  On failure why says what was
// found.
bool split_fields(std::string_view s, size_t start, int count, int width, std::vector<double>& out,
                  std::string& why);

// The machine description at lines[i..i+8] of the cursor's block: true when
// line i+1 is a processor line and line i+7 the memory line.
bool machine_starts(const Cursor& c, size_t i);
// Reads the nine lines at the cursor into m and moves past them; false,
// with the error said and the block marked unreadable, when they are none.
bool read_machine(Cursor& c, Machine& m);

// The date at the end of a title or end line (the last 24 characters).
bool split_dated(std::string_view line, std::string& before, std::string& iso);

int build_from_text(std::string_view s);  // 32, 64 or 0

// The title line at the cursor: the program, the version text after prefix
// and the build it names; moves past it.  The block counts as cut until
// its closing lines have been read.
void read_title(Cursor& c, Block& b, const char* program, std::string_view prefix);

// A file that gave nothing: its problem, and file_failed.
void fail_file(BlockSink& sink, const std::string& path, const std::string& why);
// Reads the file at path block by block into sink; host goes with every
// block.  Only regular files of at most 256 MB are read.
void read_file(const std::string& path, BlockSink& sink, const std::string& host);
// A sink that appends to out.
BlockSink collect(ParseResult& out);

// A program's block reader, given the block from its title line on and the
// program's description.
struct Reader {
  const suite::ProgramDescription* program;
  void (*read)(Cursor& c, Block& b, const suite::ProgramDescription& program);
};
// The readers of the programs that keep results files, in the order of
// suite::kPrograms (read/readers.cpp).
std::span<const Reader> readers();

void read_whetstone(Cursor& c, Block& b, const suite::ProgramDescription& program);
void read_hopscan(Cursor& c, Block& b, const suite::ProgramDescription& program);
void read_strider(Cursor& c, Block& b, const suite::ProgramDescription& program);
void read_addspeed(Cursor& c, Block& b, const suite::ProgramDescription& program);

}  // namespace benchlog
