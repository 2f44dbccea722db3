// Strider.txt: header and notes, one table per thread set ("Part p - n
// Thread MBytes/Second") with a row per buffer size, data-check messages,
// with option D the per-thread milliseconds of the last set, and the
// machine description.
#include "benchlog/names.h"
#include "benchlog/read/internal.h"

namespace benchlog {

namespace {

// Both the heading check and the stored figures use this table, so the names matched in the file
// are also the test names reported.
const char* const* const kModes = kStriderModes;

// Accepts a line of exactly eight words, "Kbytes" and then the seven mode names in order. That
// fixed order lets number m + 1 of a data row be stored under kModes[m] without a lookup.
bool modes_heading(std::string_view line) {
  auto w = split_ws(line);
  if (w.size() != 8 || w[0] != "Kbytes") return false;
  for (int m = 0; m < 7; ++m)
    if (w[m + 1] != kModes[m]) return false;
  return true;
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

// read_title leaves the status at cut, and the early returns below keep it. The status becomes
// complete only after the machine description has been read, so a block that stops midway still
// keeps the figures gathered so far.
void read_strider(Cursor& c, Block& b) {
  read_title(c, b, "strider", "MP Bus Speed Test ");
  // Header and notes up to the first set.
  int part = 0, threads = 0;
  // The loop stops on the first set heading without stepping over it. The main loop must meet that
  // line again to count the set and take its thread count.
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
      // The milliseconds rows are labelled with last_threads, so another set after them would
      // change the thread count they are filed under.
      if (detail) {
        c.error("the machine description after the milliseconds block");
        c.unreadable = true;
        return;
      }
      part = p;
      threads = last_threads = n;
      ++sets;
      // rows counts the good rows of the current set, and rows_max keeps the largest count. A set
      // with 5 rows after one with 8 leaves "sizes" at 8.
      rows = 0;
      heading_seen = false;
    } else if (modes_heading(line)) {
      heading_seen = true;
    } else if (starts_with(t, "Wrong result") || starts_with(t, "Wrong total")) {
      b.notes.push_back(std::string(t));
    } else if (t == "Milliseconds Tests in each Thread of Last Set") {
      detail = true;
      heading_seen = false;
    } else if (detail && starts_with(t, "Thread ")) {
      int64_t k;
      // Thread headings must run 1, 2, 3 without gaps and stay within the last set. With
      // last_threads 4 and ms_thread 2, "Thread 3" is the one heading accepted.
      if (!parse_int(t.substr(7), k) || k != ms_thread + 1 || k > last_threads) {
        c.error("'Thread " + std::to_string(ms_thread + 1) + "' of the milliseconds block");
        c.unreadable = true;
        return;
      }
      ms_thread = static_cast<int>(k);
    } else if (int_row(line, vals)) {
      // In the milliseconds block a row also needs a thread heading before it, because thread 0 is
      // how the MB/s figures mark a value for all threads together.
      if (!heading_seen || (detail && ms_thread == 0)) {
        c.error("the column headings before the numbers");
        c.unreadable = true;
        return;
      }
      // The upper limit keeps the later multiplication by 1024 within 64 bits: 2^40 KB becomes
      // 2^50 bytes. A bad row is reported and skipped, while a line of unknown kind ends the
      // reading.
      if (vals[0] <= 0 || vals[0] > (int64_t(1) << 40)) {
        c.error_at(c.pos, "expected a buffer size in KB at the start of the row, found " + quote(line));
      } else if (!detail) {
        if (vals.size() != 8) {
          c.error_at(c.pos, "expected the size and 7 MB/s values, found " +
                                std::to_string(vals.size()) + " numbers in " + quote(line));
        } else {
          ++rows;
          if (rows > rows_max) rows_max = rows;
          for (int m = 0; m < 7; ++m)
            b.figures.push_back({kModes[m], threads, 0, vals[0] * 1024, 0,
                                 static_cast<double>(vals[m + 1]), kUnitMBs});
        }
      } else {
        // Seven numbers are a size and six times, a row without the last mode. Such a row turns
        // sse2 off further down.
        if (vals.size() != 8 && vals.size() != 7) {
          c.error_at(c.pos, "expected the size and 6 or 7 millisecond values, found " +
                                std::to_string(vals.size()) + " numbers in " + quote(line));
        } else {
          // The rows wait here until the column filter has run over the MB/s figures, and are
          // turned into figures after it.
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
  // Without SSE2 the 128-bit test is not run and its column reads 0.
  bool sse2 = true;
  // SSE2 is assumed when the machine description has no such flag. Either a false flag or a
  // seven-number milliseconds row is enough to drop the last mode's MB/s figures.
  auto f = b.machine.flags.find("SSE2");
  if (f != b.machine.flags.end()) sse2 = f->second;
  for (auto& r : ms_rows)
    if (r.second.size() == 7) sse2 = false;
  if (!sse2) {
    std::vector<Figure> kept;
    for (auto& fig : b.figures)
      if (fig.test != kModes[6]) kept.push_back(fig);
    b.figures.swap(kept);
  }
  for (auto& r : ms_rows)
    for (size_t m = 1; m < r.second.size(); ++m)
      b.figures.push_back({kModes[m - 1], last_threads, r.first, r.second[0] * 1024, 0,
                           static_cast<double>(r.second[m]), kUnitMs});
  b.options["sizes"] = std::to_string(rows_max);
  b.options["thread_sets"] = std::to_string(sets);
  b.options["detail_times"] = detail ? "true" : "false";
  b.options["sse2"] = sse2 ? "true" : "false";
  // The double quotes are part of the stored value, unlike the bare numbers and true or false
  // above. Here b.notes holds just the "Wrong result" and "Wrong total" lines, so an empty list
  // means the check passed.
  b.options["data_check"] = b.notes.empty() ? "\"passed\"" : "\"failed\"";
  b.status = Status::complete;
  c.skip_blank();
  if (!c.done()) c.error("the end of the block after the machine description");
  (void)part;
}

}  // namespace benchlog
