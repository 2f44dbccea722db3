// Two or more inputs side by side: the compare table (medians, ratios to the
// first input, U tests, outlier marks, geometric means) and its text and
// CSV forms.
#include "benchlog/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <tuple>

#include "benchlog/escape.h"
#include "benchlog/verdict.h"

namespace benchlog {

namespace {

const double kNaN = std::nan("");

std::string program_name(const std::string& program, int build) {
  return program + (build ? std::to_string(build) : "");
}

}  // namespace

CompareSource compare_source(const ParseResult& r, const std::string& name) {
  CompareSource src;
  src.name = name;
  Grouping grouping = group_blocks(r);
  // Per program and build one group: one with a machine description before
  // one without (a cancelled or cut block has none), then the most
  // complete blocks, the most blocks, the latest start, the later position.
  auto rank = [&](const Group& g) {
    std::string latest;
    int complete = 0;
    for (size_t i : g.blocks) {
      latest = std::max(latest, r.blocks[i].start);
      complete += r.blocks[i].status == Status::complete;
    }
    return std::make_tuple(!g.machine.empty(), complete, g.blocks.size(), latest);
  };
  std::map<std::pair<std::string, int>, size_t> chosen;
  std::vector<std::pair<std::string, int>> order;
  for (size_t gi = 0; gi < grouping.groups.size(); ++gi) {
    const Group& g = grouping.groups[gi];
    auto key = std::make_pair(g.program, g.build);
    auto it = chosen.find(key);
    if (it == chosen.end()) {
      chosen[key] = gi;
      order.push_back(key);
    } else if (rank(g) >= rank(grouping.groups[it->second])) {
      it->second = gi;
    }
  }
  // The machine most of the chosen blocks ran on (the latest block's among
  // equals).
  std::map<std::string, std::pair<size_t, const Block*>> machines;
  for (auto& key : order) {
    Group& g = grouping.groups[chosen[key]];
    for (size_t i : g.blocks) {
      const Block& b = r.blocks[i];
      src.blocks.push_back({b.file, b.line, b.program, b.build, b.start, b.status});
      if (g.machine.empty()) continue;
      auto& m = machines[g.machine];
      ++m.first;
      if (m.second == nullptr || b.start >= m.second->start) m.second = &b;
    }
    src.parts.push_back({g.program, g.build, std::move(g.series)});
  }
  src.machines = static_cast<int>(machines.size());
  const Block* best = nullptr;
  size_t best_n = 0;
  for (auto& [id, m] : machines)
    if (m.first > best_n || (m.first == best_n && m.second->start > best->start)) {
      best = m.second;
      best_n = m.first;
    }
  if (best) src.machine = best->machine;
  return src;
}

bool rate_figure(const CompareRow& row) { return row.key.unit != "ms"; }
bool mean_figure(const CompareRow& row) { return rate_figure(row) && row.key.thread == 0; }

size_t CompareBuilder::RowHash::operator()(const std::tuple<std::string, int, FigureKey>& k) const {
  return (std::hash<std::string>()(std::get<0>(k)) * 31 + static_cast<size_t>(std::get<1>(k))) * 1000003 ^
         hash_of(std::get<2>(k));
}

void compare_add(CompareBuilder& b, const CompareSource& src) {
  uint32_t c = static_cast<uint32_t>(b.columns.size());
  for (const CompareSource::Part& part : src.parts)
    for (const Series& s : part.series) {
      auto key = std::make_tuple(part.program, part.build, s.key);
      auto it = b.index.find(key);
      bool fresh = it == b.index.end();
      if (fresh) it = b.index.emplace(std::move(key), b.rows.size()).first;
      if (fresh) {
        b.rows.emplace_back();
        b.rows.back().program = part.program;
        b.rows.back().build = part.build;
        b.rows.back().key = s.key;
      }
      CompareBuilder::Row& row = b.rows[it->second];
      if (!row.entries.empty() && row.entries.back().column == c) continue;
      row.entries.push_back({c, static_cast<uint32_t>(row.values.size()), static_cast<uint32_t>(s.values.size())});
      row.values.insert(row.values.end(), s.values.begin(), s.values.end());
    }
  // The column without its series (the rows hold their values).
  b.columns.emplace_back();
  CompareSource& col = b.columns.back();
  col.name = src.name;
  col.machine = src.machine;
  col.machines = src.machines;
  col.blocks = src.blocks;
}

CompareTable compare_table(std::vector<CompareSource> inputs, const CompareOptions& opt) {
  CompareBuilder b;
  for (const CompareSource& src : inputs) compare_add(b, src);
  return compare_finish(b, opt);
}

CompareTable compare_finish(CompareBuilder& b, const CompareOptions& opt) {
  CompareTable t;
  t.alpha = opt.alpha;
  t.outlier_pct = opt.outlier_pct;
  size_t cols = b.columns.size();
  b.index.clear();
  t.rows.resize(b.rows.size());
  std::vector<double> medians;
  std::vector<std::pair<size_t, size_t>> span(cols);  // each column's part of the row's values
  for (size_t ri = 0; ri < b.rows.size(); ++ri) {
    CompareBuilder::Row& in = b.rows[ri];
    CompareRow& row = t.rows[ri];
    row.program = std::move(in.program);
    row.build = in.build;
    row.key = in.key;
    row.cells.resize(cols);
    for (CompareCell& cell : row.cells) {
      cell.ratio = kNaN;
      cell.p = kNaN;
      cell.p_first = kNaN;
    }
    medians.clear();
    for (const CompareBuilder::Entry& e : in.entries) {
      CompareCell& cell = row.cells[e.column];
      cell.present = true;
      cell.stats = summarize(std::vector<double>(in.values.begin() + e.first, in.values.begin() + e.first + e.count));
      medians.push_back(cell.stats.median);
      span[e.column] = {e.first, e.count};
    }
    const CompareCell& first = row.cells[0];
    for (CompareCell& cell : row.cells)
      if (cell.present && first.present && first.stats.median > 0 && cell.stats.median > 0)
        cell.ratio = cell.stats.median / first.stats.median;
    row.median_of_inputs = medians.empty() ? kNaN : summarize(medians).median;
    if (medians.size() >= 2 && first.present) {
      // Each ratio is judged by the U test of its input against the first.
      auto part = [&](size_t c) {
        return std::vector<double>(in.values.begin() + span[c].first,
                                   in.values.begin() + span[c].first + span[c].second);
      };
      std::vector<double> base = part(0);
      for (const CompareBuilder::Entry& e : in.entries) {
        if (e.column == 0) continue;
        CompareCell& cell = row.cells[e.column];
        UTest u = mann_whitney(part(e.column), base);
        cell.p_first = u.p;
        cell.significant_first = significant(u, e.count, base.size(), opt.alpha);
      }
    }
    if (medians.size() >= 2) {
      // Each input against all the others together (with two inputs: A
      // against B), ranked once.
      size_t total = in.values.size();
      RankPool pool = rank_pool(std::move(in.values));
      double limit = row.median_of_inputs * (1 - opt.outlier_pct / 100);
      for (const CompareBuilder::Entry& e : in.entries) {
        CompareCell& cell = row.cells[e.column];
        UTest u = mann_whitney_in_pool(pool, e.first, e.count);
        cell.p = u.p;
        cell.significant = significant(u, e.count, total - e.count, opt.alpha);
        cell.outlier = cols >= 3 && rate_figure(row) && cell.significant && cell.stats.median < limit;
      }
    }
    in = CompareBuilder::Row();  // release its values
  }
  b.rows.clear();

  // Geometric means per program and build, in the order the rows name them.
  struct Sums {
    double log_all = 0, log_sig = 0;
    int n_all = 0, n_sig = 0, outliers = 0;
  };
  std::map<std::pair<std::string, int>, std::vector<Sums>> sums;
  std::vector<std::pair<std::string, int>> order;
  for (const CompareRow& row : t.rows) {
    auto key = std::make_pair(row.program, row.build);
    auto it = sums.find(key);
    if (it == sums.end()) {
      it = sums.emplace(key, std::vector<Sums>(cols)).first;
      order.push_back(key);
    }
    for (size_t c = 0; c < cols; ++c) {
      const CompareCell& cell = row.cells[c];
      Sums& s = it->second[c];
      s.outliers += cell.outlier;
      if (!mean_figure(row) || std::isnan(cell.ratio)) continue;
      double l = std::log(cell.ratio);
      s.log_all += l;
      ++s.n_all;
      if (cols == 2 && cell.significant) {
        s.log_sig += l;
        ++s.n_sig;
      }
    }
  }
  for (auto& key : order)
    for (size_t c = cols == 2 ? 1 : 0; c < cols; ++c) {
      const Sums& s = sums[key][c];
      if (cols == 2 && s.n_all == 0) continue;  // not on both sides
      CompareMean m;
      m.program = key.first;
      m.build = key.second;
      m.column = c;
      m.n_all = s.n_all;
      m.all = s.n_all ? std::exp(s.log_all / s.n_all) : kNaN;
      m.n_significant = s.n_sig;
      m.significant = s.n_sig ? std::exp(s.log_sig / s.n_sig) : kNaN;
      m.outliers = s.outliers;
      t.means.push_back(m);
    }
  t.columns = std::move(b.columns);
  return t;
}

namespace {

std::string fixed(double v, int decimals) {
  if (std::isnan(v)) return "-";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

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

std::string flags_text(const Machine& m) {
  std::string s;
  for (const char* f : {"MMX", "SSE", "SSE2", "SSE3", "3DNow"}) {
    auto it = m.flags.find(f);
    if (it != m.flags.end() && it->second) s += (s.empty() ? "" : " ") + std::string(f);
  }
  return s.empty() ? "none" : s;
}

std::string num_or_dash(int64_t v) { return v < 0 ? "-" : std::to_string(v); }

std::vector<std::pair<std::string, std::string>> machine_fields(const Machine& m) {
  std::vector<std::pair<std::string, std::string>> f;
  if (!m.present) return f;
  f.push_back({"vendor", m.vendor});
  f.push_back({"brand", m.brand});
  f.push_back({"MHz", num_or_dash(m.mhz)});
  f.push_back({"features code", m.features_code});
  f.push_back({"model code", m.model_code});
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

std::string pad(const std::string& s, size_t w) { return s.size() >= w ? s + " " : s + std::string(w - s.size(), ' '); }
std::string rpad(const std::string& s, size_t w) { return s.size() >= w ? " " + s : std::string(w - s.size(), ' ') + s; }

// The columns that name a figure, as a header and per row.
std::string key_head() {
  return "  " + pad("program", 12) + pad("test", 24) + pad("unit", 7) + rpad("threads", 7) + rpad("thread", 7) +
         rpad("size", 11) + rpad("pass", 5);
}

std::string key_cells(const CompareRow& r) {
  const FigureKey& k = r.key;
  return "  " + pad(program_name(r.program, r.build), 12) + pad(std::string(k.test), 24) + pad(std::string(k.unit), 7) +
         rpad(std::to_string(k.threads), 7) + rpad(std::to_string(k.thread), 7) +
         rpad(k.size_bytes < 0 ? "-" : std::to_string(k.size_bytes), 11) + rpad(k.pass ? std::to_string(k.pass) : "-", 5);
}

std::string key_csv(const CompareRow& r) {
  const FigureKey& k = r.key;
  return csv_field(r.program) + "," + (r.build ? std::to_string(r.build) : "") + "," + csv_field(std::string(k.test)) +
         "," + csv_field(std::string(k.unit)) + "," + std::to_string(k.threads) + "," + std::to_string(k.thread) + "," +
         (k.size_bytes < 0 ? "" : std::to_string(k.size_bytes)) + "," + (k.pass ? std::to_string(k.pass) : "");
}

std::string csv_number(double v) { return std::isnan(v) ? "" : number_text(v); }

std::string csv_p(double p) {
  if (std::isnan(p)) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", p);
  return buf;
}

void write_two_text(const CompareTable& t, std::ostream& out) {
  const CompareSource& a = t.columns[0];
  const CompareSource& b = t.columns[1];
  // Names, brand, OS and paths come from outside: no control characters
  // reach the terminal.
  out << "A: " << terminal_text(a.name) << "\nB: " << terminal_text(b.name) << "\n\nMachine\n";
  auto ma = machine_fields(a.machine), mb = machine_fields(b.machine);
  for (auto* side : {&ma, &mb})
    for (auto& f : *side) f.second = terminal_text(f.second);
  size_t rows = std::max(ma.size(), mb.size());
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
      out << "  " << (side == 0 ? "A " : "B ") << pad(program_name(bl.program, bl.build), 12) << terminal_text(bl.file) << ":"
          << bl.line << "  " << (bl.start.empty() ? "-" : bl.start) << "  " << bl.status << "\n";

  size_t both = 0, only[2] = {0, 0};
  for (const CompareRow& r : t.rows) {
    if (r.cells[0].present && r.cells[1].present) ++both;
    else ++only[r.cells[0].present ? 0 : 1];
  }
  out << "\nFigures in both (" << both << "): medians and B/A of the medians; ~ where p > " << fixed(t.alpha, 3)
      << " or a side has fewer than 3 values\n";
  if (both)
    out << key_head() << rpad("A", 11) << rpad("spread", 7) << rpad("B", 11) << rpad("spread", 7) << rpad("B/A", 8)
        << rpad("p", 8) << rpad("n", 8) << "\n";
  for (const CompareRow& r : t.rows) {
    const CompareCell& ca = r.cells[0];
    const CompareCell& cb = r.cells[1];
    if (!ca.present || !cb.present) continue;
    std::string ratio = cb.significant ? fixed(cb.ratio, 3) : "~";
    out << key_cells(r) << rpad(number_text(ca.stats.median), 11) << rpad(percent(ca.stats.spread, ca.stats.n), 7)
        << rpad(number_text(cb.stats.median), 11) << rpad(percent(cb.stats.spread, cb.stats.n), 7)
        << rpad(ratio, 8) << rpad(p_text(cb.p), 8)
        << rpad(std::to_string(ca.stats.n) + "+" + std::to_string(cb.stats.n), 8) << "\n";
  }
  out << "\nGeometric mean of B/A per program and build (whole-measurement rates)\n";
  for (const CompareMean& m : t.means) {
    out << "  " << pad(program_name(m.program, m.build), 12) << fixed(m.all, 3) << " over " << m.n_all
        << " figures; ";
    if (m.n_significant)
      out << fixed(m.significant, 3) << " over the " << m.n_significant << " significant ones\n";
    else
      out << "no significant difference\n";
  }
  if (t.means.empty()) out << "  (no program on both sides)\n";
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
    const CompareCell& cell = r.cells[c];
    if (!cell.present) return std::string("-");
    std::string s = number_text(cell.stats.median);
    if (c > 0) s += " " + fixed(cell.ratio, 3) + (cell.outlier ? "!" : " ");
    else s += cell.outlier ? "!" : " ";
    return s;
  };
  std::vector<size_t> width(cols);
  for (size_t c = 0; c < cols; ++c) width[c] = std::to_string(c + 1).size() + 2;
  for (const CompareRow& r : t.rows)
    for (size_t c = 0; c < cols; ++c) width[c] = std::max(width[c], cell_text(r, c).size() + 2);
  out << "\nMedians per input and their ratio to input 1; ! marks an input below the median of all inputs by more than "
      << fixed(t.outlier_pct, 0) << "% with p <= " << fixed(t.alpha, 3)
      << " against all the others (at least 3 values on each side)\n";
  std::string line = key_head();
  for (size_t c = 0; c < cols; ++c) line += rpad(std::to_string(c + 1) + " ", width[c]);
  out << line << "\n";
  for (const CompareRow& r : t.rows) {
    line = key_cells(r);
    for (size_t c = 0; c < cols; ++c) line += rpad(cell_text(r, c), width[c]);
    out << line << "\n";
  }
  out << "\nGeometric mean of the ratio to input 1 per program and build (whole-measurement rates)\n";
  out << "  " << pad("program", 12) << rpad("input", 6) << rpad("geomean", 9) << rpad("figures", 9) << rpad("marked", 8)
      << "\n";
  for (const CompareMean& m : t.means)
    out << "  " << pad(program_name(m.program, m.build), 12) << rpad(std::to_string(m.column + 1), 6)
        << rpad(fixed(m.all, 3), 9) << rpad(std::to_string(m.n_all), 9) << rpad(std::to_string(m.outliers), 8) << "\n";
  if (t.means.empty()) out << "  (no figures)\n";
}

void write_two_csv(const CompareTable& t, std::ostream& out) {
  out << "row,program,build,test,unit,threads,thread,size_bytes,pass,a,b,ratio,n_a,n_b,spread_a,spread_b,p,significant\r\n";
  auto ma = machine_fields(t.columns[0].machine), mb = machine_fields(t.columns[1].machine);
  size_t rows = std::max(ma.size(), mb.size());
  for (size_t i = 0; i < rows; ++i) {
    const std::string& field = i < ma.size() ? ma[i].first : mb[i].first;
    out << "machine,,," << csv_field(field) << ",,,,,," << csv_field(i < ma.size() ? ma[i].second : "") << ","
        << csv_field(i < mb.size() ? mb[i].second : "") << ",,,,,,,\r\n";
  }
  auto stats_cells = [](const CompareCell& c) {
    return c.present ? number_text(c.stats.median) : std::string();
  };
  auto spread_cell = [](const CompareCell& c) {
    return c.present && c.stats.n >= 2 ? csv_number(c.stats.spread) : std::string();
  };
  for (int kind = 0; kind < 3; ++kind)  // in both, only in A, only in B
    for (const CompareRow& r : t.rows) {
      const CompareCell& a = r.cells[0];
      const CompareCell& b = r.cells[1];
      int k = a.present && b.present ? 0 : a.present ? 1 : 2;
      if (k != kind) continue;
      static const char* const kNames[] = {"figure", "only_a", "only_b"};
      out << kNames[k] << "," << key_csv(r) << "," << stats_cells(a) << "," << stats_cells(b) << ","
          << (k == 0 ? fixed(b.ratio, 3) : "") << "," << (a.present ? std::to_string(a.stats.n) : "") << ","
          << (b.present ? std::to_string(b.stats.n) : "") << "," << spread_cell(a) << "," << spread_cell(b) << ","
          << (k == 0 ? csv_p(b.p) : "") << "," << (k == 0 ? (b.significant ? "true" : "false") : "") << "\r\n";
    }
  for (const CompareMean& m : t.means) {
    std::string head = csv_field(m.program) + "," + (m.build ? std::to_string(m.build) : "");
    out << "geomean," << head << ",,,,,,,,," << (m.n_all ? fixed(m.all, 4) : "") << ",,,,,,\r\n";
    out << "geomean_significant," << head << ",,,,,,,,," << (m.n_significant ? fixed(m.significant, 4) : "")
        << ",,,,,,\r\n";
  }
}

void write_many_csv(const CompareTable& t, std::ostream& out) {
  out << "row,program,build,test,unit,threads,thread,size_bytes,pass,input,name,n,median,min,max,spread,ratio,p,"
         "significant,outlier\r\n";
  for (size_t c = 0; c < t.columns.size(); ++c) {
    const CompareSource& s = t.columns[c];
    std::string col = std::to_string(c + 1);
    out << "input,,,,,,,,," << col << "," << csv_field(s.name) << ",,,,,,,,,\r\n";
    for (auto& [field, value] : machine_fields(s.machine))
      out << "machine,,," << csv_field(field) << ",,,,,," << col << "," << csv_field(value) << ",,,,,,,,,\r\n";
  }
  std::string line;
  for (const CompareRow& r : t.rows) {
    std::string key = key_csv(r);
    for (size_t c = 0; c < r.cells.size(); ++c) {
      const CompareCell& cell = r.cells[c];
      if (!cell.present) continue;
      const Summary& s = cell.stats;
      line = "figure," + key + "," + std::to_string(c + 1) + ",," + std::to_string(s.n) + "," + number_text(s.median) +
             "," + number_text(s.min) + "," + number_text(s.max) + "," + (s.n >= 2 ? csv_number(s.spread) : "") + "," +
             (std::isnan(cell.ratio) ? "" : fixed(cell.ratio, 4)) + "," + csv_p(cell.p) + "," +
             (cell.significant ? "true" : "false") + "," + (cell.outlier ? "true" : "false") + "\r\n";
      out << line;
    }
  }
  for (const CompareMean& m : t.means)
    out << "geomean," << csv_field(m.program) << "," << (m.build ? std::to_string(m.build) : "") << ",,,,,,,"
        << m.column + 1 << ",," << m.n_all << ",,,,," << (m.n_all ? fixed(m.all, 4) : "") << ",,," << m.outliers
        << "\r\n";
}

}  // namespace

void write_compare_text(const CompareTable& t, std::ostream& out) {
  // The verdict in words first; names come from outside.
  out << "Verdict\n";
  for (const std::string& s : verdict_sentences(t)) out << "  " << terminal_text(s) << "\n";
  out << "\n";
  if (t.columns.size() == 2)
    write_two_text(t, out);
  else
    write_many_text(t, out);
}

void write_compare_csv(const CompareTable& t, std::ostream& out) {
  if (t.columns.size() == 2)
    write_two_csv(t, out);
  else
    write_many_csv(t, out);
}

void write_compare(const ParseResult& a, const ParseResult& b, const std::string& a_name, const std::string& b_name,
                   const CompareOptions& opt, std::ostream& out) {
  std::vector<CompareSource> inputs;
  inputs.push_back(compare_source(a, a_name));
  inputs.push_back(compare_source(b, b_name));
  CompareTable t = compare_table(std::move(inputs), opt);
  if (opt.csv)
    write_compare_csv(t, out);
  else
    write_compare_text(t, out);
}

}  // namespace benchlog
