// The comparison as a page section: the verdict, the machines, a bar per
// machine and program of the geometric mean with its spread, the MB/s
// against size curves of every machine overlaid, then every figure with
// machine-named columns.  A ratio is coloured only when it is significant
// against the first machine; from fewer than 3 runs a side it is grey with
// a ~; every ratio cell shows its n and p.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "benchlog/html.h"
#include "benchlog/names.h"
#include "benchlog/report.h"
#include "benchlog/verdict.h"
#include "benchlog/write/append.h"

namespace benchlog {

namespace {

std::string esc(std::string_view s) { return html_escape(s); }

std::string fixed(double v, const char* format) {
  if (std::isnan(v)) return "-";
  char buf[48];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// s escaped; most names need nothing, and are appended as they are.
void put_esc(PieceBuffer& out, std::string_view s) {
  for (char ch : s) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (u < 32 || u > 126 || ch == '&' || ch == '<' || ch == '>' || ch == '"' || ch == '\'') {
      out.text(html_escape(s));
      return;
    }
  }
  out.text(s);
}

// v with digits decimals, "-" when it is not a number.
void append_number(PieceBuffer& out, double v, int digits) {
  if (std::isnan(v)) {
    out.ch('-');
  } else {
    out.room(kFixedChars);
    out.at = fixed_chars(out.at, v, digits);
  }
}

// The same as a string ("%.*f" without printf's cost).
std::string dec(double v, int digits) {
  if (std::isnan(v)) return "-";
  char buf[kFixedChars];
  return std::string(buf, fixed_chars(buf, v, digits));
}

void append_p(PieceBuffer& out, double p) {
  if (std::isnan(p)) out.ch('-');
  else if (p < 0.001) out.text(fixed(p, "%.0e"));
  else append_number(out, p, 3);
}

void append_figure(PieceBuffer& out, double v) {
  out.room(kNumberChars);
  out.at = number_chars(out.at, v);
}

// A string as a JSON value (nlohmann's escaping, bad UTF-8 replaced).
std::string json_text(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A double as nlohmann's dump writes it: null when not finite, else its
// shortest digits (with ".0" when whole), by the library's own conversion.
void append_json_number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  out.append(buf, nlohmann::detail::to_chars(buf, buf + sizeof buf, v));
}


// The test whose curve against size stands for a program in the overlay.
std::string curve_test(const std::string& program) {
  return program == "hopscan" ? "Serial RD" : program == "strider" ? "ReadAll" : "";
}

struct Cols {
  bool size = false, pass = false;
};

}  // namespace

std::vector<std::string> column_names(const std::vector<std::string>& labels) {
  // The last part of each path (before its " (machine)"), where those differ.
  std::vector<std::string> out;
  std::set<std::string> seen;
  bool unique = true;
  for (const std::string& l : labels) {
    std::string path = l.substr(0, std::min(l.find(" ("), l.size()));
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
    unique = unique && seen.insert(last).second;
    out.push_back(last);
  }
  return unique ? out : labels;
}

namespace {

// Appends the cell of ratio c against base to out.
// busy: either side was measured on a busy machine (a mark at the cell's
// edge; its column's heading says why).
void ratio_cell(PieceBuffer& out, const CompareCell& c, const CompareCell& base, bool rate, bool busy = false) {
  // rate: higher is faster; otherwise a time.
  if (!c.present || std::isnan(c.ratio)) {
    out.lit("<td class=\"n\">-</td>");
    return;
  }
  bool thin = c.stats.n < 3 || base.stats.n < 3;
  out.lit("<td class=\"n r");
  if (busy) out.lit(" on-busy");
  if (thin) out.lit(" thin");
  // For times (ms) a ratio below 1 is the faster one.
  else if (c.significant_first && c.ratio != 1) {
    if ((c.ratio > 1) == rate) out.lit(" up");
    else out.lit(" down");
  }
  out.lit("\" data-v=\"");
  append_number(out, c.ratio, 4);
  out.lit("\">");
  append_number(out, c.ratio, 3);
  if (thin) {
    // Too few runs to test: the raw ratio, said to be untested.
    out.lit("<small class=\"np\">");
    out.text(untested_text(base.stats.n, c.stats.n));
    out.lit("</small></td>");
    return;
  }
  if (!c.significant_first) out.lit(" ~");
  if (c.outlier) out.ch('!');
  // The change in percent with its interval beside the ratio, then the
  // runs on each side and p under it (once: a title with the same text
  // only made the page larger).
  out.lit(" <span class=\"chg\">");
  out.text(change_text(c));
  out.lit("</span><small class=\"np\">");
  out.num(base.stats.n);
  out.ch('+');
  out.num(c.stats.n);
  out.lit(" runs, p ");
  append_p(out, c.p_first);
  out.lit("</small></td>");
}

}  // namespace

size_t comparison_room(const CompareTable& t) { return t.rows.size() * t.columns.size() * 160; }

std::string html_verdict(const CompareTable& t, const std::vector<std::string>& names) {
  std::string out = "<section id=\"verdict\" class=\"verdict\"><h2>Verdict</h2>\n";
  for (const std::string& s : verdict_sentences(t, names)) out += "<p>" + esc(s) + "</p>\n";
  for (const std::string& s : t.notes) out += "<p>" + esc(s) + "</p>\n";
  for (const BusySentence& s : busy_sentences(t, names))
    out += "<p><span class=\"busy\" title=\"" + esc(s.why) + "\">busy</span> " + esc(s.text) + "</p>\n";
  out += "<p class=\"muted\">Over every whole-measurement rate both machines have; significant: Mann-Whitney U "
         "test against " + esc(names.empty() ? input_name(t.columns[0]) : names[0]) + ", p &le; " +
         fixed(t.alpha, "%g") + " with at least 3 runs a side. <a href=\"#compare\">The comparison</a> has every "
         "figure.</p>\n";
  return out + "</section>\n";
}

std::string html_comparison(const HtmlCompare& m, const std::vector<std::string>& names, std::string page) {
  const CompareTable& t = m.table;
  size_t n = t.columns.size();
  std::string out = std::move(page);
  out += "<section id=\"compare\"><h2>Comparison</h2>\n";
  if (n < 2) return out + "<p class=\"muted\">Nothing to compare.</p></section>\n";
  const std::string& base = names[0];
  out += "<p class=\"what\">Each column is " + esc(m.what) + "; repeated runs give each figure its median. A ratio "
         "is a machine's median over " + esc(base) + "'s (above 1 is faster for rates, slower for ms). Coloured: "
         "significant (U test against " + esc(base) + ", p &le; " + fixed(t.alpha, "%g") + "); <b>~</b>: not "
         "significant; grey: fewer than 3 runs on a side, which no test can call";
  if (n > 2)
    out += "; <b>!</b>: more than " + fixed(t.outlier_pct, "%.0f") + " % below the median of all machines and "
           "significantly different from the others";
  out += ". Under each ratio: the runs on each side and p.</p>\n";
  // The machines.
  out += "<div class=\"scroll\"><table class=\"fixed\" id=\"c-machines\"><thead><tr><th>machine</th><th>input</th>"
         "<th class=\"n\">blocks</th></tr></thead><tbody>\n";
  for (size_t c = 0; c < n; ++c)
    out += "<tr><td>" + esc(names[c]) + (c == 0 ? " <span class=\"muted\">(baseline)</span>" : "") +
           "</td><td><code>" + esc(t.columns[c].name) + "</code></td><td class=\"n\">" +
           std::to_string(t.columns[c].blocks.size()) + "</td></tr>\n";
  out += "</tbody></table></div>\n";
  if (!m.unmatched.empty()) {
    std::string list;
    for (const std::string& u : m.unmatched) list += (list.empty() ? "" : ", ") + ("<code>" + esc(u) + "</code>");
    out += "<p class=\"muted\">Not compared, no figure in common with " + esc(base) + ": " + list + ".</p>\n";
  }

  // Per program a bar per machine: the geometric mean of its ratios, with
  // the geometric means of its lowest and highest runs over the baseline's
  // median as the spread.
  struct Bar {
    double log_mid = 0, log_lo = 0, log_hi = 0;
    int figures = 0, significant = 0, marked = 0;
  };
  std::vector<std::pair<std::string, int>> programs;
  std::map<std::pair<std::string, int>, std::vector<Bar>> bars;
  for (const CompareRow& row : t.rows) {
    auto key = std::make_pair(row.program, row.build);
    auto it = bars.find(key);
    if (it == bars.end()) {
      it = bars.emplace(key, std::vector<Bar>(n)).first;
      programs.push_back(key);
    }
    const CompareCell& b = row.cells[0];
    for (size_t c = 0; c < n; ++c) {
      const CompareCell& cell = row.cells[c];
      Bar& bar = it->second[c];
      bar.marked += cell.outlier;
      if (!mean_figure(row) || std::isnan(cell.ratio) || b.stats.median <= 0 || cell.stats.min <= 0) continue;
      bar.log_mid += std::log(cell.ratio);
      bar.log_lo += std::log(cell.stats.min / b.stats.median);
      bar.log_hi += std::log(cell.stats.max / b.stats.median);
      ++bar.figures;
      bar.significant += c > 0 && cell.significant_first;
    }
  }
  out += "<h3>Geometric means per program</h3>\n<p class=\"what\">Each bar is a machine's geometric mean of its "
         "ratios over every whole-measurement rate it shares with " + esc(base) + "; the line across it spans the "
         "geometric means of its lowest and highest runs. The dashed line is " + esc(base) + ".</p>\n"
         "<div class=\"bars\">\n";
  double top = 1;
  for (auto& [key, v] : bars)
    for (const Bar& b : v)
      if (b.figures) top = std::max(top, std::exp(b.log_hi / b.figures));
  top = std::ceil(top * 1.05 * 4) / 4;
  for (auto& key : programs) {
    const std::vector<Bar>& v = bars[key];
    bool any = false;
    for (size_t c = 1; c < n; ++c) any = any || v[c].figures > 0;
    if (!any) continue;
    out += "<figure class=\"bar\"><figcaption>" + esc(program_label(key.first, key.second)) + "</figcaption>\n";
    for (size_t c = 0; c < n; ++c) {
      const Bar& b = v[c];
      if (!b.figures) continue;
      double mid = std::exp(b.log_mid / b.figures), lo = std::exp(b.log_lo / b.figures),
             hi = std::exp(b.log_hi / b.figures);
      auto pct = [&](double x) { return dec(std::min(100.0, x / top * 100), 1); };
      // Coloured as the verdict judges: more significant figures than chance.
      std::string cls = c == 0 ? "base" : b.significant <= t.alpha * b.figures ? "ns" : mid >= 1 ? "up" : "down";
      out += "<div class=\"bar-row\"><span class=\"who\">" + esc(names[c]) + "</span><span class=\"track\">"
             "<span class=\"fill " + cls + "\" style=\"width:" + pct(mid) + "%\"></span><span class=\"spread\" "
             "style=\"left:" + pct(lo) + "%;width:" + dec(std::max(0.3, (hi - lo) / top * 100), 1) +
             "%\"></span><span class=\"one\" style=\"left:" + pct(1) + "%\"></span></span><span class=\"val\">" +
             dec(mid, 3) + (c > 0 ? " <small>" + std::to_string(b.significant) + " of " +
                                               std::to_string(b.figures) + " significant" +
                                               (b.marked ? ", " + std::to_string(b.marked) + " !" : "") + "</small>"
                                         : std::string(" <small>baseline</small>")) +
             "</span></div>\n";
    }
    out += "</figure>\n";
  }
  out += "</div>\n";

  // The curves: each machine's median MB/s against size, one chart for
  // one thread and one for the most threads.
  std::string curves;
  for (auto& key : programs) {
    std::string test = curve_test(key.first);
    if (test.empty()) continue;
    std::set<int> threads;
    for (const CompareRow& row : t.rows)
      if (row.program == key.first && row.build == key.second && row.key.test == test && row.key.unit == "MB/s" &&
          row.key.thread == 0 && row.key.size_bytes > 0)
        threads.insert(row.key.threads);
    if (threads.empty()) continue;
    std::set<int> shown = {*threads.begin(), *threads.rbegin()};
    for (int th : shown) {
      std::map<int64_t, std::vector<double>> by_size;
      double lo = 0, hi = 0;
      for (const CompareRow& row : t.rows) {
        if (row.program != key.first || row.build != key.second || row.key.test != test || row.key.unit != "MB/s" ||
            row.key.thread != 0 || row.key.threads != th || row.key.size_bytes <= 0)
          continue;
        std::vector<double>& v = by_size[row.key.size_bytes];
        v.assign(n, std::nan(""));
        for (size_t c = 0; c < n; ++c)
          if (row.cells[c].present && row.cells[c].stats.median > 0) {
            v[c] = row.cells[c].stats.median;
            lo = lo == 0 ? v[c] : std::min(lo, v[c]);
            hi = std::max(hi, v[c]);
          }
      }
      if (by_size.size() < 2) continue;
      std::string title = program_label(key.first, key.second) + " " + test + ", " + std::to_string(th) +
                          (th == 1 ? " thread" : " threads");
      // The chart's JSON as nlohmann's dump writes it (keys in order, its
      // numbers), written directly: it has a number per machine and size.
      std::string chart = "{\"kind\":\"curves\",\"labels\":[\"size\"";
      for (size_t c = 0; c < n; ++c) chart += "," + json_text(names[c]);
      chart += std::string("],\"logx\":true,\"logy\":") + (hi / lo > 20 ? "true" : "false") + ",\"rows\":[";
      bool first_row = true;
      for (auto& [z, v] : by_size) {
        chart += first_row ? "[" : ",[";
        first_row = false;
        append_int(chart, z);
        for (double x : v) {
          chart += ',';
          append_json_number(chart, x);
        }
        chart += ']';
      }
      chart += "],\"sizes\":true,\"title\":" + json_text(title) + ",\"unit\":\"MB/s\",\"xlabel\":\"size\",\"ylabel\":" +
               (hi / lo > 20 ? "\"MB/s (log scale)\"" : "\"MB/s\"") + "}";
      curves += "<figure class=\"chart\"><figcaption>" + esc(title) + "</figcaption><div class=\"chart\" data-chart=\"" +
                esc(chart) + "\"></div></figure>\n";
    }
  }
  if (!curves.empty())
    out += "<h3>MB/s against size</h3>\n<p class=\"what\">Every machine's median on one chart; both axes "
           "logarithmic where the figures span more than a decade. Hover a size for every machine's value.</p>\n"
           "<div class=\"charts\">\n" + curves + "</div>\n";

  // Every figure two or more machines have, one table per program.
  auto present = [](const CompareRow& row) {
    return std::count_if(row.cells.begin(), row.cells.end(), [](const CompareCell& c) { return c.present; });
  };
  size_t one_sided = 0;
  std::map<std::pair<std::string, int>, Cols> cols;
  for (const CompareRow& row : t.rows) {
    if (present(row) < 2) {
      ++one_sided;
      continue;
    }
    Cols& c = cols[{row.program, row.build}];
    c.size = c.size || row.key.size_bytes >= 0;
    c.pass = c.pass || row.key.pass > 0;
  }
  // Room for every table's rows at once (a comparison of many machines is
  // large): growing it table by table would copy the page each time.
  out.reserve(out.size() + comparison_room(t));
  if (one_sided)
    out += "<p class=\"muted\">" + std::to_string(one_sided) +
           " figures are on one machine only and are not listed here; the program sections show them.</p>\n";
  for (auto& key : programs) {
    auto ci = cols.find(key);
    if (ci == cols.end()) continue;
    std::string label = program_label(key.first, key.second);
    // Ratios right after the figure's name (test, threads, size), the
    // rest of its key and the medians after them: on a phone only the
    // ratios are shown (the style sheet hides .med there).
    // Inputs whose blocks of this program were measured on a busy machine:
    // their cells are marked, the reason on hover.
    std::vector<std::string> busy(n);
    for (size_t c = 0; c < n; ++c) {
      int marked = 0, blocks = 0;
      for (const CompareBlock& bl : t.columns[c].blocks) {
        if (bl.program != key.first || bl.build != key.second) continue;
        ++blocks;
        if (bl.busy.empty()) continue;
        if (marked++ == 0) busy[c] = bl.busy;
      }
      if (marked)
        busy[c] = "<span class=\"busy\" title=\"" + esc(names[c] + ": " + std::to_string(marked) + " of " +
                                                        std::to_string(blocks) + " blocks on a busy machine: " +
                                                        busy[c]) +
                  "\">busy</span>";
    }
    out += "<h3 id=\"c-" + esc(label) + "\">" + esc(label) + "</h3>\n<div class=\"scroll\"><table class=\"sortable "
           "paged fixed cmp\" id=\"ct-" + esc(label) + "\"><thead><tr><th>test</th><th class=\"n\">threads</th>";
    if (ci->second.size) out += "<th class=\"n\">size</th>";
    for (size_t c = 1; c < n; ++c) out += "<th class=\"n\">" + esc(names[c]) + " / " + esc(base) + busy[c] + "</th>";
    out += "<th class=\"med\">unit</th><th class=\"n med\">thread</th>";
    if (ci->second.pass) out += "<th class=\"n med\">pass</th>";
    for (size_t c = 0; c < n; ++c) out += "<th class=\"n med\">" + esc(names[c]) + busy[c] + "</th>";
    out += "</tr></thead><tbody>\n";
    PieceBuffer buf(out);
    for (const CompareRow& row : t.rows) {
      if (row.program != key.first || row.build != key.second || present(row) < 2) continue;
      const FigureKey& k = row.key;
      const bool rate = rate_figure(row);
      if (k.thread) buf.lit("<tr class=\"per-thread\"><td>");
      else buf.lit("<tr><td>");
      put_esc(buf, k.test);
      buf.lit("</td><td class=\"n\">");
      buf.num(k.threads);
      buf.lit("</td>");
      if (ci->second.size) {
        buf.lit("<td class=\"n\" data-v=\"");
        buf.num(k.size_bytes);
        buf.lit("\">");
        buf.text(size_text(k.size_bytes));
        buf.lit("</td>");
      }
      for (size_t c = 1; c < n; ++c) {
        if (row.cells[c].present) ratio_cell(buf, row.cells[c], row.cells[0], rate, !busy[c].empty() || !busy[0].empty());
        else buf.lit("<td class=\"n\">-</td>");
      }
      buf.lit("<td class=\"med\">");
      put_esc(buf, k.unit);
      buf.lit("</td>");
      if (k.thread) {
        buf.lit("<td class=\"n med\">");
        buf.num(k.thread);
      } else {
        buf.lit("<td class=\"n med\" data-v=\"0\">all");
      }
      buf.lit("</td>");
      if (ci->second.pass) {
        buf.lit("<td class=\"n med\" data-v=\"");
        buf.num(k.pass);
        buf.lit("\">");
        if (k.pass) buf.num(k.pass);
        buf.lit("</td>");
      }
      for (size_t c = 0; c < n; ++c) {
        const CompareCell& cell = row.cells[c];
        if (!cell.present) {
          buf.lit("<td class=\"n med\"></td>");
          continue;
        }
        char median[kNumberChars];
        std::string_view median_text(median, static_cast<size_t>(number_chars(median, cell.stats.median) - median));
        buf.lit("<td class=\"n med\" data-v=\"");
        buf.text(median_text);
        buf.ch('"');
        if (cell.stats.n >= 2) {
          buf.lit(" title=\"");
          buf.num(cell.stats.n);
          buf.lit(" runs, ");
          append_figure(buf, cell.stats.min);
          buf.lit(" to ");
          append_figure(buf, cell.stats.max);
          buf.ch('"');
        }
        buf.ch('>');
        buf.text(median_text);
        if (cell.stats.n >= 2 && !std::isnan(cell.stats.spread)) {
          buf.lit(" <span class=\"muted\">");
          append_number(buf, cell.stats.spread * 100, 1);
          buf.lit("%</span>");
        }
        if (c == 0 && cell.outlier) buf.ch('!');
        buf.lit("</td>");
      }
      buf.lit("</tr>\n");
    }
    buf.flush();
    out += "</tbody></table></div>\n";
  }
  out += "</section>\n";  // appended: out + "..." would copy the whole page
  return out;
}

}  // namespace benchlog
