// Report sections about the runs themselves: the headline figures as a
// table of numbers, and the settings of every suite run as a table.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "benchlog/contention.h"
#include "benchlog/group.h"
#include "benchlog/html.h"
#include "benchlog/names.h"
#include "benchlog/report.h"

namespace benchlog {

namespace {

// Builds the HTML fragments about runs as strings: the headline table, the run settings table and
// the charts of one block, plus the reader that supplies the settings. The headline table goes
// from each shown block to its group, takes rows from headline_rows and fills them through
// cell_of, or through cell_since where a change was found. The settings table merges JSON objects
// with differing keys into one set of columns. Charts are not drawn here: each is a JSON
// description placed in a data-chart attribute. Names, labels and JSON text pass through
// html_escape before they enter the markup.
std::string esc(std::string_view s) { return html_escape(s); }


// The median over a group's runs of one whole-measurement figure (the best
// pass where there are passes), with its spread and run count.
struct Cell {
  bool present = false;
  double median = 0, spread = 0;
  int n = 0;
};

// The key's pass is not compared, so a measurement with passes can match several series, and the
// one with the highest median wins. Spread and run count come from that same series, never mixed.
// Thread 0 selects the figure of the whole measurement rather than of one thread. Without a match,
// present stays false and the table prints "-".
Cell cell_of(const Group& g, std::string_view test, std::string_view unit, int threads, int64_t size) {
  Cell best;
  for (const Series& s : g.series)
    if (s.key.test == test && s.key.unit == unit && s.key.threads == threads && s.key.thread == 0 &&
        s.key.size_bytes == size && (!best.present || s.stats.median > best.median)) {
      best.present = true;
      best.median = s.stats.median;
      best.spread = s.stats.spread;
      best.n = s.stats.n;
    }
  return best;
}

// The same over the runs since a change (those started at since or later):
// the level the machine has now, not a median across the change.
Cell cell_since(const Group& g, const std::vector<Block>& blocks, std::string_view test, std::string_view unit,
                int threads, int64_t size, const std::string& since) {
  Cell best;
  for (const Series& s : g.series) {
    if (s.key.test != test || s.key.unit != unit || s.key.threads != threads || s.key.thread != 0 ||
        s.key.size_bytes != size)
      continue;
    std::vector<double> v;
    // values and at run in parallel: at[i] is a position in g.blocks, which in turn holds a
    // position in blocks. Start times are compared as text, so both sides need the same format
    // with the largest unit first.
    for (size_t i = 0; i < s.values.size(); ++i)
      if (blocks[g.blocks[s.at[i]]].start >= since) v.push_back(s.values[i]);
    // A series with no run since the change must not compete as a best cell, nor reach summarize
    // with nothing in it.
    if (v.empty()) continue;
    Summary st = summarize(v);
    if (!best.present || st.median > best.median) best = {true, st.median, st.spread, st.n};
  }
  return best;
}

// Gives 0 when the group has no whole-measurement series of the test; callers show a many-thread
// figure only above 1, so 0 and 1 both lead to "-".
int most_threads(const Group& g, std::string_view test) {
  int n = 0;
  for (const Series& s : g.series)
    if (s.key.test == test && s.key.thread == 0) n = std::max(n, s.key.threads);
  return n;
}

// The headline rows of a group: what the summary names per program.
struct Row {
  std::string figure;
  std::string test, unit;
  int64_t size = -1;
};

// Asks headline_figures which of the group's series keys count as headlines for this program. A
// single-headline program is labelled by test alone, others by test and unit, and a size of 0 or
// more is appended; -1 means the figure has no size. An unknown program gives no rows.
std::vector<Row> headline_rows(const Group& g) {
  std::vector<Row> rows;
  const ProgramInfo* p = program_info(g.program);
  if (p == nullptr) return rows;
  std::vector<FigureKey> keys;
  for (const Series& s : g.series) keys.push_back(s.key);
  for (const HeadlineFigure& f : headline_figures(*p, keys)) {
    std::string test(f.test), unit(f.unit);
    std::string label = p->headline == HeadlineKind::single ? test : test + " " + unit;
    if (f.size >= 0) label += ", " + size_text(f.size);
    rows.push_back({label, test, unit, f.size});
  }
  return rows;
}

// The spread is a fraction, so 0.034 prints as "3.4 %". One run has no spread to speak of, and NaN
// would print as a word, so both give an empty cell.
std::string spread_text(const Cell& c) {
  if (c.n < 2 || std::isnan(c.spread)) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %%", c.spread * 100);
  return buf;
}

// Flattens a JSON value to one line by recursion: {"a":0,"b":[0,1]} becomes "a 0; b 0 1". Strings
// lose their quotes and null becomes empty, while an empty object reads "none". The depth of
// recursion follows the depth of the value, which html_run_settings limits while parsing.
std::string value_text(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  if (v.is_array()) {
    std::string s;
    for (const auto& e : v) s += (s.empty() ? "" : " ") + value_text(e);
    return s;
  }
  if (v.is_object()) {
    if (v.empty()) return "none";
    std::string s;
    for (auto& [k, e] : v.items()) s += (s.empty() ? "" : "; ") + k + " " + value_text(e);
    return s;
  }
  // With the replace handler, invalid UTF-8 is substituted; the default handler would throw and
  // lose the whole report.
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string html_headline_table(const Report& r) {
  std::string out = "<section id=\"headlines\"><h2>Headline figures</h2>\n";
  if (r.shown.empty()) return out + "<p class=\"muted\">No results to summarise.</p></section>\n";
  // The group each shown block belongs to.
  std::vector<const Block*> shown;
  std::vector<const Group*> groups;
  for (size_t pos : r.shown) {
    shown.push_back(&r.page.blocks[pos]);
    int g = r.grouping.block_group[pos];
    // A block without a group still gets a null entry, so shown and groups stay parallel and can
    // be walked with one index below.
    groups.push_back(g < 0 ? nullptr : &r.grouping.groups[static_cast<size_t>(g)]);
  }
  // The largest thread count among all headline rows names the shared column. With 64 in the
  // heading, a program that reached only 32 gets "(32 threads)" beside its figure.
  int most = 0;
  for (const Group* g : groups)
    if (g)
      for (const Row& row : headline_rows(*g)) most = std::max(most, most_threads(*g, row.test));
  std::string many = std::to_string(most) + " threads";
  out += "<p class=\"what\">Per program the run plotted below (the most complete one); where it ran more than "
         "once, the median of its runs and their spread (highest - lowest) / median; where its figures moved in a change "
         "(marked), the runs since it.</p>\n"
         "<div class=\"wide\"><table class=\"fixed headlines\">\n<thead><tr><th>program</th><th>figure</th><th class=\"n\">"
         "1 thread</th><th class=\"n\">" + many + "</th><th class=\"n\">" + std::to_string(most) +
         "/1</th><th class=\"n\">runs</th><th class=\"n\">spread</th></tr></thead><tbody>\n";
  for (size_t i = 0; i < shown.size(); ++i) {
    const Group* g = groups[i];
    std::string name = program_label(shown[i]->program, shown[i]->build);
    if (!g) continue;
    // Runs measured on a busy machine: a mark on each of the program's
    // rows, the reason on hover.
    std::string why;
    // Counts the busy runs of the group but keeps only the first reason for the hover text. Two
    // busy runs among five read "busy (2 of 5)"; a group of one run shows no count.
    size_t busy = 0;
    for (size_t pos : g->blocks) {
      std::string w = busy_words(r.page.blocks[pos]);
      if (w.empty()) continue;
      if (busy++ == 0) why = w;
    }
    // A program whose figures moved: its level since the latest change,
    // and the change named on its rows.
    const ChangeEvent* event = nullptr;
    // group_events is indexed like grouping.groups, and groups[i] points into that vector, so the
    // pointer difference is the group's index. A negative machine means no change was found.
    const GroupEvent ge = r.group_events[static_cast<size_t>(groups[i] - r.grouping.groups.data())];
    if (ge.machine >= 0) event = &r.changes[static_cast<size_t>(ge.machine)].events[static_cast<size_t>(ge.event)];
    std::string mark;
    mark +=
        busy == 0 ? std::string()
                  : " <span class=\"busy\" title=\"" + esc(why) + "\">busy" +
                        (g->blocks.size() > 1 ? " (" + std::to_string(busy) + " of " + std::to_string(g->blocks.size()) + ")" : std::string()) +
                        "</span>";
    for (const Row& row : headline_rows(*g)) {
      int n = most_threads(*g, row.test);
      // This program's many-thread column is read at 8 threads whatever most_threads found.
      if (g->program == "addspeed") n = 8;
      Cell one = cell_of(*g, row.test, row.unit, 1, row.size), top = cell_of(*g, row.test, row.unit, n, row.size);
      // Flagged where the change moved figures of its size.
      std::string row_mark = mark;
      // The size range is inclusive. A change with a negative size_min, or a row without a size,
      // cannot be compared by size and is flagged regardless.
      if (event && (event->size_min < 0 || row.size < 0 || (row.size >= event->size_min && row.size <= event->size_max))) {
        char pct[32];
        // A ratio of 0.93 gives -7 and prints as a minus sign and "7 %". The sign is written
        // separately from the absolute value so that a typographic minus can be used.
        const double move = (event->median_ratio - 1) * 100;
        std::snprintf(pct, sizeof pct, "%s%.0f %%", move < 0 ? "\u2212" : "+", std::fabs(move));
        row_mark = " <span class=\"moved\" title=\"" + esc(event_text(*event, "")) + "\">moved " + pct + " on " +
                   esc(event->run.date.substr(0, 10)) + "</span>" + mark;
      }
      // Once the group has a change, all its rows are recomputed from the runs since it, including
      // rows whose size was not flagged above.
      if (event) {
        one = cell_since(*g, r.page.blocks, row.test, row.unit, 1, row.size, event->run.date);
        top = cell_since(*g, r.page.blocks, row.test, row.unit, n, row.size, event->run.date);
      }
      out += "<tr" + std::string(busy ? " class=\"marked\"" : "") + "><td><a href=\"#p-" + esc(name) + "\">" +
             esc(name) + "</a>" + row_mark + "</td><td>" + esc(row.figure) +
             "</td><td class=\"n\">" + (one.present ? number_text(one.median) : "-") + "</td><td class=\"n\">";
      // With n at 1 the top cell is the same figure as the 1-thread cell, so it is shown as "-"
      // rather than repeated.
      out += top.present && n > 1 ? number_text(top.median) + (n != most ? " <small>(" + std::to_string(n) +
                                                                            " threads)</small>"
                                                                          : std::string())
                                  : "-";
      char ratio[32] = "-";
      // The ratio keeps its initial "-" unless both figures exist and the divisor is positive.
      // Medians of 400 with one thread and 1200 with many give "3.00".
      if (one.present && top.present && one.median > 0 && n > 1)
        std::snprintf(ratio, sizeof ratio, "%.2f", top.median / one.median);
      // The spread column describes the many-thread figure when there is one and otherwise the
      // 1-thread figure; the two spreads are not compared.
      Cell& worst = top.present && n > 1 ? top : one;
      // After a change the run count is the larger n of the two cells, since only later runs went
      // into them; without one it is the number of runs in the group.
      out += std::string("</td><td class=\"n\">") + ratio + "</td><td class=\"n\">" +
             std::to_string(event ? static_cast<size_t>(std::max(one.n, top.n)) : g->blocks.size()) +
             "</td><td class=\"n\">" + spread_text(worst) + "</td></tr>\n";
    }
  }
  return out + "</tbody></table></div></section>\n";
}

// Works in two passes, because the columns are known only after every run is parsed. Columns start
// in the fixed order of keys, followed by other keys in the order first met. An entry that is no
// JSON object gets a message instead of a row, and the table is left out if none remains.
std::string html_run_settings(const std::vector<RunSettings>& runs) {
  if (runs.empty()) return "";
  std::string out = "<h3 id=\"settings\">Run settings</h3>\n";
  // Values nested deeper than a few levels are dropped while parsing, so a
  // hostile file cannot make the tree (and its printing) deep.
  std::vector<nlohmann::json> parsed;
  std::vector<std::string> keys = {"start", "end", "host", "programs", "repeat", "options", "suite_pin", "commit",
                                   "status"};
  // known prevents a key from being added to the columns twice; present records which keys
  // occurred, so a fixed column that no run uses is left out.
  std::set<std::string> known(keys.begin(), keys.end()), present;
  for (const RunSettings& rs : runs) {
    // The final false turns off exceptions: malformed text yields a discarded value, which fails
    // the is_object test below and is reported like any other non-object.
    nlohmann::json j = nlohmann::json::parse(
        rs.json_text, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) { return depth <= 8; }, false);
    if (!j.is_object()) {
      out += "<p class=\"bad\">" + esc(rs.source) + ": not a JSON object; not shown.</p>\n";
      continue;
    }
    for (auto& [k, v] : j.items()) {
      present.insert(k);
      if (!known.count(k)) {
        known.insert(k);
        keys.push_back(k);
      }
    }
    parsed.push_back(std::move(j));
  }
  if (parsed.empty()) return out;
  std::string sources;
  // Runs read from one history file share a source, so each source is named once.
  std::set<std::string> seen;
  for (const RunSettings& rs : runs)
    if (seen.insert(rs.source).second) sources += (sources.empty() ? "" : ", ") + ("<code>" + esc(rs.source) + "</code>");
  out += "<p class=\"what\">One row per suite run, from " + sources + ".</p>\n<div class=\"wide\"><table "
         "class=\"fixed settings\"><thead><tr>";
  for (const std::string& k : keys)
    if (present.count(k)) out += "<th>" + esc(k) + "</th>";
  out += "</tr></thead><tbody>\n";
  for (const nlohmann::json& j : parsed) {
    out += "<tr>";
    for (const std::string& k : keys) {
      if (!present.count(k)) continue;
      std::string v = j.contains(k) ? value_text(j[k]) : "";
      if (k == "status" && j[k].is_object() && !j[k].empty()) {
        // Every exit status 0: said once.
        bool all_zero = true;
        // A program's status may be one value or a list of them; wrapping the single value in an
        // array lets one loop handle both.
        for (auto& [prog, st] : j[k].items())
          for (const auto& e : st.is_array() ? st : nlohmann::json::array({st})) all_zero = all_zero && e == 0;
        if (all_zero) v = "every program 0 (completed)";
      }
      // The cut comes before escaping, so it cannot land in the middle of an HTML entity.
      if (v.size() > 2000) v = v.substr(0, 2000) + "...";
      out += "<td>" + esc(v) + "</td>";
    }
    out += "</tr>\n";
  }
  return out + "</tbody></table></div>\n";
}

// Returns an empty string when the program is unknown or its figures are too few to plot, so the
// wrapping div appears only around real charts.
std::string html_program_charts(const Block& b, const std::string& file) {
  using nlohmann::json;
  std::string name = program_label(b.program, b.build), where = file + ":" + std::to_string(b.line);
  std::string out;
  // The title goes into the JSON as well as the caption. The JSON is full of double quotes, which
  // must be escaped for it to sit inside the attribute.
  auto chart = [&](const std::string& title, json chart_json) {
    chart_json["title"] = title;
    out += "<figure class=\"chart\"><figcaption>" + esc(title) + " <small class=\"muted\">block of " + esc(where) +
           "</small></figcaption><div class=\"chart\" data-chart=\"" +
           esc(chart_json.dump(-1, ' ', false, json::error_handler_t::replace)) + "\"></div></figure>\n";
  };
  const ProgramInfo* info = program_info(b.program);
  if (!info) return "";
  if (info->plot == PlotKind::by_threads) {
    std::map<int, double> mwips;
    for (const Figure& f : b.figures)
      if (f.test == info->headline_test && f.thread == 0) mwips[f.threads] = f.value;
    // A curve needs two points, and the ideal line is scaled from the 1-thread figure, so that one
    // must exist. The check also keeps mwips[1] below from inserting an entry while the map is
    // being iterated.
    if (mwips.size() < 2 || !mwips.count(1)) return "";
    json rows = json::array();
    // Each row is thread count, measured value, ideal value: with 1000 at one thread, the row for
    // 4 threads has 4000 as its ideal.
    for (auto& [n, v] : mwips) rows.push_back({n, v, mwips[1] * n});
    chart(name + " MWIPS against threads", {{"kind", "curves"}, {"labels", {"threads", "MWIPS", "ideal (1 thread times threads)"}},
                                            {"rows", rows}, {"xlabel", "threads"}, {"ylabel", "MWIPS"}, {"unit", "MWIPS"}});
  } else if (info->plot == PlotKind::size_panels) {
    // One chart per test on one y axis: logarithmic where the figures span
    // more than a decade.
    std::vector<std::string_view> tests;
    std::set<int> threads;
    std::map<std::tuple<std::string_view, int64_t, int>, double> v;
    double lo = 0, hi = 0;
    for (const Figure& f : b.figures) {
      if (f.unit != "MB/s" || f.thread != 0 || f.size_bytes <= 0) continue;
      if (std::find(tests.begin(), tests.end(), f.test) == tests.end()) tests.push_back(f.test);
      threads.insert(f.threads);
      v[{f.test, f.size_bytes, f.threads}] = f.value;
      if (f.value > 0) {
        // A lo of 0 means no positive figure was seen yet; a plain minimum would stay at 0.
        lo = lo == 0 ? f.value : std::min(lo, f.value);
        hi = std::max(hi, f.value);
      }
    }
    // The switch happens above a factor of 20: 50 to 900 stays linear, 50 to 1100 becomes
    // logarithmic. The range covers all tests, so every panel uses the same kind of axis.
    bool log = lo > 0 && hi / lo > 20;
    json labels = json::array({"size"});
    for (int n : threads) labels.push_back(std::to_string(n) + (n == 1 ? " thread" : " threads"));
    for (std::string_view test : tests) {
      std::set<int64_t> sizes;
      for (auto& [k, x] : v)
        if (std::get<0>(k) == test) sizes.insert(std::get<1>(k));
      if (sizes.size() < 2) continue;
      json rows = json::array();
      for (int64_t z : sizes) {
        json r = json::array({z});
        for (int n : threads) {
          auto it = v.find({test, z, n});
          // Each row needs one entry per label, so a missing combination becomes null and later
          // columns keep their place. On a logarithmic axis values of 0 or less become null too,
          // having no logarithm.
          r.push_back(it == v.end() || (log && it->second <= 0) ? json(nullptr) : json(it->second));
        }
        rows.push_back(r);
      }
      // All panels share this y range so they can be compared by eye. A logarithmic axis cannot
      // start at 0, so it starts a little below the lowest value: 130 gives 100.
      chart(name + " " + std::string(test), {{"kind", "curves"}, {"labels", labels}, {"rows", rows}, {"xlabel", "size"},
                                             {"ylabel", log ? "MB/s (log scale)" : "MB/s"}, {"unit", "MB/s"},
                                             {"sizes", true}, {"logx", true}, {"logy", log},
                                             {"yrange", {log ? lo / 1.3 : 0, hi * 1.1}}});
    }
  }
  return out.empty() ? "" : "<div class=\"charts program-charts\">\n" + out + "</div>\n";
}

// Prefers runs.jsonl, which holds one JSON object per line, and returns one entry per non-blank
// line. If that file cannot be read or has only blank lines, the single settings file is tried; if
// that fails too, the result is empty. Lines are not parsed here.
std::vector<RunSettings> read_run_history(const std::string& dir) {
  std::vector<RunSettings> out;
  RunSettings all;
  if (read_run_settings(dir, all, "runs.jsonl")) {
    size_t p = 0;
    while (p < all.json_text.size()) {
      size_t nl = all.json_text.find('\n', p);
      if (nl == std::string::npos) nl = all.json_text.size();
      std::string line = all.json_text.substr(p, nl - p);
      p = nl + 1;
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      out.push_back({all.source, line});
    }
    if (!out.empty()) return out;
  }
  RunSettings one;
  if (read_run_settings(dir, one)) out.push_back(std::move(one));
  return out;
}

}  // namespace benchlog
