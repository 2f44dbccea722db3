// The tidy CSV table: one figure per row, RFC 4180.
#include <cmath>
#include <ostream>

#include "benchlog/benchlog.h"
#include "benchlog/contention.h"
#include "benchlog/group.h"
#include "benchlog/write/append.h"

namespace benchlog {

// Turns parsed blocks into CSV rows and, on request, adds statistics for figures that recur across
// blocks. repeat_columns first groups the figures of every block and renders the cells of each
// series once, so the rows only look them up. RepeatColumns is state shared between those two
// passes: its counter and stamps change as blocks are written with it. It must therefore be built
// from the full result before the header, and each block passed through it once.
RepeatColumns repeat_columns(GroupAccumulator finished) {
  RepeatColumns c;
  c.groups = std::move(finished);
  size_t groups = c.groups.groups.size();
  c.stamp.resize(groups);
  c.cells.resize(groups);
  for (size_t gi = 0; gi < groups; ++gi) {
    const Group& g = c.groups.groups[gi];
    c.stamp[gi].assign(g.series.size(), 0);
    for (const Series& s : g.series) {
      const Summary& st = s.stats;
      if (st.n < 2) {
        // Five commas make five empty cells, which keeps the row as wide as the header when a
        // series has a single value.
        c.cells[gi].push_back(",,,,,");
        continue;
      }
      c.any = true;
      c.cells[gi].push_back("," + std::to_string(st.n) + "," + number_text(st.median) + "," + number_text(st.min) +
                            "," + number_text(st.max) + "," + (std::isnan(st.spread) ? "" : number_text(st.spread)));
    }
  }
  return c;
}

RepeatColumns repeat_columns(const ParseResult& r) {
  GroupAccumulator acc;
  for (const Block& b : r.blocks) group_add(acc, b);
  group_finish(acc);
  return repeat_columns(std::move(acc));
}

int repeat_block(RepeatColumns& c, const Block& b) {
  // Each block needs a number of its own, or stamps left by the previous block would blank the
  // cells of this one.
  ++c.next;
  if (b.figures.empty()) return -1;
  auto it = c.groups.index.find(std::make_tuple(machine_id(b).key, b.program, b.build));
  return it == c.groups.index.end() ? -1 : it->second;
}

void append_repeat_cells(RepeatColumns& c, int group, size_t fi, const Figure& f, std::string& o) {
  int s = group < 0 ? -1 : series_of(c.groups, group, fi, f, false);
  // The stamp (1 + the block's position) gives a figure that a block holds
  // twice its cells once, as it counted once.
  if (s < 0 || c.stamp[group][s] == c.next) {
    o += ",,,,,";
    return;
  }
  c.stamp[group][s] = c.next;
  o += c.cells[group][s];
}

std::string csv_field(const std::string& s) {
  // Spaces at either end are quoted too, as some readers trim them. The field a "b", c becomes "a
  // ""b"", c".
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

void csv_header(std::ostream& out, bool repeats, bool contention) {
  out << "file,block,program,build,date,test,threads,thread,size_bytes,pass,value,unit"
      << (repeats ? RepeatColumns::kHeader : "") << (contention ? kContentionCsvHeader : "") << "\r\n";
}

namespace {

// A field from the readers' tables: plain names as they are.
void append_field(std::string& o, std::string_view s) {
  // The same test as in csv_field, made on the view so that a plain name needs no temporary
  // string. Keep the two in step.
  if (s.find_first_of(",\"\r\n") == std::string_view::npos && (s.empty() || (s.front() != ' ' && s.back() != ' ')))
    o.append(s);
  else
    o += csv_field(std::string(s));
}

void csv_rows(const Block& b, std::ostream& out, RepeatColumns* c, bool contention) {
  // These cells are the same for all rows of the block, so they are built once. Build 0 gives an
  // empty cell.
  std::string head = csv_field(b.file) + "," + std::to_string(b.index) + "," + csv_field(b.program) + "," +
                     (b.build ? std::to_string(b.build) : "") + "," + csv_field(b.start) + ",";
  // Called once per block and before its rows, because it advances the counter that the stamps are
  // compared with.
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
    // A size of 0 is written; only a negative one leaves the cell empty. For the pass below, 0 is
    // the empty case.
    if (f.size_bytes >= 0) append_int(o, f.size_bytes);
    o += ',';
    if (f.pass != 0) append_int(o, f.pass);
    o += ',';
    o += number_text(f.value);
    o += ',';
    append_field(o, f.unit);
    if (c) append_repeat_cells(*c, group, fi, f, o);
    if (contention) o += contention_csv_cells(b, f);
    lit(o, "\r\n");
  }
  out.write(o.data(), static_cast<std::streamsize>(o.size()));
}

}  // namespace

void csv_block(const Block& b, std::ostream& out) { csv_rows(b, out, nullptr, false); }

void csv_block(const Block& b, std::ostream& out, RepeatColumns& c) {
  // Without any repeated series the rows carry no repeat cells, which matches the header that
  // write_csv asks for.
  csv_rows(b, out, c.any ? &c : nullptr, c.contention);
}

void write_csv(const ParseResult& r, std::ostream& out) {
  // Repeated figures add the columns n, median, min, max and spread.
  RepeatColumns repeats = repeat_columns(r);
  csv_header(out, repeats.any);
  for (const Block& b : r.blocks) csv_block(b, out, repeats);
}

}  // namespace benchlog
