// The HTML report: sections built as text from the parsed blocks, every
// text from a results file escaped, plots inlined from gnuplot's SVG.
#include "benchlog/html.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include <nlohmann/json.hpp>

#include "benchlog/changes.h"
#include "benchlog/chart.h"
#include "benchlog/group.h"
#include "benchlog/names.h"
#include "benchlog/run_json.h"
#include "benchlog/outfile.h"

namespace benchlog {

namespace {

std::string esc(std::string_view s) { return html_escape(s); }

std::string name_of(const Block& b) { return program_label(b.program, b.build); }

std::string size_label(int64_t bytes) {
  if (bytes < 0) return "";
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes >> 20) + " MB";
  if (bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + " B";
}

std::string num_or_dash(int64_t v) { return v < 0 ? "-" : std::to_string(v); }

std::string flags_text(const Machine& m) {
  std::string has, no;
  for (const char* f : {"MMX", "SSE", "SSE2", "SSE3", "3DNow"}) {
    auto it = m.flags.find(f);
    if (it == m.flags.end()) continue;
    std::string& list = it->second ? has : no;
    list += (list.empty() ? "" : " ") + std::string(f);
  }
  std::string s = has.empty() ? "none" : has;
  if (!no.empty()) s += " (no " + no + ")";
  return s;
}

std::string status_span(Status s) {
  std::string status = status_text(s);
  return "<span class=\"st-" + status + "\">" + status + "</span>";
}

void kv_row(std::string& out, const std::string& key, const std::string& value_html) {
  out += "<tr><th scope=\"row\">" + key + "</th><td>" + value_html + "</td></tr>\n";
}

// What each program's figures measure, from the program table.
std::string caption_of(const Block& b) {
  const ProgramInfo* p = program_info(b.program);
  return p ? p->caption
           : "The block's figures. Thread \"all\" is the whole measurement (all its threads together); thread k is "
             "the k-th thread's own figure.";
}

// Numeric cells carry their sort key in data-v only where the text is no
// plain number ("all", "6 KB", empty).
std::string figure_table(const Block& b, const std::string& id) {
  std::string out;
  out.reserve(b.figures.size() * 110 + 512);
  out += "<p class=\"what\">" + esc(caption_of(b)) + "</p>\n<div class=\"scroll\"><table class=\"sortable figs\" id=\"" +
         id + "\">\n<caption>" + esc(name_of(b)) + ": " + std::to_string(b.figures.size()) +
         " figures; a click on a heading sorts by that column</caption>\n";
  out +=
      "<thead><tr><th>test</th><th>threads</th><th>thread</th><th>size</th><th>pass</th><th>value</th>"
      "<th>unit</th></tr></thead>\n<tbody>\n";
  for (const Figure& f : b.figures) {
    out += "<tr><td>" + esc(f.test) + "</td><td>" + std::to_string(f.threads) + "</td>";
    out += f.thread == 0 ? std::string("<td data-v=\"0\">all</td>") : "<td>" + std::to_string(f.thread) + "</td>";
    out += f.size_bytes < 0 ? std::string("<td data-v=\"-1\"></td>")
                            : "<td data-v=\"" + std::to_string(f.size_bytes) + "\">" + size_label(f.size_bytes) + "</td>";
    out += f.pass == 0 ? std::string("<td data-v=\"0\"></td>") : "<td>" + std::to_string(f.pass) + "</td>";
    out += "<td>" + number_text(f.value) + "</td><td>" + esc(f.unit) + "</td></tr>\n";
  }
  out += "</tbody></table></div>\n";
  return out;
}

std::string json_value_text(const nlohmann::json& v) {
  std::string s;
  if (v.is_string()) {
    s = v.get<std::string>();
  } else if (v.is_array()) {
    for (const auto& e : v) s += (s.empty() ? "" : ", ") + (e.is_string() ? e.get<std::string>() : e.dump());
  } else {
    s = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  if (s.size() > 2000) s = s.substr(0, 2000) + "...";
  return s;
}

std::string settings_table(const RunSettings& rs) {
  std::string out = "<div><h3>Run settings</h3>\n";
  // Values nested deeper than a few levels are dropped while parsing, so a
  // hostile file cannot make the tree (and its printing) deep.
  nlohmann::json j = nlohmann::json::parse(
      rs.json_text, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) { return depth <= 8; }, false);
  if (!j.is_object()) {
    return out + "<p class=\"bad\">" + esc(rs.source) + ": not a JSON object; not shown.</p></div>\n";
  }
  out += "<table class=\"kv\"><caption>from <code>" + esc(rs.source) + "</code></caption>\n<tbody>\n";
  static const char* const kKnown[] = {"programs", "repeat", "suite_pin", "commit", "start", "end"};
  std::set<std::string> done;
  for (const char* k : kKnown)
    if (j.contains(k)) {
      kv_row(out, esc(k), esc(json_value_text(j[k])));
      done.insert(k);
    }
  for (auto& [k, v] : j.items())
    if (!done.count(k)) kv_row(out, esc(k), esc(json_value_text(v)));
  return out + "</tbody></table></div>\n";
}

}  // namespace


std::string html_machines(const ParseResult& r, const std::vector<RunSettings>& settings) {
  std::string out = "<section id=\"machines\"><h2>Machines</h2>\n<div class=\"cards\">\n";
  std::vector<std::string> order;
  std::map<std::string, std::pair<const Block*, std::vector<std::string>>> seen;
  // Per machine its system lines in the order seen, each with the first
  // and last start of its blocks: a system update shows as a change.
  std::map<std::string, std::vector<std::tuple<std::string, std::string, std::string>>> systems;
  for (const Block& b : r.blocks) {
    if (!b.machine.present) continue;
    std::string id = machine_id(b).key;
    auto it = seen.find(id);
    if (it == seen.end()) {
      order.push_back(id);
      it = seen.emplace(id, std::make_pair(&b, std::vector<std::string>())).first;
    }
    if (b.start > it->second.first->start) it->second.first = &b;
    auto& sys = systems[id];
    auto s = std::find_if(sys.begin(), sys.end(), [&](const auto& t) { return std::get<0>(t) == b.machine.os; });
    if (s == sys.end()) {
      sys.emplace_back(b.machine.os, b.start, b.start);
    } else if (!b.start.empty()) {
      if (std::get<1>(*s).empty() || b.start < std::get<1>(*s)) std::get<1>(*s) = b.start;
      if (b.start > std::get<2>(*s)) std::get<2>(*s) = b.start;
    }
    std::string name = name_of(b);
    auto& names = it->second.second;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  int k = 0;
  for (const std::string& id : order) {
    const Block& latest = *seen[id].first;
    const Machine& m = latest.machine;
    ++k;
    std::string who = machine_name(m);
    if (!latest.host.empty()) who = latest.host + (who.empty() ? "" : " (" + who + ")");
    out += "<div><h3>Machine " + std::to_string(k) + (who.empty() ? "" : ": " + esc(who)) +
           "</h3>\n<table class=\"kv machine\"><tbody>\n";
    if (!latest.host.empty()) kv_row(out, "host", esc(latest.host));
    kv_row(out, "vendor", esc(m.vendor));
    kv_row(out, "brand", m.brand.empty() ? "<span class=\"muted\">(none)</span>" : "<span class=\"brand\">" + esc(m.brand) + "</span>");
    kv_row(out, "measured MHz", num_or_dash(m.mhz));
    kv_row(out, "features", esc(flags_text(m)));
    if (m.family >= 0)
      kv_row(out, "model", "family " + std::to_string(m.family) + ", model " + std::to_string(m.model) +
                               ", stepping " + std::to_string(m.stepping));
    const auto& sys = systems[id];
    if (sys.size() == 1) {
      kv_row(out, "operating system", esc(m.os));
    } else {
      std::string list;
      for (const auto& [os, from, to] : sys)
        list += (list.empty() ? "" : "<br>") + esc(os) + " <span class=\"muted\">(" +
                esc(from.empty() ? "undated" : from.substr(0, 10) + (to.substr(0, 10) == from.substr(0, 10) ? "" : " to " + to.substr(0, 10))) +
                ")</span>";
      kv_row(out, "operating system", list);
    }
    kv_row(out, "processors",
           num_or_dash(m.processors) + (m.architecture.empty() ? "" : " (" + esc(m.architecture) + ")"));
    kv_row(out, "memory", m.memory_mb < 0 ? "-"
                                          : std::to_string(m.memory_mb) + " MB, " + num_or_dash(m.memory_free_mb) +
                                                " MB free");
    if (m.virtual_mb >= 0)
      kv_row(out, "virtual memory", std::to_string(m.virtual_mb) + " MB, " + num_or_dash(m.virtual_free_mb) + " MB free");
    std::string names;
    for (auto& n : seen[id].second) names += (names.empty() ? "" : ", ") + esc(n);
    kv_row(out, "programs run", names);
    out += "</tbody></table></div>\n";
  }
  if (order.empty()) out += "<p class=\"muted\">No block holds a machine description.</p>\n";
  for (const RunSettings& rs : settings) out += settings_table(rs);
  return out + "</div></section>\n";
}

namespace {

// The block's headline figures as summary shows them; none without figures.
std::string summary_of(const Block& b) { return b.figures.empty() ? "" : headline_line(b); }

}  // namespace

std::string html_headlines(const ParseResult& r) {
  std::string out = "<section id=\"headlines\"><h2>Headline figures</h2>\n";
  auto latest = latest_blocks(r);
  if (latest.empty()) return out + "<p class=\"muted\">No results to summarise.</p></section>\n";
  out += "<div class=\"wide\"><table class=\"headlines\"><caption>Headline figures of the latest block of each "
         "program; where it ran more than once, every other run below it</caption>\n<thead><tr><th>program</th>"
         "<th>figures</th><th class=\"n\">runs</th></tr></thead><tbody>\n";
  GroupAccumulator groups;
  for (const Block& b : r.blocks) group_add(groups, b);
  group_finish(groups);
  for (const Block* l : latest) {
    // The other runs of the same program and build on the same machine.
    std::vector<const Block*> others;
    for (const Block& b : r.blocks)
      if (&b != l && !b.figures.empty() && b.program == l->program && b.build == l->build &&
          (machine_id(b).key == machine_id(*l).key ||
           ((!b.machine.present || !l->machine.present) && b.host == l->host)))
        others.push_back(&b);
    std::string name = name_of(*l);
    out += "<tr><td><a href=\"#p-" + esc(name) + "\">" + esc(name) + "</a></td><td>" + esc(summary_of(*l)) +
           "</td><td class=\"n\">" + std::to_string(others.size() + 1) + "</td></tr>\n";
    // Where the latest block's machine ran it more than once: the headline
    // figures' median and spread over those runs.
    auto g = groups.index.find(std::make_tuple(machine_id(*l).key, l->program, l->build));
    if (g != groups.index.end() && groups.groups[g->second].blocks.size() >= 2) {
      const Group& grp = groups.groups[g->second];
      std::string lines;
      for (const std::string& line : repeat_headlines(grp)) lines += (lines.empty() ? "" : "<br>") + esc(line);
      if (!lines.empty())
        out += "<tr class=\"spread\"><td class=\"muted\">" + std::to_string(grp.blocks.size()) +
               " runs</td><td>" + lines + "</td><td></td></tr>\n";
    }
    for (const Block* o : others)
      out += "<tr class=\"other\"><td class=\"muted\">" + esc(o->start.empty() ? "undated" : o->start.substr(0, 10)) +
             "</td><td class=\"muted\">" + esc(summary_of(*o)) + " <code>" + esc(o->file) + ":" +
             std::to_string(o->line) + "</code></td><td></td></tr>\n";
  }
  return out + "</tbody></table></div></section>\n";
}

std::string html_program(const Block& b, const std::string& svg_text) {
  std::string name = name_of(b);
  std::string out = "<section class=\"program\" id=\"p-" + esc(name) + "\"><h2>" + esc(name) + "</h2>\n";
  out += "<p class=\"muted\">" + esc(b.version) + (b.machine.brand.empty() ? "" : " &middot; " + esc(b.machine.brand)) +
         (b.start.empty() ? "" : " &middot; " + esc(b.start)) + " &middot; " + status_span(b.status) +
         " &middot; <code>" + esc(b.file) + ":" + std::to_string(b.line) + "</code></p>\n";
  if (!b.options.empty()) {
    std::string opts;
    for (auto& [k, v] : b.options) {
      // Values are JSON literals; strings show without their quotes.
      nlohmann::json j = nlohmann::json::parse(v, nullptr, false);
      opts += (opts.empty() ? "" : ", ") + esc(k) + " " + esc(j.is_string() ? j.get<std::string>() : v);
    }
    out += "<p class=\"muted\">options: " + opts + "</p>\n";
  }
  std::string svg = inline_svg(svg_text, "g-" + name);
  if (!svg.empty())
    out += "<figure class=\"plot\">" + svg + "</figure>\n";
  else
    out += "<p class=\"muted\">(no plot drawn for " + esc(name) + ")</p>\n";
  out += "<h3>Figures</h3>\n";
  out += figure_table(b, "t-" + esc(name));
  return out + "</section>\n";
}

std::string html_compare(const HtmlCompare& m) {
  const CompareTable& t = m.table;
  std::string out = "<section id=\"compare\"><h2>Comparison</h2>\n";
  size_t n = t.columns.size();

  bool two = n == 2;
  // Figures as text without printf (the service renders this per request).
  auto fixed = [](double v, const char* format) {
    if (std::isnan(v)) return std::string();
    char buf[48];
    int digits = format[1] == '.' ? format[2] - '0' : 0;
    if (format[3] != 'f' || std::fabs(v) > 1e15) {
      std::snprintf(buf, sizeof buf, format, v);
      return std::string(buf);
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    return std::string(buf, r.ptr);
  };
  out += "<p>A group is " + esc(m.what) + "; repeated runs give each figure its median. "
         "Ratios are a group's median over group 1's: above 1 is faster for rates, slower for ms. ";
  if (two)
    out += "<b>~</b> stands for a ratio that is not significant (Mann-Whitney U test p &gt; " + fixed(t.alpha, "%.3f") +
           ", or fewer than 3 runs on a side); the ratio is in the cell's tooltip.</p>\n";
  else
    out += "<b>!</b> marks a group more than " + fixed(t.outlier_pct, "%.0f") +
           "% below the median of all groups and significantly different from the others (p &lt;= " +
           fixed(t.alpha, "%.3f") + ", at least 3 runs on each side).</p>\n";
  out += "<ol class=\"groups\">\n";
  for (size_t g = 0; g < n; ++g) {
    const CompareSource& s = t.columns[g];
    out += "<li><code>" + esc(s.name) + "</code>" + (g == 0 ? " (baseline)" : "") + ", " +
           std::to_string(s.blocks.size()) + (s.blocks.size() == 1 ? " block" : " blocks") + "</li>\n";
  }
  out += "</ol>\n";
  if (!m.unmatched.empty()) {
    std::string names;
    for (const std::string& u : m.unmatched) names += (names.empty() ? "" : ", ") + ("<code>" + esc(u) + "</code>");
    out += "<p class=\"muted\">Not compared, no figure in common with group 1: " + names + ".</p>\n";
  }
  // Rates are coloured by direction; ms ratios, missing and not
  // significant ones are not.
  auto ratio_cell = [&](double ratio, bool rate, bool shown, const char* mark, const std::string& tip) {
    bool none = std::isnan(ratio);
    std::string o = "<td class=\"";
    o += none || !rate || !shown ? "n" : ratio > 1 ? "n up" : ratio < 1 ? "n down" : "n";
    o += '"';
    // The sort key where the text is no plain number.
    if (!none && (!shown || *mark)) {
      o += " data-v=\"";
      o += fixed(ratio, "%.4f");
      o += '"';
    }
    if (!tip.empty()) {
      o += " title=\"";
      o += tip;  // made of numbers and words only
      o += '"';
    }
    o += '>';
    o += none ? "-" : shown ? fixed(ratio, "%.3f") : "~";
    o += mark;
    o += "</td>";
    return o;
  };
  // Geometric means per program and build first.
  out += "<h3>Geometric means per program</h3>\n<div class=\"wide\"><table class=\"sortable\" id=\"c-programs\">"
         "<caption>of the ratios over every whole-measurement rate both groups have";
  out += two ? "; then over the significant ones" : "; marked: figures with a ! in that group";
  out += "</caption><thead><tr><th>program</th><th class=\"n\">group</th><th class=\"n\">geomean</th>"
         "<th class=\"n\">figures</th>";
  out += two ? "<th class=\"n\">significant</th><th class=\"n\">figures</th>" : "<th class=\"n\">marked</th>";
  out += "</tr></thead><tbody>\n";
  for (const CompareMean& cm : t.means) {
    if (cm.column == 0) continue;
    out += "<tr><td>" + esc(program_label(cm.program, cm.build)) + "</td><td class=\"n\">" +
           std::to_string(cm.column + 1) + " / 1</td>" + ratio_cell(cm.all, true, true, "", "") + "<td class=\"n\">" +
           std::to_string(cm.n_all) + "</td>";
    if (two)
      out += ratio_cell(cm.significant, true, true, "", "") + "<td class=\"n\">" + std::to_string(cm.n_significant) +
             "</td>";
    else
      out += "<td class=\"n\">" + std::to_string(cm.outliers) + "</td>";
    out += "</tr>\n";
  }
  out += "</tbody></table></div>\n";
  // Then every figure two or more groups have, one table per program and
  // build with a column pair for each group that ran it.
  auto present = [](const CompareRow& row) {
    return std::count_if(row.cells.begin(), row.cells.end(), [](const CompareCell& c) { return c.present; });
  };
  std::vector<std::pair<std::string, int>> programs;
  std::map<std::pair<std::string, int>, std::vector<bool>> ran;
  size_t one_sided = 0;
  for (const CompareRow& row : t.rows) {
    if (present(row) < 2) {
      ++one_sided;
      continue;
    }
    auto key = std::make_pair(row.program, row.build);
    if (!ran.count(key)) {
      programs.push_back(key);
      ran[key].assign(n, false);
    }
    for (size_t g = 0; g < n; ++g) ran[key][g] = ran[key][g] || row.cells[g].present;
  }
  if (one_sided)
    out += "<p class=\"muted\">" + std::to_string(one_sided) +
           " figures are in one group only and are not listed here; the program sections show them.</p>\n";
  for (auto& key : programs) {
    const std::vector<bool>& cols = ran[key];
    std::string label = program_label(key.first, key.second);
    out += "<h3>" + esc(label) + "</h3>\n<div class=\"scroll\"><table class=\"sortable\" id=\"c-" + esc(label) +
           "\"><caption>medians, with the spread (highest - lowest) / median where a group ran more than once; "
           "the tooltips give n and the range, and for a ~ its ratio and p"
           "</caption><thead><tr><th>test</th><th>unit</th><th class=\"n\">threads</th><th class=\"n\">thread</th>"
           "<th class=\"n\">size</th><th class=\"n\">pass</th>";
    for (size_t g = 0; g < n; ++g) {
      if (!cols[g]) continue;
      out += "<th class=\"n\">" + std::to_string(g + 1) + "</th>";
      if (g > 0) out += "<th class=\"n\">" + std::to_string(g + 1) + " / 1</th>";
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
      out += k.thread ? "</td><td class=\"n\">" + std::to_string(k.thread) : "</td><td class=\"n\" data-v=\"0\">all";
      out += "</td><td class=\"n\" data-v=\"";
      out += std::to_string(k.size_bytes);
      out += "\">";
      out += size_label(k.size_bytes);
      out += "</td><td class=\"n\" data-v=\"";
      out += std::to_string(k.pass);
      out += "\">";
      if (k.pass) out += std::to_string(k.pass);
      out += "</td>";
      bool rate = rate_figure(row);
      for (size_t g = 0; g < n; ++g) {
        if (!cols[g]) continue;
        const CompareCell& c = row.cells[g];
        if (!c.present) {
          out += "<td class=\"n\"></td>";
          if (g > 0) out += "<td class=\"n\"></td>";
          continue;
        }
        std::string median = number_text(c.stats.median);
        bool spread = c.stats.n >= 2 && !std::isnan(c.stats.spread);
        out += "<td class=\"n\"";
        if (spread || (g == 0 && c.outlier)) {
          out += " data-v=\"";
          out += median;
          out += '"';
        }
        if (c.stats.n >= 2) {
          out += " title=\"n ";
          out += std::to_string(c.stats.n);
          out += ", ";
          out += number_text(c.stats.min);
          out += " to ";
          out += number_text(c.stats.max);
          out += '"';
        }
        out += '>';
        out += median;
        if (spread) {
          out += " <span class=\"muted\">";
          out += fixed(c.stats.spread * 100, "%.1f");
          out += "%</span>";
        }
        if (g == 0 && c.outlier) out += '!';
        out += "</td>";
        if (g == 0) continue;
        // A ratio shown as ~ has its value and p in the tooltip.
        bool shown = !two || c.significant;
        std::string tip;
        if (!shown && !std::isnan(c.ratio)) {
          tip = "ratio " + fixed(c.ratio, "%.3f");
          if (!std::isnan(c.p)) tip += ", p " + fixed(c.p, c.p < 0.001 ? "%.1e" : "%.3f");
        }
        out += ratio_cell(c.ratio, rate, shown, c.outlier ? "!" : "", tip);
      }
      out += "</tr>\n";
    }
    out += "</tbody></table></div>\n";
  }
  return out + "</section>\n";
}

std::string html_problems(const ParseResult& r) {
  std::string out = "<section id=\"problems\"><h2>Problems</h2>\n";
  std::string items;
  for (const Block& b : r.blocks) {
    std::vector<std::string> notes;
    for (const std::string& note : b.notes)
      if (note.rfind("Initial Numeric results were as expected", 0) != 0) notes.push_back(note);
    if (b.status == Status::complete && notes.empty()) continue;
    items += "<li><code>" + esc(b.file) + ":" + std::to_string(b.line) + "</code> " + esc(name_of(b)) + " " +
             status_span(b.status) + (b.figures.empty() ? ", no figures" : ", " + std::to_string(b.figures.size()) + " figures");
    for (const std::string& note : notes) items += "; " + esc(note);
    items += "</li>\n";
  }
  // A damaged file can give thousands of messages: the first 50, then a count.
  const size_t kShown = 50;
  for (size_t i = 0; i < r.errors.size() && i < kShown; ++i)
    items += "<li><code>" + esc(format_diagnostic(r.errors[i])) + "</code></li>\n";
  if (r.errors.size() > kShown)
    items += "<li>and " + std::to_string(r.errors.size() - kShown) + " more messages</li>\n";
  for (const std::string& f : r.failed_files)
    items += "<li><code>" + esc(f) + "</code> could not be read as a results file</li>\n";
  if (items.empty()) return out + "<p>None: every block is complete and every file was read.</p></section>\n";
  return out + "<p>Blocks that were cut, cancelled or failed, data-check messages, and what could not be "
               "read:</p>\n<ul class=\"problems\">\n" + items + "</ul></section>\n";
}

std::string html_document(const std::string& title, const std::string& main_html) {
  // The policy lets nothing load and runs no script but the page's own.
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
         "script-src " + script_policy() + "; base-uri 'none'; form-action 'none'\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n<title>" + esc(title) + "</title>\n<style>" +
         kHtmlStyle + kChartStyle + "</style>\n</head><body><main>\n" + main_html + "</main>" + page_scripts() +
         "</body></html>\n";
}

std::string html_page(const ParseResult& r, const HtmlPage& page) {
  std::string title = page.title;
  if (title.empty()) {
    // The machine most blocks with figures ran on, and how many others.
    std::map<std::string, int> count;
    std::string brand;
    int best = 0;
    for (const Block& b : r.blocks)
      if (b.machine.present && ++count[machine_id(b).key] > best && !b.figures.empty()) {
        best = count[machine_id(b).key];
        brand = b.machine.brand.empty() ? b.machine.vendor : b.machine.brand;
      }
    title = "Benchmark results" + (brand.empty() ? "" : ": " + brand);
    if (count.size() > 1) title += " and " + std::to_string(count.size() - 1) + " other machine" + (count.size() > 2 ? "s" : "");
  }
  auto latest = latest_blocks(r);
  HtmlCompare cmp = compare_model(r);
  bool compare = cmp.groups.size() >= 2;
  std::string changes = html_changes(r);
  std::string out;
  out.reserve(1 << 20);
  out += "<h1>" + esc(title) + "</h1>\n";
  for (const std::string& note : page.notes) out += "<p class=\"bad\">" + esc(note) + "</p>\n";
  out += "<nav><ul><li><a href=\"#machines\">Machines</a></li><li><a href=\"#headlines\">Headline figures</a></li>";
  for (const Block* b : latest) out += "<li><a href=\"#p-" + esc(name_of(*b)) + "\">" + esc(name_of(*b)) + "</a></li>";
  if (!changes.empty()) out += "<li><a href=\"#changes\">Changes</a></li>";
  if (compare) out += "<li><a href=\"#compare\">Comparison</a></li>";
  out += "<li><a href=\"#problems\">Problems</a></li></ul></nav>\n";
  out += html_machines(r, page.settings);
  out += html_headlines(r);
  out += changes;
  for (const Block* b : latest) {
    auto it = page.svgs.find(name_of(*b));
    out += html_program(*b, it == page.svgs.end() ? std::string() : it->second);
  }
  if (compare) out += html_compare(cmp);
  out += html_problems(r);
  out += "<p class=\"muted\">Made by benchlog from " + std::to_string(r.blocks.size()) +
         " blocks; all figures and plots are in this one file.</p>\n";
  return html_document(title, out);
}

bool read_run_settings(const std::string& dir, RunSettings& out) {
  return read_run_json(dir, out.source, out.json_text);
}

std::map<std::string, std::string> read_plots(const std::vector<std::string>& svg_paths) {
  std::map<std::string, std::string> svgs;
  for (const std::string& path : svg_paths) {
    size_t slash = path.rfind('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".svg") != 0) continue;
    std::ifstream f(path, std::ios::binary);
    if (!f) continue;
    std::ostringstream s;
    s << f.rdbuf();
    svgs[name.substr(0, name.size() - 4)] = s.str();
  }
  return svgs;
}

std::map<std::string, std::string> draw_plots(const ParseResult& r, const PlotOptions& opt, std::ostream& err,
                                              bool& ok) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/benchlog-html-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    err << "benchlog: cannot make a scratch folder for the plots: " << std::strerror(errno) << "\n";
    ok = false;
    return {};
  }
  std::string dir = name.data();
  PlotOptions p = opt;
  p.out_dir = dir;
  auto svgs = read_plots(write_plots(r, p, err, ok));
  for (const Block* b : latest_blocks(r))
    for (const char* ext : {".gp", ".dat", ".svg"}) unlink((dir + "/" + name_of(*b) + ext).c_str());
  rmdir(dir.c_str());
  return svgs;
}

bool write_html(const ParseResult& r, const std::vector<std::string>& dirs,
                const std::map<std::string, std::string>& svgs, const std::string& file, std::ostream& err,
                const std::vector<std::string>& notes) {
  HtmlPage page;
  page.notes = notes;
  page.svgs = svgs;
  for (const std::string& d : dirs) {
    RunSettings rs;
    if (read_run_settings(d, rs)) page.settings.push_back(std::move(rs));
  }
  size_t drawn = 0;
  for (const Block* b : latest_blocks(r)) drawn += svgs.count(name_of(*b));
  if (drawn < latest_blocks(r).size()) page.notes.push_back("Some plots could not be drawn; benchlog said why.");
  std::string why, text = html_page(r, page);
  if (!write_file_atomically(file, [&text](std::ostream& o) { o << text; }, why)) {
    err << "benchlog: " << terminal_text(why) << "\n";
    return false;
  }
  return true;
}

}  // namespace benchlog
