// Splitting a results file into blocks, line by line as the text or the
// file comes, each block handed to its program's reader.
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

// Larger files are no results files (and would only cost memory).
constexpr size_t kMaxFileBytes = 256u << 20;

}  // namespace

namespace {

using Program = const Reader*;  // nullptr: a title no program writes

bool is_marker(std::string_view line) {
  std::string_view s = line;
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.size() < 41 || s[0] != ' ') return false;
  char ch = s[1];
  if (ch != '*' && ch != '#') return false;
  return s.find_first_not_of(ch, 1) == std::string_view::npos;
}

// The reader of the program whose title line this is.
Program title_program(std::string_view t) {
  std::string_view s = trim(t);
  for (const Reader& r : readers()) {
    const suite::ProgramDescription& d = *r.program;
    if (starts_with(s, d.title) && (!d.title_also || t.find(d.title_also) != std::string_view::npos)) return &r;
  }
  return nullptr;
}

// "Whetstone, Hopscan, MP Bus Speed Test or Addspeed": the titles looked for.
std::string titles_text() {
  std::string s;
  const auto all = readers();
  for (size_t i = 0; i < all.size(); ++i) {
    if (i) s += i + 1 == all.size() ? " or " : ", ";
    s += trim(all[i].program->title);
  }
  return s;
}

// Empty lines that belong to the start of a block of this kind.
int leading_blanks(char marker_char, Program p) {
  if (marker_char == '*') return 0;
  return p ? p->program->leading_blanks : 2;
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
      if (p) title = j;
      return p;
    }
    return nullptr;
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
    if (!p) {
      problem({name, static_cast<int>(first + m) + 2,
               "expected a block title (" + titles_text() + "), found " +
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
      p->read(c, b, *p->program);
      if (!c.unreadable && sink.prepare) sink.prepare(b);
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

}  // namespace

BlockSink collect(ParseResult& out) {
  BlockSink s;
  s.block = [&out](Block&& b) { out.blocks.push_back(std::move(b)); };
  s.diagnostic = [&out](const Diagnostic& d) { out.errors.push_back(d); };
  s.file_failed = [&out](const std::string& f) { out.failed_files.push_back(f); };
  return s;
}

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


void fail_file(BlockSink& sink, const std::string& path, const std::string& why) {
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
      fail_file(sink, path, "not a regular file");
    else
      fail_file(sink, path, std::string("cannot open: ") + std::strerror(e));
    return;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail_file(sink, path, "not a regular file");
    return;
  }
  if (static_cast<size_t>(st.st_size) > kMaxFileBytes) {
    ::close(fd);
    fail_file(sink, path, "file too large for a results file (over 256 MB)");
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
    fail_file(sink, path, std::string("cannot read: ") + std::strerror(read_errno));
    return;
  }
  if (total == 0) {
    fail_file(sink, path, "expected results blocks, found an empty file");
    return;
  }
  if (grown)
    sink.diagnostic({path, 0, "file grew past 256 MB while being read; the rest is not read"});
  std::string_view partial = carry;
  if (carry_long && partial.empty()) partial = "x";
  sp.finish(partial.substr(0, std::min<size_t>(partial.size(), 64)));
}

}  // namespace benchlog
