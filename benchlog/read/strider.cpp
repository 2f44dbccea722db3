// Strider.txt: header and notes, one table per thread set ("Part p - n
// Thread MBytes/Second") with a row per buffer size, data-check messages,
// with option D the per-thread milliseconds of the last set, and the
// machine description.
#include "benchlog/names.h"
#include "benchlog/read/internal.h"

namespace benchlog {

namespace {

using Columns = std::vector<const suite::TestDescription*>;

// "Kbytes" and the names of the modes the table shows: the description's
// modes, in its order (a file written before a mode was added shows fewer).
bool modes_heading(std::string_view line, std::span<const suite::TestDescription> modes, Columns& columns) {
  auto w = split_ws(line);
  if (w.size() < 2 || w.size() > w.kept() || w[0] != "Kbytes") return false;
  Columns found;
  size_t next = 0;
  for (size_t i = 1; i < w.size(); ++i) {
    while (next < modes.size() && w[i] != modes[next].name) ++next;
    if (next == modes.size()) return false;
    found.push_back(&modes[next++]);
  }
  columns.swap(found);
  return true;
}

// The modes of columns that need a processor feature.
size_t optional_columns(const Columns& columns) {
  size_t n = 0;
  for (const suite::TestDescription* t : columns) n += t->needs != nullptr;
  return n;
}

// "Part %d - %d Thread MBytes/Second"
bool part_heading(std::string_view line, int& part, int& threads) {
  auto w = split_ws(line);
  if (w.size() != 6 || w[0] != "Part" || w[2] != "-" || w[4] != "Thread" ||
      w[5] != "MBytes/Second")
    return false;
  // Parsing goes into locals so that part and threads keep their old values when the line is
  // refused. "Part 2 - 4 Thread MBytes/Second" gives part 2 and threads 4.
  int64_t p, n;
  if (!parse_int(w[1], p) || !parse_int(w[3], n) || p < 1 || p > 64 || n < 1 || n > 64) return false;
  part = static_cast<int>(p);
  threads = static_cast<int>(n);
  return true;
}

// Succeeds when the line has at least one word and all its words are integers. After a failure
// vals may still hold the numbers before the bad word, so use it only when the result is true.
bool int_row(std::string_view line, std::vector<int64_t>& vals) {
  vals.clear();
  for (auto w : split_ws(line)) {
    int64_t v;
    if (!parse_int(w, v)) return false;
    vals.push_back(v);
  }
  return !vals.empty();
}

}  // namespace

void read_strider(Cursor& c, Block& b, const suite::ProgramDescription& program) {
  read_title(c, b, program.name, "MP Bus Speed Test ");
  // A row: the size and a number per column of the heading above it.  The
  // milliseconds rows leave out the modes the processor could not run
  // (those that need SSE2).
  Columns columns, ms_columns;
  // Header and notes up to the first set.
  int part = 0, threads = 0;
  while (!c.done() && !part_heading(c.cur(), part, threads)) {
    std::string_view t = trim(c.cur());
    if (!t.empty() && b.build_line.empty()) b.build_line = std::string(t);
    if (machine_starts(c, c.pos)) break;
    ++c.pos;
  }
  if (c.done()) return;
  int sets = 0, rows_max = 0, last_threads = 0;
  bool heading_seen = false;
  bool detail = false;
  std::vector<int64_t> vals;
  std::vector<std::pair<int, std::vector<int64_t>>> ms_rows;  // thread, row
  int ms_thread = 0;
  int rows = 0;
  while (!c.done() && !machine_starts(c, c.pos)) {
    std::string_view line = c.cur();
    std::string_view t = trim(line);
    int p, n;
    if (t.empty()) {
    } else if (part_heading(line, p, n)) {
      if (detail) {
        c.error("the machine description after the milliseconds block");
        c.unreadable = true;
        return;
      }
      part = p;
      threads = last_threads = n;
      ++sets;
      rows = 0;
      heading_seen = false;
    } else if (modes_heading(line, program.tests, detail ? ms_columns : columns)) {
      heading_seen = true;
    } else if (starts_with(t, "Wrong result") || starts_with(t, "Wrong total")) {
      b.notes.push_back(std::string(t));
    } else if (t == "Milliseconds Tests in each Thread of Last Set") {
      detail = true;
      heading_seen = false;
    } else if (detail && starts_with(t, "Thread ")) {
      int64_t k;
      if (!parse_int(t.substr(7), k) || k != ms_thread + 1 || k > last_threads) {
        c.error("'Thread " + std::to_string(ms_thread + 1) + "' of the milliseconds block");
        c.unreadable = true;
        return;
      }
      ms_thread = static_cast<int>(k);
    } else if (int_row(line, vals)) {
      if (!heading_seen || (detail && ms_thread == 0)) {
        c.error("the column headings before the numbers");
        c.unreadable = true;
        return;
      }
      if (vals[0] <= 0 || vals[0] > (int64_t(1) << 40)) {
        c.error_at(c.pos, "expected a buffer size in KB at the start of the row, found " + quote(line));
      } else if (!detail) {
        if (vals.size() != columns.size() + 1) {
          c.error_at(c.pos, "expected the size and " + std::to_string(columns.size()) +
                                " MB/s values, found " + std::to_string(vals.size()) + " numbers in " +
                                quote(line));
        } else {
          ++rows;
          if (rows > rows_max) rows_max = rows;
          for (size_t m = 0; m < columns.size(); ++m)
            b.figures.push_back({columns[m]->name, threads, 0, vals[0] * 1024, 0,
                                 static_cast<double>(vals[m + 1]), columns[m]->unit});
        }
      } else {
        const size_t all = ms_columns.size() + 1, without = all - optional_columns(ms_columns);
        if (vals.size() != all && vals.size() != without) {
          c.error_at(c.pos, "expected the size and " + std::to_string(without - 1) + " or " +
                                std::to_string(all - 1) + " millisecond values, found " +
                                std::to_string(vals.size()) + " numbers in " + quote(line));
        } else {
          ms_rows.push_back({ms_thread, vals});
        }
      }
    } else {
      c.error("a table row, a set heading, a data-check message or the machine description");
      c.unreadable = true;
      return;
    }
    ++c.pos;
  }
  if (c.done()) return;
  if (!read_machine(c, b.machine)) return;
  // Without the feature a mode needs (SSE2: the machine's flag, or
  // milliseconds rows without its column) the mode is not run and its
  // column reads 0.
  bool features = true;
  for (const suite::TestDescription& t : program.tests) {
    if (!t.needs) continue;
    auto f = b.machine.flags.find(t.needs);
    if (f != b.machine.flags.end() && !f->second) features = false;
    bool shown = false;  // a file from before the mode was added lacks it
    for (const suite::TestDescription* c : columns) shown = shown || c == &t;
    if (!shown) features = false;
  }
  for (auto& r : ms_rows)
    if (r.second.size() != ms_columns.size() + 1) features = false;
  if (!features) {
    std::vector<Figure> kept;
    for (auto& fig : b.figures) {
      bool run = true;
      for (const suite::TestDescription* t : columns)
        if (t->needs && fig.test == t->name) run = false;
      if (run) kept.push_back(fig);
    }
    b.figures.swap(kept);
  }
  for (auto& r : ms_rows) {
    size_t v = 1;
    const bool every = r.second.size() == ms_columns.size() + 1;
    for (const suite::TestDescription* t : ms_columns) {
      if (t->needs && !every) continue;
      b.figures.push_back({t->name, last_threads, r.first, r.second[0] * 1024, 0,
                           static_cast<double>(r.second[v++]), kUnitMs});
    }
  }
  b.options["sizes"] = std::to_string(rows_max);
  b.options["thread_sets"] = std::to_string(sets);
  b.options["detail_times"] = detail ? "true" : "false";
  b.options["sse2"] = features ? "true" : "false";
  b.options["data_check"] = b.notes.empty() ? "\"passed\"" : "\"failed\"";
  b.status = Status::complete;
  c.skip_blank();
  if (!c.done()) c.error("the end of the block after the machine description");
  (void)part;
}

}  // namespace benchlog
