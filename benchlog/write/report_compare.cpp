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
#include "benchlog/report.h"
#include "benchlog/verdict.h"

namespace benchlog {

namespace {

std::string esc(std::string_view s) { return html_escape(s); }

std::string fixed(double v, const char* format) {
  if (std::isnan(v)) return "-";
  char buf[48];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// v with digits decimals, "-" when it is not a number.
void append_number(std::string& out, double v, int digits) {
  if (std::isnan(v)) out += '-';
  else append_fixed(out, v, digits);
}

void append_p(std::string& out, double p) {
  if (std::isnan(p)) out += '-';
  else if (p < 0.001) out += fixed(p, "%.0e");
  else append_number(out, p, 3);
}


std::string size_text(int64_t b) {
  if (b < 0) return "";
  if (b >= 1048576 && b % 1048576 == 0) return std::to_string(b / 1048576) + " MB";
  if (b >= 1024 && b % 1024 == 0) return std::to_string(b / 1024) + " KB";
  return std::to_string(b) + " B";
}

std::string program_label(const std::string& program, int build) {
  return program + (build ? std::to_string(build) : "");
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
  // The last part of each path (before a " (brand)"), where those differ.
  std::vector<std::string> out;
  std::set<std::string> seen;
  bool unique = true;
  for (const std::string& l : labels) {
    std::string path = l.substr(0, l.rfind(" (") == std::string::npos ? l.size() : l.rfind(" ("));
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
void ratio_cell(std::string& out, const CompareCell& c, const CompareCell& base, bool rate) {
  // rate: higher is faster; otherwise a time.
  if (!c.present || std::isnan(c.ratio)) {
    out += "<td class=\"n\">-</td>";
    return;
  }
  bool thin = c.stats.n < 3 || base.stats.n < 3;
  out += "<td class=\"n r";
  if (thin) out += " thin";
  // For times (ms) a ratio below 1 is the faster one.
  else if (c.significant_first && c.ratio != 1) out += (c.ratio > 1) == rate ? " up" : " down";
  out += "\" data-v=\"";
  append_number(out, c.ratio, 4);
  out += "\">";
  append_number(out, c.ratio, 3);
  if (!c.significant_first) out += " ~";
  if (c.outlier) out += '!';
  // The runs on each side and p, shown under the ratio (once: a title
  // with the same text only made the page larger).
  out += "<small class=\"np\">";
  out += std::to_string(base.stats.n);
  out += '+';
  out += std::to_string(c.stats.n);
  out += " runs, p ";
  append_p(out, c.p_first);
  out += "</small></td>";
}

}  // namespace

std::string html_verdict(const CompareTable& t, const std::vector<std::string>& names) {
  std::string out = "<section id=\"verdict\" class=\"verdict\"><h2>Verdict</h2>\n";
  for (const std::string& s : verdict_sentences(t, names)) out += "<p>" + esc(s) + "</p>\n";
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
      auto pct = [&](double x) { return fixed(std::min(100.0, x / top * 100), "%.1f"); };
      // Coloured as the verdict judges: more significant figures than chance.
      std::string cls = c == 0 ? "base" : b.significant <= t.alpha * b.figures ? "ns" : mid >= 1 ? "up" : "down";
      out += "<div class=\"bar-row\"><span class=\"who\">" + esc(names[c]) + "</span><span class=\"track\">"
             "<span class=\"fill " + cls + "\" style=\"width:" + pct(mid) + "%\"></span><span class=\"spread\" "
             "style=\"left:" + pct(lo) + "%;width:" + fixed(std::max(0.3, (hi - lo) / top * 100), "%.1f") +
             "%\"></span><span class=\"one\" style=\"left:" + pct(1) + "%\"></span></span><span class=\"val\">" +
             fixed(mid, "%.3f") + (c > 0 ? " <small>" + std::to_string(b.significant) + " of " +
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
      nlohmann::json rows = nlohmann::json::array(), labels = nlohmann::json::array({"size"});
      for (size_t c = 0; c < n; ++c) labels.push_back(names[c]);
      for (auto& [z, v] : by_size) {
        nlohmann::json r = nlohmann::json::array({z});
        for (double x : v) r.push_back(std::isnan(x) ? nlohmann::json(nullptr) : nlohmann::json(x));
        rows.push_back(r);
      }
      std::string title = program_label(key.first, key.second) + " " + test + ", " + std::to_string(th) +
                          (th == 1 ? " thread" : " threads");
      nlohmann::json chart_json = {{"kind", "curves"}, {"title", title}, {"labels", labels}, {"rows", rows},
                             {"xlabel", "size"}, {"ylabel", hi / lo > 20 ? "MB/s (log scale)" : "MB/s"},
                             {"unit", "MB/s"}, {"sizes", true}, {"logx", true}, {"logy", hi / lo > 20}};
      curves += "<figure class=\"chart\"><figcaption>" + esc(title) + "</figcaption><div class=\"chart\" data-chart=\"" +
                esc(chart_json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + "\"></div></figure>\n";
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
  out.reserve(out.size() + t.rows.size() * n * 160);
  if (one_sided)
    out += "<p class=\"muted\">" + std::to_string(one_sided) +
           " figures are on one machine only and are not listed here; the program sections show them.</p>\n";
  for (auto& key : programs) {
    auto ci = cols.find(key);
    if (ci == cols.end()) continue;
    std::string label = program_label(key.first, key.second);
    out += "<h3 id=\"c-" + esc(label) + "\">" + esc(label) + "</h3>\n<div class=\"scroll\"><table class=\"sortable "
           "paged fixed cmp\" id=\"ct-" + esc(label) + "\"><thead><tr><th>test</th><th>unit</th><th class=\"n\">"
           "threads</th><th class=\"n\">thread</th>";
    if (ci->second.size) out += "<th class=\"n\">size</th>";
    if (ci->second.pass) out += "<th class=\"n\">pass</th>";
    for (size_t c = 0; c < n; ++c) {
      out += "<th class=\"n\">" + esc(names[c]) + "</th>";
      if (c > 0) out += "<th class=\"n\">" + esc(names[c]) + " / " + esc(base) + "</th>";
    }
    out += "</tr></thead><tbody>\n";
    for (const CompareRow& row : t.rows) {
      if (row.program != key.first || row.build != key.second || present(row) < 2) continue;
      const FigureKey& k = row.key;
      out += "<tr><td>";
      out += esc(k.test);
      out += "</td><td>";
      out += esc(k.unit);
      out += "</td><td class=\"n\">";
      out += std::to_string(k.threads);
      out += "</td>";
      if (k.thread) out += "<td class=\"n\">" + std::to_string(k.thread);
      else out += "<td class=\"n\" data-v=\"0\">all";
      out += "</td>";
      if (ci->second.size)
        out += "<td class=\"n\" data-v=\"" + std::to_string(k.size_bytes) + "\">" + size_text(k.size_bytes) + "</td>";
      if (ci->second.pass)
        out += "<td class=\"n\" data-v=\"" + std::to_string(k.pass) + "\">" + (k.pass ? std::to_string(k.pass) : "") +
               "</td>";
      for (size_t c = 0; c < n; ++c) {
        const CompareCell& cell = row.cells[c];
        if (!cell.present) {
          out += c > 0 ? "<td class=\"n\"></td><td class=\"n\">-</td>" : "<td class=\"n\"></td>";
          continue;
        }
        std::string median = number_text(cell.stats.median);
        out += "<td class=\"n\" data-v=\"";
        out += median;
        out += '"';
        if (cell.stats.n >= 2) {
          out += " title=\"";
          out += std::to_string(cell.stats.n);
          out += " runs, ";
          out += number_text(cell.stats.min);
          out += " to ";
          out += number_text(cell.stats.max);
          out += '"';
        }
        out += '>';
        out += median;
        if (cell.stats.n >= 2 && !std::isnan(cell.stats.spread)) {
          out += " <span class=\"muted\">";
          append_number(out, cell.stats.spread * 100, 1);
          out += "%</span>";
        }
        if (c == 0 && cell.outlier) out += "!";
        out += "</td>";
        if (c > 0) ratio_cell(out, cell, row.cells[0], rate_figure(row));
      }
      out += "</tr>\n";
    }
    out += "</tbody></table></div>\n";
  }
  out += "</section>\n";  // appended: out + "..." would copy the whole page
  return out;
}

}  // namespace benchlog
