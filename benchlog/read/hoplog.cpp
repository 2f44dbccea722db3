// Hoplog.txt: header with the eight size heads, the single-thread rows, one
// table per kind for 2, 4, 6 and 8 threads, the closing lines with the
// machine description and, with option D, the two runtime tables.  A run
// cancelled with Escape ends wherever it stopped, followed by three line
// ends; an allocation failure leaves the header and one message.
#include "benchlog/names.h"
#include "benchlog/read/internal.h"

namespace benchlog {

namespace {

const char* const* const kKinds = kHopscanKinds.data();
// The second runtime table's figures.
const char* const* const kTickKinds = kHopscanTickKinds.data();

// Returns the index of the kind, which serves for kKinds and kTickKinds alike, or -1 for a label
// that is no kind.
int kind_of(std::string_view label) {
  for (int k = 0; k < suite::kHopscanKindCount; ++k)
    if (label == kKinds[k]) return k;
  if (label == "Serial WR") return 1;  // the single-thread timing label of Serial RW
  return -1;
}

// "6 KB   24 KB ... 96 MB" to sizes in bytes.
std::vector<int64_t> size_heads(std::string_view line) {
  std::vector<int64_t> sizes;
  auto w = split_ws(line);
  // Words past the kept ones would read as empty, so a line with that many is refused. Eight sizes
  // take 16 words, well below the limit of 24.
  if (w.size() > w.kept()) return {};
  for (size_t i = 0; i + 1 < w.size(); i += 2) {
    int64_t n;
    // The upper limit keeps the multiplication in range: 2^30 times 1024 * 1024 is 2^50, which
    // fits an int64_t. As examples, "6 KB" gives 6144 and "96 MB" gives 100663296.
    if (!parse_int(w[i], n) || n <= 0 || n > (1 << 30)) return {};
    if (w[i + 1] == "KB") sizes.push_back(n * 1024);
    else if (w[i + 1] == "MB") sizes.push_back(n * 1024 * 1024);
    else return {};
  }
  // An odd count means a number without its unit, which the loop above passes over. The empty
  // result makes read_hopscan give up the block.
  if (w.size() % 2 != 0) return {};
  return sizes;
}

// Values of a row after its 11-character label, at most max of them.
bool row_values(Cursor& c, size_t max, std::vector<double>& vals) {
  vals.clear();
  std::string_view line = c.cur();
  // A line with nothing after the label gives no values and still counts as read.
  auto words = split_ws(line.size() > 11 ? line.substr(11) : std::string_view());
  for (auto w : words) {
    double v;
    // "%8.0f" fields have no separator: a wider number runs into its
    // neighbour and the columns can no longer be told apart.
    if (w.size() > 8) {
      c.error_at(c.pos, "expected numbers of 8 characters after the label, found " + quote(w) +
                            ", wider than its field, in " + quote(line));
      return false;
    }
    if (!parse_number(w, v)) {
      c.error_at(c.pos, "expected MB/s values after the label, found " + quote(w) + " in " +
                            quote(line));
      return false;
    }
    vals.push_back(v);
  }
  // Fewer values than sizes are accepted, but never more, so callers can index sizes with the
  // position of a value.
  if (vals.size() > max) {
    c.error_at(c.pos, "expected at most " + std::to_string(max) + " values (one per size), found " +
                          std::to_string(vals.size()) + " in " + quote(line));
    return false;
  }
  return true;
}

int trailing_blank_lines(const Cursor& c) {
  int n = 0;
  for (size_t i = c.end; i > c.pos && blank((*c.lines)[i - 1]); --i) ++n;
  return n;
}

}  // namespace

// Reads the block in one forward pass: header, size heads, speed rows, closing lines, runtime
// tables. read_title leaves the status at cut, so each early return without another status reports
// a cut block. Setting c.unreadable goes further: the caller then drops the block, with the
// figures already read.
void read_hopscan(Cursor& c, Block& b, const suite::ProgramDescription& program) {
  read_title(c, b, program.name, "Hopscan 8 Thread Write/Read Test ");
  // Header text up to the size heads: the first non-empty line is the
  // build-description line.
  std::vector<int64_t> sizes;
  while (!c.done()) {
    std::string_view t = trim(c.cur());
    if (!t.empty() && b.build_line.empty()) b.build_line = std::string(t);
    ++c.pos;
    if (t.find("MBytes Per Second At") != std::string_view::npos) {
      if (c.done()) return;
      sizes = size_heads(c.cur());
      if (sizes.empty()) {
        c.error("the size heads ('6 KB   24 KB ...')");
        c.unreadable = true;
        return;
      }
      ++c.pos;
      break;
    }
  }
  if (c.done()) return;
  int threads = 0;  // thread count of the current section
  // The largest number of values seen in one row; it stays -1 when no row was read, and the
  // "sizes" option is then not set.
  int sizes_run = -1;
  bool diagnostics = false;
  std::vector<double> vals;
  int trailing = trailing_blank_lines(c);
  // Trailing empty lines are left out of the row loop and counted apart, because their number
  // later tells a cancelled run from a cut one.
  size_t content_end = c.end - trailing;
  // The pending rows of a multi-thread table, per thread.
  std::vector<std::vector<double>> table;
  // The kind of the rows waiting in table, or -1 when none wait. The Total row names no kind
  // itself and takes it from here.
  int table_kind = -1;
  auto note_sizes = [&](size_t n) {
    if (static_cast<int>(n) > sizes_run) sizes_run = static_cast<int>(n);
  };
  while (c.pos < content_end) {
    std::string_view line = c.cur();
    std::string_view t = trim(line);
    if (t.empty()) {
      ++c.pos;
      continue;
    }
    if (t == "1 Thread") {
      threads = 1;
    } else if (t.size() > 8 && t.substr(t.size() - 8) == " Threads") {
      int64_t n;
      // The heading is trimmed, so "2 Threads" leaves "2" once its last 8 characters are taken
      // off. A count of 1 is refused here because it has its own heading, "1 Thread".
      if (!parse_int(t.substr(0, t.size() - 8), n) || n < 2 || n > 64) {
        c.error("a thread heading (' 2 Threads')");
        c.unreadable = true;
        return;
      }
      threads = static_cast<int>(n);
    } else if (t == "Cannot allocate memory") {
      b.notes.push_back("Cannot allocate memory");
      // A failed allocation ends the block for good: only empty lines may follow the message, and
      // anything else is reported.
      b.status = Status::failed;
      ++c.pos;
      c.skip_blank();
      if (!c.done()) c.error("the end of the block after the allocation message");
      return;
    } else if (starts_with(t, "End of test")) {
      std::string eh, eiso;
      if (split_dated(line, eh, eiso)) b.end = eiso;
      ++c.pos;
      break;
    } else if (threads == 1 && kind_of(trim(line.substr(0, std::min<size_t>(11, line.size())))) >= 0) {
      int k = kind_of(trim(line.substr(0, 11)));
      // A row with bad values is reported by row_values and left out, and reading goes on with the
      // next line.
      if (row_values(c, sizes.size(), vals)) {
        note_sizes(vals.size());
        // The third item of a figure is the thread: 0 for single-thread rows and totals, 1 and up
        // for the rows of a multi-thread table.
        for (size_t s = 0; s < vals.size(); ++s)
          b.figures.push_back({kKinds[k], 1, 0, sizes[s], 0, vals[s], kUnitMBs});
      }
    } else if (threads > 1 && line.size() >= 11 &&
               (kind_of(trim(line.substr(0, 10))) >= 0 || starts_with(t, "Total"))) {
      bool total = starts_with(t, "Total");
      // Multi-thread rows have a 10-character label with the thread's digit right behind it, where
      // a single-thread label takes all 11 characters.
      int k = total ? table_kind : kind_of(trim(line.substr(0, 10)));
      int64_t th = 0;
      if (!total && !parse_int(line.substr(10, 1), th)) th = -1;
      // Rows must come as threads 1, 2, 3 and so on, all of one kind. With two rows waiting, only
      // thread 3 of the same kind fits; any other row is reported and the waiting rows are
      // dropped.
      if (!total && (th != static_cast<int64_t>(table.size()) + 1 || (table_kind >= 0 && k != table_kind))) {
        c.error_at(c.pos, "expected the row of " + std::string(kKinds[table_kind >= 0 ? table_kind : k]) +
                              " thread " + std::to_string(table.size() + 1) + ", found " + quote(line));
        table.clear();
        table_kind = -1;
      } else if (row_values(c, sizes.size(), vals)) {
        note_sizes(vals.size());
        if (!total) {
          table_kind = k;
          // Rows are held back until their Total row arrives, so an unfinished or disordered table
          // adds no figures.
          table.push_back(vals);
        } else if (k >= 0) {
          if (static_cast<int>(table.size()) != threads) {
            c.error_at(c.pos, "expected " + std::to_string(threads) + " thread rows before the Total, found " +
                                  std::to_string(table.size()));
            table.clear();
            table_kind = -1;
            // The continue jumps over the step to the next line at the end of the loop, so the
            // step is made here; without it the same line would be read again.
            ++c.pos;
            continue;
          }
          for (size_t r = 0; r < table.size(); ++r)
            for (size_t s = 0; s < table[r].size() && s < sizes.size(); ++s)
              b.figures.push_back({kKinds[k], threads, static_cast<int>(r) + 1, sizes[s], 0, table[r][s], kUnitMBs});
          for (size_t s = 0; s < vals.size(); ++s)
            b.figures.push_back({kKinds[k], threads, 0, sizes[s], 0, vals[s], kUnitMBs});
          table.clear();
          table_kind = -1;
        } else {
          c.error_at(c.pos, "expected thread rows before the Total row, found " + quote(line));
        }
      }
    } else {
      c.error("a row of MB/s values, a thread heading or the end line");
      c.unreadable = true;
      return;
    }
    ++c.pos;
  }
  if (sizes_run >= 0) b.options["sizes"] = std::to_string(sizes_run);
  if (c.pos >= content_end && b.end.empty()) {
    // No end line: cancelled with Escape (three line ends) or cut.
    if (!table.empty()) c.error_at(c.pos - 1, "expected the Total row of the table, " + c.found());
    // Three line ends after the last row are its own line end and two empty lines, hence 2 here.
    // With fewer, the block was cut.
    b.status = trailing >= 2 ? Status::cancelled : Status::cut;
    return;
  }
  // Closing lines: the note, the machine description, the runtime tables.
  c.skip_blank();
  if (!c.done() && starts_with(trim(c.cur()), "For approximate speed")) ++c.pos;
  c.skip_blank();
  if (c.done()) return;
  if (!read_machine(c, b.machine)) return;
  // The block is complete once the machine description has been read. The runtime tables are
  // optional, but one that starts and then breaks off sets the status back to cut.
  b.status = Status::complete;
  c.skip_blank();
  if (c.done()) {
    b.options["diagnostics"] = "false";
    return;
  }
  // Runtime tables: rows 1..4 single thread, then 4*T rows for T = 2, 4, 6, 8.
  for (int table_no = 0; table_no < 2 && !c.done(); ++table_no) {
    const char* heading = table_no == 0 ? "Runtime Milliseconds QueryPerformanceCounter"
                                        : "Runtime Milliseconds timeGetTime";
    if (trim(c.cur()) != heading) {
      c.error(std::string("'") + heading + "'");
      b.status = Status::cut;
      return;
    }
    diagnostics = true;
    ++c.pos;
    int row = 0;
    // One row is expected per thread count, kind and thread, in exactly this order. With four
    // kinds and 1, 2, 4, 6 and 8 threads that is 4 * 21 = 84 rows, the number in the message
    // below.
    for (int T : program.threads) {
      for (int k = 0; k < suite::kHopscanKindCount; ++k) {
        for (int th = 1; th <= (T == 1 ? 1 : T); ++th, ++row) {
          if (c.done() || blank(c.cur())) {
            c.error("runtime row " + std::to_string(row + 1) + " of 84");
            b.status = Status::cut;
            return;
          }
          std::string_view line = c.cur();
          std::string_view label = trim(line.substr(0, std::min<size_t>(line.size(), T == 1 ? 11 : 10)));
          int64_t lth = 0;
          // The length test must come before the substr, which throws when its start lies past the
          // end of the line.
          bool ok = kind_of(label) == k &&
                    (T == 1 || (line.size() > 10 && parse_int(line.substr(10, 1), lth) && lth == th));
          if (!ok) {
            c.error("the runtime row of " + std::string(kKinds[k]) +
                    (T == 1 ? std::string() : " thread " + std::to_string(th)));
            b.status = Status::cut;
            return;
          }
          if (row_values(c, sizes.size(), vals)) {
            // Both tables have the same row labels, so the second one takes its names from
            // kTickKinds to keep the figures of the two timers apart.
            const char* test = table_no == 1 ? kTickKinds[k] : kKinds[k];
            for (size_t s = 0; s < vals.size(); ++s)
              b.figures.push_back({test, T, T == 1 ? 0 : th, sizes[s], 0, vals[s], kUnitMs});
          }
          ++c.pos;
        }
      }
    }
  }
  b.options["diagnostics"] = diagnostics ? "true" : "false";
  c.skip_blank();
  if (!c.done()) c.error("the end of the block after the runtime tables");
}

}  // namespace benchlog
