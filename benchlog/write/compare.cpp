// The comparison table as text and as CSV: two inputs side by side, or one
// column per input.
#include "benchlog/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <tuple>

#include "benchlog/escape.h"
#include "benchlog/names.h"
#include "benchlog/verdict.h"

namespace benchlog {

namespace {

// NaN stands for a value that could not be computed and prints as a dash, so callers can pass
// ratios and means through unchecked.
std::string fixed(double v, int decimals) {
  if (std::isnan(v)) return "-";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The spread is a fraction: 0.0123 prints as "1.2%". A single run has no spread to show, so n
// below 2 gives a dash.
std::string percent(double spread, int n) {
  if (n < 2 || std::isnan(spread)) return "-";
  return fixed(spread * 100, 1) + "%";
}

std::string p_text(double p) {
  if (std::isnan(p)) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, p < 0.001 ? "%.1e" : "%.3f", p);
  return buf;
}

// Lists the set flags in the fixed order below, so two machines with the same flags give the same
// text. A flag missing from the map counts as not set.
std::string flags_text(const Machine& m) {
  std::string s;
  for (const char* f : {"MMX", "SSE", "SSE2", "SSE3", "3DNow"}) {
    auto it = m.flags.find(f);
    if (it != m.flags.end() && it->second) s += (s.empty() ? "" : " ") + std::string(f);
  }
  return s.empty() ? "none" : s;
}

// A negative number means not known; zero is a real value and is printed.
std::string num_or_dash(int64_t v) { return v < 0 ? "-" : std::to_string(v); }

// Gives either an empty list or the same twelve fields in the same order. The two-input writers
// pair the fields of both machines by index and rely on this, so a field must not be left out for
// one machine alone; an unknown number gets a dash instead.
std::vector<std::pair<std::string, std::string>> machine_fields(const Machine& m) {
  std::vector<std::pair<std::string, std::string>> f;
  if (!m.present) return f;
  f.push_back({"vendor", m.vendor});
  f.push_back({"brand", m.brand});
  f.push_back({"MHz", num_or_dash(m.mhz)});
  f.push_back({"features code", m.features_code});
  f.push_back({"model code", m.model_code});
  // The family alone decides whether the three numbers are known; model and stepping are printed
  // as they are.
  f.push_back({"family/model/stepping", m.family < 0 ? "-"
                                        : std::to_string(m.family) + "/" + std::to_string(m.model) +
                                              "/" + std::to_string(m.stepping)});
  f.push_back({"features", flags_text(m)});
  f.push_back({"architecture", m.architecture});
  f.push_back({"processors", num_or_dash(m.processors)});
  f.push_back({"operating system", m.os});
  f.push_back({"memory MB", num_or_dash(m.memory_mb)});
  f.push_back({"free memory MB", num_or_dash(m.memory_free_mb)});
  return f;
}

// Text that fills or overflows its column still gets one space, so neighbouring cells stay apart
// and the rest of that row moves right instead of being cut.
std::string pad(const std::string& s, size_t w) { return s.size() >= w ? s + " " : s + std::string(w - s.size(), ' '); }
std::string rpad(const std::string& s, size_t w) { return s.size() >= w ? " " + s : std::string(w - s.size(), ' ') + s; }

// The columns that name a figure, as a header and per row.
std::string key_head() {
  // key_cells lists the same columns with the same widths; a change to one needs the same change
  // in the other.
  return "  " + pad("program", 12) + pad("test", 24) + pad("unit", 7) + rpad("threads", 7) + rpad("thread", 7) +
         rpad("size", 11) + rpad("pass", 5);
}

std::string key_cells(const CompareRow& r) {
  const FigureKey& k = r.key;
  return "  " + pad(program_label(r.program, r.build), 12) + pad(std::string(k.test), 24) + pad(std::string(k.unit), 7) +
         rpad(std::to_string(k.threads), 7) + rpad(std::to_string(k.thread), 7) +
         rpad(k.size_bytes < 0 ? "-" : std::to_string(k.size_bytes), 11) + rpad(k.pass ? std::to_string(k.pass) : "-", 5);
}

// Gives eight CSV fields, program to pass, in the order of both CSV headers. Build 0, a negative
// size and pass 0 become empty fields, but their commas stay so that later columns keep their
// place.
std::string key_csv(const CompareRow& r) {
  const FigureKey& k = r.key;
  return csv_field(r.program) + "," + (r.build ? std::to_string(r.build) : "") + "," + csv_field(std::string(k.test)) +
         "," + csv_field(std::string(k.unit)) + "," + std::to_string(k.threads) + "," + std::to_string(k.thread) + "," +
         (k.size_bytes < 0 ? "" : std::to_string(k.size_bytes)) + "," + (k.pass ? std::to_string(k.pass) : "");
}

// In CSV an unknown number is an empty field, not the dash of the text output, so a numeric column
// holds numbers alone.
std::string csv_number(double v) { return std::isnan(v) ? "" : number_text(v); }

// Six significant digits keep a tiny p distinct from zero: 0.0000123 is written as 1.23e-05.
std::string csv_p(double p) {
  if (std::isnan(p)) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", p);
  return buf;
}

// The geometric means, right after the verdict: with one run a side they
// are the first numbers a reader can use.
void write_two_means(const CompareTable& t, std::ostream& out) {
  // Programs whose every figure has fewer than 3 runs a side: not tested.
  std::map<std::pair<std::string, int>, bool> tested;
  // One figure with at least 3 runs on both sides marks its program and build as tested; the map
  // starts a new key at false, so thin figures alone leave it there.
  for (const CompareRow& r : t.rows)
    if (r.cells[0].present && r.cells[1].present)
      tested[{r.program, r.build}] |= r.cells[0].stats.n >= 3 && r.cells[1].stats.n >= 3;
  out << "Geometric mean of B/A per program and build (whole-measurement rates)\n";
  for (const CompareMean& m : t.means) {
    out << "  " << pad(program_label(m.program, m.build), 12) << fixed(m.all, 3) << " over " << m.n_all
        << " figures; ";
    // The order of the cases matters: a significant mean is shown if there is one, and the other
    // two tell "could not be tested" from "tested and found no difference".
    if (m.n_significant)
      out << fixed(m.significant, 3) << " over the " << m.n_significant << " significant ones\n";
    else if (!tested[{m.program, m.build}])
      out << "not tested (fewer than 3 runs a side)\n";
    else
      out << "no significant difference\n";
  }
  if (t.means.empty()) out << "  (no program on both sides)\n";
}

void write_many_means(const CompareTable& t, std::ostream& out) {
  out << "Geometric mean of the ratio to input 1 per program and build (whole-measurement rates)\n";
  out << "  " << pad("program", 12) << rpad("input", 6) << rpad("geomean", 9) << rpad("figures", 9) << rpad("marked", 8)
      << "\n";
  // Columns count from 0 in the table and from 1 in the output, here and in the other many-input
  // writers.
  for (const CompareMean& m : t.means)
    out << "  " << pad(program_label(m.program, m.build), 12) << rpad(std::to_string(m.column + 1), 6)
        << rpad(fixed(m.all, 3), 9) << rpad(std::to_string(m.n_all), 9) << rpad(std::to_string(m.outliers), 8) << "\n";
  if (t.means.empty()) out << "  (no figures)\n";
}

void write_two_text(const CompareTable& t, std::ostream& out) {
  const CompareSource& a = t.columns[0];
  const CompareSource& b = t.columns[1];
  // Names, brand, OS and paths come from outside: no control characters
  // reach the terminal.
  out << "A: " << terminal_text(a.name) << "\nB: " << terminal_text(b.name) << "\n\nMachine\n";
  auto ma = machine_fields(a.machine), mb = machine_fields(b.machine);
  // Cleaned before the widths are measured below, since cleaning can change a text's length.
  for (auto* side : {&ma, &mb})
    for (auto& f : *side) f.second = terminal_text(f.second);
  // One side may have no description. Its list is then empty, the field names come from the other
  // side and its values show as dashes.
  size_t rows = std::max(ma.size(), mb.size());
  // At least 10 wide, else the longest value of A plus a gap of two; B comes last on the line and
  // needs no width.
  size_t width = 10;
  for (auto& f : ma) width = std::max(width, f.second.size() + 2);
  for (size_t i = 0; i < rows; ++i) {
    const std::string& field = i < ma.size() ? ma[i].first : mb[i].first;
    std::string va = i < ma.size() ? ma[i].second : "-", vb = i < mb.size() ? mb[i].second : "-";
    out << "  " << pad(field, 23) << pad(va, width) << vb << "\n";
  }
  if (rows == 0) out << "  (no machine description on either side)\n";
  for (size_t side = 0; side < 2; ++side)
    if (t.columns[side].machines > 1)
      out << "  note: " << (side == 0 ? "A" : "B") << " holds blocks from " << t.columns[side].machines
          << " different machines; shown is the one most of them were run on\n";
  out << "\nBlocks\n";
  for (size_t side = 0; side < 2; ++side)
    for (const CompareBlock& bl : t.columns[side].blocks)
      out << "  " << (side == 0 ? "A " : "B ") << pad(program_label(bl.program, bl.build), 12) << terminal_text(bl.file) << ":"
          << bl.line << "  " << (bl.start.empty() ? "-" : bl.start) << "  " << bl.status
          << (bl.busy.empty() ? "" : "  BUSY: " + terminal_text(bl.busy)) << "\n";

  size_t both = 0, only[2] = {0, 0};
  // Counted before printing because the headings carry the numbers. A row that is not in both
  // counts for A if A holds it, otherwise for B.
  for (const CompareRow& r : t.rows) {
    if (r.cells[0].present && r.cells[1].present) ++both;
    else ++only[r.cells[0].present ? 0 : 1];
  }
  // Figures with fewer than 3 runs on a side are counted ahead to choose the heading: with 10
  // figures in both, 10 thin ones call every ratio raw, 4 explain the n/t mark, and none adds
  // nothing.
  int thin = 0, thin_a = 0, thin_b = 0;
  for (const CompareRow& r : t.rows)
    if (r.cells[0].present && r.cells[1].present && (r.cells[0].stats.n < 3 || r.cells[1].stats.n < 3)) {
      ++thin;
      thin_a = r.cells[0].stats.n;
      thin_b = r.cells[1].stats.n;
    }
  out << "\nFigures in both (" << both << "): medians and B/A of the medians; ~ where p > " << fixed(t.alpha, 3);
  if (thin == 0)
    out << "\n";
  else if (thin == static_cast<int>(both))
    out << "; every ratio raw (" << untested_text(thin_a, thin_b) << ")\n";
  else
    out << "; n/t: a raw ratio, fewer than 3 values a side (not tested)\n";
  if (both)
    out << key_head() << rpad("A", 11) << rpad("spread", 7) << rpad("B", 11) << rpad("spread", 7) << rpad("B/A", 8)
        << rpad("p", 8) << rpad("n", 8) << "\n";
  for (const CompareRow& r : t.rows) {
    const CompareCell& ca = r.cells[0];
    const CompareCell& cb = r.cells[1];
    if (!ca.present || !cb.present) continue;
    const bool untested = ca.stats.n < 3 || cb.stats.n < 3;
    // The tilde hides a ratio that was tested and found not significant. With 5+5 runs, an
    // insignificant 1.012 prints "~" beside its p; with 1+1 runs it prints "1.012" beside "n/t",
    // as a raw ratio is then the best there is.
    std::string ratio = cb.significant || untested ? fixed(cb.ratio, 3) : "~";
    out << key_cells(r) << rpad(number_text(ca.stats.median), 11) << rpad(percent(ca.stats.spread, ca.stats.n), 7)
        << rpad(number_text(cb.stats.median), 11) << rpad(percent(cb.stats.spread, cb.stats.n), 7)
        << rpad(ratio, 8) << rpad(untested ? "n/t" : p_text(cb.p), 8)
        << rpad(std::to_string(ca.stats.n) + "+" + std::to_string(cb.stats.n), 8) << "\n";
  }
  // The same loop serves both sides: the median goes under its own input's heading and the other
  // column stays blank, so the layout matches for A and B.
  for (int side = 0; side < 2; ++side) {
    out << "\nOnly in " << (side == 0 ? "A" : "B") << " (" << only[side] << ")\n";
    if (only[side]) out << key_head() << rpad("A", 11) << rpad("B", 11) << rpad("n", 4) << "\n";
    for (const CompareRow& r : t.rows) {
      const CompareCell& c = r.cells[side];
      if (!c.present || r.cells[1 - side].present) continue;
      std::string v = number_text(c.stats.median);
      out << key_cells(r) << rpad(side == 0 ? v : "", 11) << rpad(side == 1 ? v : "", 11)
          << rpad(std::to_string(c.stats.n), 4) << "\n";
    }
  }
}

void write_many_text(const CompareTable& t, std::ostream& out) {
  size_t cols = t.columns.size();
  out << "Inputs\n";
  for (size_t c = 0; c < cols; ++c) {
    const CompareSource& s = t.columns[c];
    out << "  " << rpad(std::to_string(c + 1), 4) << "  " << terminal_text(s.name) << "  ";
    // The vendor stands in when the brand is empty.
    if (s.machine.present)
      out << terminal_text(s.machine.brand.empty() ? s.machine.vendor : s.machine.brand) << ", " << s.machine.processors
          << " processors";
    else
      out << "no machine description";
    out << ", " << s.blocks.size() << (s.blocks.size() == 1 ? " block" : " blocks");
    if (s.machines > 1) out << " from " << s.machines << " machines";
    out << "\n";
  }
  // Cells: the median, and from the second input on its ratio to the first
  // and the mark.
  auto cell_text = [&](const CompareRow& r, size_t c) {
    // The space in place of a missing mark keeps the digits of marked and unmarked cells in line:
    // a ratio of 0.95 reads "0.950!" when marked and "0.950 " when not. The first input has no
    // ratio, being the base of the others.
    const CompareCell& cell = r.cells[c];
    if (!cell.present) return std::string("-");
    std::string s = number_text(cell.stats.median);
    if (c > 0) s += " " + fixed(cell.ratio, 3) + (cell.outlier ? "!" : " ");
    else s += cell.outlier ? "!" : " ";
    return s;
  };
  // Widths need a full pass over the rows before the first line is written. The cells are built
  // again when printed, so both passes must go through cell_text to agree.
  std::vector<size_t> width(cols);
  for (size_t c = 0; c < cols; ++c) width[c] = std::to_string(c + 1).size() + 2;
  for (const CompareRow& r : t.rows)
    for (size_t c = 0; c < cols; ++c) width[c] = std::max(width[c], cell_text(r, c).size() + 2);
  out << "\nMedians per input and their ratio to input 1; ! marks an input below the median of all inputs by more than "
      << fixed(t.outlier_pct, 0) << "% with p <= " << fixed(t.alpha, 3)
      << " against all the others (at least 3 values on each side)\n";
  std::string line = key_head();
  // The space after the number stands over the mark's place, so the number ends above the last
  // digit.
  for (size_t c = 0; c < cols; ++c) line += rpad(std::to_string(c + 1) + " ", width[c]);
  out << line << "\n";
  for (const CompareRow& r : t.rows) {
    line = key_cells(r);
    for (size_t c = 0; c < cols; ++c) line += rpad(cell_text(r, c), width[c]);
    out << line << "\n";
  }
}

void write_two_csv(const CompareTable& t, std::ostream& out, const CompareCsvExtra* extra) {
  // Closes a row with the caller's additional cells. Nothing is put between them and the row, so
  // the header and the cells must bring their own leading commas. Rows that belong to no program
  // pass an empty name and build 0; this layout passes column -1 throughout, as its rows span both
  // inputs.
  auto end = [&](const std::string& program, int build, int column) {
    return (extra ? extra->cells(program, build, column) : std::string()) + "\r\n";
  };
  // Eighteen columns before the additional ones. The rows below spell out their empty fields as
  // runs of commas, so adding or moving a column means recounting them in the machine, figure and
  // geomean rows.
  out << "row,program,build,test,unit,threads,thread,size_bytes,pass,a,b,ratio,n_a,n_b,spread_a,spread_b,p,significant"
      << (extra ? extra->header : "") << "\r\n";
  auto ma = machine_fields(t.columns[0].machine), mb = machine_fields(t.columns[1].machine);
  size_t rows = std::max(ma.size(), mb.size());
  for (size_t i = 0; i < rows; ++i) {
    const std::string& field = i < ma.size() ? ma[i].first : mb[i].first;
    // The field's name goes in the test column and the two values in a and b.
    out << "machine,,," << csv_field(field) << ",,,,,," << csv_field(i < ma.size() ? ma[i].second : "") << ","
        << csv_field(i < mb.size() ? mb[i].second : "") << ",,,,,,," << end("", 0, -1);
  }
  auto stats_cells = [](const CompareCell& c) {
    return c.present ? number_text(c.stats.median) : std::string();
  };
  auto spread_cell = [](const CompareCell& c) {
    // Matches the text output: with fewer than 2 runs there is no spread, and the field is empty
    // rather than 0.
    return c.present && c.stats.n >= 2 ? csv_number(c.stats.spread) : std::string();
  };
  // Three passes over the rows group them by kind while keeping the table's order within a group.
  for (int kind = 0; kind < 3; ++kind)  // in both, only in A, only in B
    for (const CompareRow& r : t.rows) {
      const CompareCell& a = r.cells[0];
      const CompareCell& b = r.cells[1];
      int k = a.present && b.present ? 0 : a.present ? 1 : 2;
      if (k != kind) continue;
      static const char* const kNames[] = {"figure", "only_a", "only_b"};
      // Ratio, p and significant compare two sides, so a figure found on one side leaves them
      // empty; "false" there would read as a test that found nothing.
      out << kNames[k] << "," << key_csv(r) << "," << stats_cells(a) << "," << stats_cells(b) << ","
          << (k == 0 ? fixed(b.ratio, 3) : "") << "," << (a.present ? std::to_string(a.stats.n) : "") << ","
          << (b.present ? std::to_string(b.stats.n) : "") << "," << spread_cell(a) << "," << spread_cell(b) << ","
          << (k == 0 ? csv_p(b.p) : "") << "," << (k == 0 ? (b.significant ? "true" : "false") : "")
          << end(r.program, r.build, -1);
    }
  for (const CompareMean& m : t.means) {
    std::string head = csv_field(m.program) + "," + (m.build ? std::to_string(m.build) : "");
    // The mean sits in the ratio column. Both rows are written even when no figure went into the
    // mean, with an empty value.
    out << "geomean," << head << ",,,,,,,,," << (m.n_all ? fixed(m.all, 4) : "") << ",,,,,," << end(m.program, m.build, -1);
    out << "geomean_significant," << head << ",,,,,,,,," << (m.n_significant ? fixed(m.significant, 4) : "")
        << ",,,,,," << end(m.program, m.build, -1);
  }
}

void write_many_csv(const CompareTable& t, std::ostream& out, const CompareCsvExtra* extra) {
  // As in the two-input layout, but rows about one input's figures pass its column, counted from
  // 0, so the additional cells can differ per input.
  auto end = [&](const std::string& program, int build, int column) {
    return (extra ? extra->cells(program, build, column) : std::string()) + "\r\n";
  };
  // Twenty columns before the additional ones, one row per figure and input instead of the inputs
  // side by side. The comma runs below depend on this count.
  out << "row,program,build,test,unit,threads,thread,size_bytes,pass,input,name,n,median,min,max,spread,ratio,p,"
         "significant,outlier"
      << (extra ? extra->header : "") << "\r\n";
  for (size_t c = 0; c < t.columns.size(); ++c) {
    const CompareSource& s = t.columns[c];
    std::string col = std::to_string(c + 1);
    out << "input,,,,,,,,," << col << "," << csv_field(s.name) << ",,,,,,,,," << end("", 0, -1);
    // The name column carries the machine field's value here, and the input's name in the row
    // above.
    for (auto& [field, value] : machine_fields(s.machine))
      out << "machine,,," << csv_field(field) << ",,,,,," << col << "," << csv_field(value) << ",,,,,,,,,"
          << end("", 0, -1);
  }
  std::string line;
  for (const CompareRow& r : t.rows) {
    std::string key = key_csv(r);
    for (size_t c = 0; c < r.cells.size(); ++c) {
      const CompareCell& cell = r.cells[c];
      // An input without this figure gets no row, so a reader finds a gap by the missing input
      // number.
      if (!cell.present) continue;
      const Summary& s = cell.stats;
      line = "figure," + key + "," + std::to_string(c + 1) + ",," + std::to_string(s.n) + "," + number_text(s.median) +
             "," + number_text(s.min) + "," + number_text(s.max) + "," + (s.n >= 2 ? csv_number(s.spread) : "") + "," +
             (std::isnan(cell.ratio) ? "" : fixed(cell.ratio, 4)) + "," + csv_p(cell.p) + "," +
             (cell.significant ? "true" : "false") + "," + (cell.outlier ? "true" : "false") +
             end(r.program, r.build, static_cast<int>(c));
      out << line;
    }
  }
  // Some columns change meaning in these rows: n is the number of figures in the mean and outlier
  // the number of marked figures, where figure rows hold runs and true or false.
  for (const CompareMean& m : t.means)
    out << "geomean," << csv_field(m.program) << "," << (m.build ? std::to_string(m.build) : "") << ",,,,,,,"
        << m.column + 1 << ",," << m.n_all << ",,,,," << (m.n_all ? fixed(m.all, 4) : "") << ",,," << m.outliers
        << end(m.program, m.build, static_cast<int>(m.column));
}

}  // namespace

void write_compare_text(const CompareTable& t, std::ostream& out) {
  // The verdict in words first; names come from outside.
  out << "Verdict\n";
  for (const std::string& s : verdict_sentences(t)) out << "  " << terminal_text(s) << "\n";
  for (const std::string& s : t.notes) out << "  " << terminal_text(s) << "\n";
  for (const BusySentence& s : busy_sentences(t))
    out << "  BUSY: " << terminal_text(s.text) << " (" << terminal_text(s.why) << ")\n";
  out << "\n";
  // The two-input writers read columns 0 and 1 directly, so another number of inputs, even a
  // single one, must go to the others.
  if (t.columns.size() == 2) {
    write_two_means(t, out);
    out << "\n";
    write_two_text(t, out);
  } else {
    write_many_means(t, out);
    out << "\n";
    write_many_text(t, out);
  }
}

void write_compare_csv(const CompareTable& t, std::ostream& out, const CompareCsvExtra* extra) {
  // The row writers ask for additional cells whenever extra is set; dropping it when there is no
  // header keeps rows from growing cells without a column name.
  if (extra && extra->header.empty()) extra = nullptr;
  if (t.columns.size() == 2)
    write_two_csv(t, out, extra);
  else
    write_many_csv(t, out, extra);
}

void write_compare(const ParseResult& a, const ParseResult& b, const std::string& a_name, const std::string& b_name,
                   const CompareOptions& opt, std::ostream& out) {
  std::vector<CompareSource> inputs;
  // The order decides the meaning: the first input is A, the base of the ratio, so swapping the
  // two turns a 1.25 into 0.8.
  inputs.push_back(compare_source(a, a_name));
  inputs.push_back(compare_source(b, b_name));
  CompareTable t = compare_table(std::move(inputs), opt);
  if (opt.csv)
    write_compare_csv(t, out);
  else
    write_compare_text(t, out);
}

}  // namespace benchlog

