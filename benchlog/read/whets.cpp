// Whets.txt: title, build line, one summary row per thread count followed by
// one row per thread (7-character fields without separator), the result
// check, the machine description and the end line.  The short form for a
// processor without SSE has a message instead of the table.
#include "benchlog/names.h"
#include "benchlog/read/internal.h"

namespace benchlog {

namespace {

constexpr int kField = 7;
// Indexed by summary column together with kUnits, so a test's name and its unit must keep the same
// position in both tables.
const char* const* const kSummaryTests = kWhetstoneTests.data();
const char* const* const kUnits = kWhetstoneUnits.data();
// The summary row's columns, and the thread rows' (the loops).
constexpr int kColumns = static_cast<int>(kWhetstoneTests.size());
// Loop f of a thread row is summary column f + kWhetstoneFirstLoopColumn; the columns before that
// appear in the summary row only.
constexpr int kLoops = kColumns - suite::kWhetstoneFirstLoopColumn;

// The label is looked for in the first 21 characters only, because the row's numbers start at
// column 21 and would otherwise run into the thread number. k is written only on success and is
// then 1 to 64.
bool thread_row(std::string_view line, int& k) {
  std::string_view head = trim(line.substr(0, std::min<size_t>(line.size(), 21)));
  if (!starts_with(head, "Thread")) return false;
  int64_t v;
  if (!parse_int(head.substr(6), v) || v < 1 || v > 64) return false;
  k = static_cast<int>(v);
  return true;
}

bool summary_like(std::string_view line) {
  std::string_view t = trim(line);
  return !t.empty() && ((t[0] >= '0' && t[0] <= '9') || t[0] == '.');
}

}  // namespace

// A line that breaks the block's structure sets unreadable and returns; a malformed table row is
// only reported, and reading goes on with the next one.
void read_whetstone(Cursor& c, Block& b, const suite::ProgramDescription& program) {
  b.program = program.name;
  std::string head, iso;
  split_dated(c.cur(), head, iso);
  // " Whetstone Single Precision 8 Thread Benchmark"
  std::string_view h = trim(head);
  // The title quoted above becomes the version "Single Precision 8 Thread": both words go with the
  // blank that joins them, 10 characters each.
  if (starts_with(h, "Whetstone ")) h.remove_prefix(10);
  if (h.size() >= 10 && h.substr(h.size() - 10) == " Benchmark") h.remove_suffix(10);
  b.version = std::string(h);
  ++c.pos;
  c.skip_blank();
  // Set ahead of the early returns, so a block that ends before its end line stays cut.
  b.status = Status::cut;
  if (c.done()) return;
  b.build_line = std::string(trim(c.cur()));
  b.build = build_from_text(b.build_line);
  ++c.pos;
  c.skip_blank();
  if (c.done()) return;
  bool table = true;
  if (trim(c.cur()) == "Cannot run SSE Instructions Not Available") {
    b.notes.push_back("Cannot run SSE Instructions Not Available");
    // Skips the table loop and later makes the status failed instead of complete.
    table = false;
    ++c.pos;
  } else if (starts_with(trim(c.cur()), "MFLOPS    Vax  MWIPS")) {
    ++c.pos;
    if (c.done()) return;
    if (!starts_with(trim(c.cur()), "Gmean   MIPS")) {
      c.error("the second heading line ('  Gmean   MIPS ...')");
      c.unreadable = true;
      return;
    }
    ++c.pos;
  } else {
    c.error("the column headings (' MFLOPS    Vax  MWIPS ...') or the no-SSE message");
    c.unreadable = true;
    return;
  }
  bool check_seen = false;
  // One pass per thread count: a summary row, then its thread rows. The cursor is left on the line
  // that ends the table, which the code below reads again.
  while (table) {
    c.skip_blank();
    if (c.done()) return;
    std::string_view line = c.cur();
    if (starts_with(line, "  Initial Numeric results") || starts_with(line, " Test ")) {
      check_seen = true;
      break;
    }
    if (machine_starts(c, c.pos)) break;
    if (!summary_like(line)) {
      c.error("a summary row of " + std::to_string(kColumns) + " numbers, the result check or the machine description");
      c.unreadable = true;
      return;
    }
    std::vector<double> sums;
    std::string why;
    // After a bad summary row its thread rows are still read past, so that the next pass starts at
    // the following summary row.
    bool ok = split_fields(line, 0, kColumns, kField, sums, why);
    if (!ok) c.error_at(c.pos, "expected a summary row of " + std::to_string(kColumns) + " numbers, " + why);
    size_t row_line = c.pos;
    ++c.pos;
    // The thread rows that follow tell the thread count.
    std::vector<std::vector<double>> threads;
    bool rows_ok = ok;
    while (!c.done()) {
      int k;
      if (!thread_row(c.cur(), k)) break;
      std::vector<double> vals;
      // Threads must come as 1, 2, 3 and so on. After rows 1, 9, 3 only the 9 is reported, since a
      // bad row still takes its place in the count.
      if (k != static_cast<int>(threads.size()) + 1) {
        c.error_at(c.pos, "expected the row of thread " + std::to_string(threads.size() + 1) +
                              ", found " + quote(c.cur()));
        rows_ok = false;
      } else if (!split_fields(c.cur(), 21, kLoops, kField, vals, why)) {
        c.error_at(c.pos, "expected thread " + std::to_string(k) + "'s " + std::to_string(kLoops) + " numbers, " + why);
        rows_ok = false;
      }
      // Pushed even when vals is empty or incomplete; rows_ok is false then, so those values are
      // not indexed below.
      threads.push_back(vals);
      ++c.pos;
    }
    if (threads.empty()) {
      if (c.done()) return;  // cut after the summary row
      c.error_at(row_line + 1, "expected the rows of the threads after the summary row, found " +
                                   quote(c.cur()));
      // The summary row has already been passed, so the loop still advances.
      continue;
    }
    if (!rows_ok) continue;  // reported; the other thread counts are still used
    int n = static_cast<int>(threads.size());
    // Thread 0 marks the figures of the whole run, the thread rows use 1 to n, and -1 fills the
    // place of a buffer size.
    for (int f = 0; f < kColumns; ++f) b.figures.push_back({kSummaryTests[f], n, 0, -1, 0, sums[f], kUnits[f]});
    constexpr int first = suite::kWhetstoneFirstLoopColumn;
    for (int k = 0; k < n; ++k)
      for (int f = 0; f < kLoops; ++f)
        b.figures.push_back({kSummaryTests[f + first], n, k + 1, -1, 0, threads[k][f], kUnits[f + first]});
  }
  if (check_seen) {
    while (!c.done() && !machine_starts(c, c.pos)) {
      std::string_view t = trim(c.cur());
      if (!t.empty()) {
        if (starts_with(t, "Initial Numeric results") || starts_with(t, "Test ")) {
          b.notes.push_back(std::string(t));
        } else {
          c.error("the result check or the machine description");
          c.unreadable = true;
          return;
        }
      }
      ++c.pos;
    }
  }
  c.skip_blank();
  if (c.done()) return;
  if (!read_machine(c, b.machine)) return;
  c.skip_blank();
  if (c.done()) return;
  std::string end_head, end_iso;
  if (!split_dated(c.cur(), end_head, end_iso) || trim(end_head) != "End of Test") {
    c.error("the end line ('End of Test' and the date)");
    c.unreadable = true;
    return;
  }
  b.end = end_iso;
  ++c.pos;
  b.status = table ? Status::complete : Status::failed;
  // The build line did not tell the width, so the machine's architecture decides; with another
  // architecture name the build stays 0.
  if (b.build == 0) {
    if (b.machine.architecture == "AMD64") b.build = 64;
    if (b.machine.architecture == "Intel") b.build = 32;
  }
  c.skip_blank();
  if (!c.done()) c.error("the end of the block after the end line");
}

}  // namespace benchlog
