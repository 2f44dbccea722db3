// A block's figures packed into one stored text: a line "F1 NAMES FIGURES",
// the distinct test and unit names one a line, then one line a figure of
// numbers: test name, threads, thread, size, pass, value, unit name.
// Values are written as the shortest text that reads back exactly.
#include <charconv>
#include <stdexcept>

#include "benchlog/names.h"
#include "benchlog/serve/store/store.h"

namespace benchlog::serve {

namespace {

void put_name(std::string& out, const std::string& name) {
  for (char c : name) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  out += '\n';
}

template <class T>
void put_number(std::string& out, T v, char after) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
  out += after;
}

[[noreturn]] void unreadable() { throw std::runtime_error("a stored block's figures cannot be read"); }

struct Cursor {
  const char* p;
  const char* end;

  std::string_view line() {
    const char* e = p;
    while (e < end && *e != '\n') ++e;
    if (e == end) unreadable();
    std::string_view l(p, static_cast<size_t>(e - p));
    p = e + 1;
    return l;
  }
  template <class T>
  T number(char after) {
    T v{};
    auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != after) unreadable();
    p = r.ptr + 1;
    return v;
  }
  // Steps over a field that is not wanted (a value not kept): some text
  // before `after`, on the same line.
  void skip(char after) {
    const char* e = p;
    while (e < end && *e != after && *e != '\n') ++e;
    if (e == p || e == end || *e != after) unreadable();
    p = e + 1;
  }
};

std::string unescaped(std::string_view l) {
  std::string out;
  out.reserve(l.size());
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i] != '\\') {
      out += l[i];
    } else if (i + 1 < l.size() && (l[i + 1] == '\\' || l[i + 1] == 'n')) {
      out += l[++i] == 'n' ? '\n' : '\\';
    } else {
      unreadable();
    }
  }
  return out;
}

}  // namespace

std::string pack_figures(const std::vector<FigureRow>& figures) {
  // A block has a few distinct names, mostly the same as the figure
  // before: a short list searched from the last one found.
  std::vector<const std::string*> names;
  size_t last = 0;
  auto name_of = [&](const std::string& n) {
    for (size_t i = 0; i < names.size(); ++i) {
      size_t k = (last + i) % names.size();
      if (*names[k] == n) return last = k;
    }
    names.push_back(&n);
    return last = names.size() - 1;
  };
  std::string rows;
  rows.reserve(figures.size() * 28);
  for (const FigureRow& f : figures) {
    put_number(rows, name_of(f.test), ' ');
    put_number(rows, f.threads, ' ');
    put_number(rows, f.thread, ' ');
    put_number(rows, f.size_bytes, ' ');
    put_number(rows, f.pass, ' ');
    put_number(rows, f.value, ' ');
    put_number(rows, name_of(f.unit), '\n');
  }
  std::string out = "F1 ";
  put_number(out, names.size(), ' ');
  put_number(out, figures.size(), '\n');
  for (const std::string* n : names) put_name(out, *n);
  return out + rows;
}

namespace {

// Reads a packing into out: its names through name_of (once each), then
// each figure kept (of whole measurements only when whole_only) given to
// add with its names.
template <class Name, class Out, class NameOf, class Add>
void unpack(const std::string& packed, bool whole_only, std::vector<Out>& out, NameOf name_of, Add add) {
  out.clear();
  Cursor c{packed.data(), packed.data() + packed.size()};
  if (packed.compare(0, 3, "F1 ") != 0) unreadable();
  c.p += 3;
  size_t n_names = c.number<size_t>(' '), n_figures = c.number<size_t>('\n');
  // Every name takes a line and every figure more, so counts larger than
  // the text are refused before anything is reserved.
  if (n_names > packed.size() || n_figures > packed.size()) unreadable();
  std::vector<Name> names;
  names.reserve(n_names);
  for (size_t k = 0; k < n_names; ++k) names.push_back(name_of(unescaped(c.line())));
  auto name = [&](size_t k) -> const Name& {
    if (k >= names.size()) unreadable();
    return names[k];
  };
  out.reserve(n_figures);
  for (size_t k = 0; k < n_figures; ++k) {
    size_t test = c.number<size_t>(' ');
    int threads = c.number<int>(' ');
    int thread = c.number<int>(' ');
    int64_t size_bytes = c.number<int64_t>(' ');
    int pass = c.number<int>(' ');
    if (whole_only && thread != 0) {
      // Most figures are per thread: their value is not read as a number
      // (reading it was most of the cost of a machine's blocks).
      c.skip(' ');
      (void)name(test);
      (void)name(c.number<size_t>('\n'));
      continue;
    }
    double value = c.number<double>(' ');
    size_t unit = c.number<size_t>('\n');
    add(name(test), threads, thread, size_bytes, pass, value, name(unit));
  }
  if (c.p != c.end) unreadable();
}

}  // namespace

void unpack_figures(const std::string& packed, bool whole_only, std::vector<FigureRow>& out) {
  unpack<std::string>(
      packed, whole_only, out, [](std::string n) { return n; },
      [&](const std::string& test, int threads, int thread, int64_t size, int pass, double value,
          const std::string& unit) { out.push_back({test, threads, thread, size, pass, value, unit}); });
}

void unpack_figures(const std::string& packed, bool whole_only, std::vector<Figure>& out) {
  // Each name looked up once a block; a figure with a name no reader gives
  // is left out.
  unpack<std::string_view>(
      packed, whole_only, out, [](const std::string& n) { return figure_name(n); },
      [&](std::string_view test, int threads, int thread, int64_t size, int pass, double value, std::string_view unit) {
        if (!test.empty() && !unit.empty()) out.push_back({test, threads, thread, size, pass, value, unit});
      });
}

}  // namespace benchlog::serve
