// The service's pages and JSON, built from benchlog's records as the store
// reads them (StoredMachine, StoredBlock: Machine and Block with the
// store's ids).  Every text from
// a results file or a request goes through html_escape (or the JSON
// writer); nothing here touches the database or the network.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>

#include <nlohmann/json.hpp>

#include "benchlog/names.h"
#include "benchlog/benchlog.h"
#include "benchlog/chart.h"
#include "benchlog/group.h"
#include "benchlog/html.h"
#include "benchlog/report.h"
#include "benchlog/stats.h"
#include "benchlog/serve/app/contention.h"
#include "benchlog/serve/app/history_chart.h"
#include "benchlog/serve/app/app.h"
#include "benchlog/serve/app/assets.h"
#include "benchlog/serve/store/machine_fields.h"

namespace benchlog::serve {

using nlohmann::json;

namespace {

// Records handed in by the caller are turned into complete HTML pages and JSON texts. An HTML page
// opens with head, which leaves the main element open, and must end with foot, which closes it.
// Headlines travel as text: headline picks a block's figure, headline_text writes it, and
// choose_index_figure takes such texts apart again to fill the index's figure column, so the
// format must stay the same on both sides. For comparisons, compare_machines reduces each
// machine's blocks to whole measurements and builds one table, which page_compare and json_compare
// then show. The JSON built as nlohmann values ends in dump, which replaces invalid UTF-8 where
// the default would throw.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string machine_title(const StoredMachine& m) {
  return benchlog::machine_label(m.host, machine_brand(m.machine), m.machine.processors);
}

// The report's style sheet and scripts (sorting, paging, charts; served
// from the service's own address, assets.h), and a bar of links.
// Both the same for every page: made once.
std::string head(const std::string& title) {
  // A local static is initialised once even when several threads make their first page together;
  // afterwards it is only read.
  static const std::string style = std::string(kChartStyle) + kHtmlStyle;
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         html_escape(title) + "</title><style>" + style +
         "pre{overflow:auto}.o{color:#b00}</style></head><body><main>\n"
         "<nav><ul><li><a href=\"/\">machines</a></li></ul></nav>\n<h1>" +
         html_escape(title) + "</h1>\n";
}

const std::string& foot() {
  // The script from its own cacheable address, not inlined in every page.
  static const std::string text = "</main><script src=\"" + script_address() + "\"></script></body></html>\n";
  return text;
}

}  // namespace

namespace {

// "Inc32wds, 8 threads, 24 KB"
std::string figure_label(const Figure& f) {
  // This wording is also a key: figure_value finds a figure by comparing the label, so a change
  // here changes which names match. One thread and no size gives "MWIPS, 1 thread"; a negative
  // size means the figure has none, while 0 would be shown.
  std::string label = std::string(f.test) + ", " + std::to_string(f.threads) + (f.threads == 1 ? " thread" : " threads");
  if (f.size_bytes >= 0) label += ", " + size_text(f.size_bytes);
  return label;
}

}  // namespace

// Returns false and leaves out untouched when the block has no suitable figure, so callers must
// test the result before they read it.
bool headline(const Block& b, Headline& out) {
  // The most threads measured; Whetstone's MWIPS there, otherwise the best
  // whole-measurement figure of that thread count.
  int most = 0;
  // Only figures with thread 0 count, as the others belong to single threads of a measurement.
  // With figures at 1, 4 and 8 threads only those at 8 can be the headline, even if one at 4 has a
  // higher value.
  for (const Figure& f : b.figures)
    if (f.thread == 0) most = std::max(most, f.threads);
  const Figure* best = nullptr;
  for (const Figure& f : b.figures) {
    if (f.thread != 0 || f.threads != most) continue;
    // Whetstone is chosen by test name and not by value, so its other tests cannot become the
    // headline; without MWIPS at the highest thread count there is none. For other programs the
    // strict comparison keeps the first of equal values.
    if (b.program == "whetstone") {
      if (f.test == "MWIPS") best = &f;
    } else if (best == nullptr || f.value > best->value) {
      best = &f;
    }
  }
  if (best == nullptr) return false;
  out.label = figure_label(*best);
  out.value = best->value;
  out.unit = best->unit;
  return true;
}

// The name ends at the first space: "whetstone3 MWIPS, 8 threads" gives "whetstone3". Without a
// space find returns npos and the whole string comes back.
std::string figure_program(const std::string& figure) { return figure.substr(0, figure.find(' ')); }

// Looks up a figure by the name headline_text puts before the colon, in any block and not only
// where it is the headline. out is written only on a match.
bool figure_value(const Block& b, const std::string& figure, std::pair<double, std::string>& out) {
  const std::string prefix = b.program + std::to_string(b.build) + " ";
  // The space at the end of the prefix keeps build 1 from matching build 12, and blocks of another
  // program leave before any label is built.
  if (figure.rfind(prefix, 0) != 0) return false;
  // The best of its passes, as the headline takes it.
  bool found = false;
  // The label leaves out the pass, so several figures can match; the highest value is kept. found
  // is tested first because out.first means nothing until the first match.
  for (const Figure& f : b.figures)
    if (f.thread == 0 && prefix + figure_label(f) == figure && (!found || f.value > out.first)) {
      out = {f.value, std::string(f.unit)};
      found = true;
    }
  return found;
}

// Fills marks with the figures on offer, the chosen one and its value per machine. The ids
// returned are machines that ran the chosen figure's program but have no readable headline for
// that figure, so their value has to come from elsewhere.
std::vector<int64_t> choose_index_figure(const std::map<int64_t, std::vector<std::string>>& headlines,
                                         const std::string& asked, IndexMarks& marks) {
  // A headline text is "FIGURE: VALUE UNIT".
  std::map<std::string, size_t> machines;  // per figure, how many machines have it as a headline
  // The last ": " is taken as the separator, so one inside a figure's name stays part of the name.
  // A text without it is not counted.
  for (const auto& [id, texts] : headlines)
    for (const std::string& t : texts)
      if (t.rfind(": ") != std::string::npos) ++machines[t.substr(0, t.rfind(": "))];
  marks.figures.clear();
  for (const auto& [figure, n] : machines) marks.figures.push_back(figure);
  // The map yields names in alphabetical order and the stable sort keeps that order among equal
  // counts, so the list, and with it the default choice, does not vary between calls.
  std::stable_sort(marks.figures.begin(), marks.figures.end(),
                   [&](const std::string& a, const std::string& b) { return machines[a] > machines[b]; });
  // A figure asked for that no machine has as a headline falls back to the most common one; with
  // no headlines at all the choice is empty and nothing is looked up.
  marks.figure = machines.count(asked) ? asked : marks.figures.empty() ? "" : marks.figures.front();
  std::vector<int64_t> rest;
  if (marks.figure.empty()) return rest;
  // With the space added, a program and build match as a whole word: "whetstone1 " does not match
  // a text that starts "whetstone12 ".
  const std::string program = figure_program(marks.figure) + " ";
  for (const auto& [id, texts] : headlines) {
    bool ran = false, found = false;
    for (const std::string& t : texts) {
      // Set before the figure is compared, so a machine whose headline is another figure of the
      // same program still counts as having run it.
      ran |= t.rfind(program, 0) == 0;
      const size_t colon = t.rfind(": ");
      if (colon == std::string::npos || t.compare(0, colon, marks.figure) != 0) continue;
      const char* at = t.c_str() + colon + 2;
      char* end = nullptr;
      // strtod stops where the number ends and the unit is what follows one space: "5120 MFLOPS"
      // gives 5120 and "MFLOPS". The value is therefore as precise as the headline printed it.
      const double v = std::strtod(at, &end);
      // Nothing numeric after the colon: the text is passed over with found still false, so the
      // machine can end up in rest.
      if (end == at) continue;
      marks.values[id] = {v, std::string(*end == ' ' ? end + 1 : end)};
      found = true;
    }
    if (ran && !found) rest.push_back(id);
  }
  return rest;
}

// The name, then ": ", value and unit, as choose_index_figure splits it again. A block without a
// headline gives an empty string.
std::string headline_text(const Block& b) {
  Headline h;
  if (!headline(b, h)) return "";
  return b.program + std::to_string(b.build) + " " + h.label + ": " + number_text(h.value) + " " + h.unit;
}

namespace {

// The id in front tells apart machines whose host and brand are the same.
std::string machine_label(const StoredMachine& m) { return "#" + std::to_string(m.id) + " " + machine_title(m); }

}  // namespace

void describe_source(benchlog::CompareSource& src, const StoredMachine& m) {
  src.name = machine_label(m);
  src.machine = m.machine;
  src.machine.present = true;
  src.machines = 1;
}

benchlog::CompareSource compare_source_of(const StoredMachine& m, const std::vector<StoredBlock>& blocks) {
  // The stored blocks grouped as benchlog compare groups a folder's (all
  // of one machine), then reduced to whole measurements.
  ParseResult r;
  // A block without figures has nothing to compare and is left out before grouping.
  for (const StoredBlock& b : blocks)
    if (!b.block.figures.empty()) r.blocks.push_back(b.block);
  benchlog::CompareSource src = benchlog::compare_source(r, "");
  // Series of single threads are dropped so that the comparison sees only whole measurements. A
  // part that loses all its series stays in place, empty.
  for (auto& part : src.parts)
    part.series.erase(std::remove_if(part.series.begin(), part.series.end(),
                                     [](const Series& s) { return s.key.thread != 0; }),
                      part.series.end());
  // Comes after the grouping because it overwrites the name and machine description that
  // compare_source set.
  describe_source(src, m);
  return src;
}

// blocks[i] must hold the runs of machines[i], so blocks needs at least as many entries. Sources
// are added in the machines' order, which the pages rely on when they pair names with columns. The
// since and until that page_compare and json_compare read are not set here.
MachineCompare compare_machines(const std::vector<StoredMachine>& machines,
                                const std::vector<std::vector<StoredBlock>>& blocks) {
  MachineCompare t;
  t.machines = machines;
  std::vector<benchlog::CompareSource> sources;
  for (size_t i = 0; i < machines.size(); ++i) sources.push_back(compare_source_of(machines[i], blocks[i]));
  t.table = compare_table(std::move(sources), CompareOptions{});
  return t;
}

std::vector<std::string> spans_notes(const StoredMachine& m, const std::vector<std::string>& starts,
                                     const std::vector<StoredEvent>& events) {
  std::vector<std::string> notes;
  // Without runs minmax_element would return the end iterator, which the loop below must not
  // dereference.
  if (starts.empty()) return notes;
  // Dates are compared as text, which follows time only while all are written in the same
  // year-first form.
  const auto [first, last] = std::minmax_element(starts.begin(), starts.end());
  // An event counts when at least one run began before it and one at or after it. With runs from
  // 2026-01-01 to 2026-03-01, an event on 2026-02-01 gives a note; one at the very first start
  // does not, as no run precedes it.
  for (const StoredEvent& e : events)
    if (*first < e.date && e.date <= *last)
      notes.push_back(machine_label(m) + " changed on " + e.date.substr(0, 10) + " (" +
                      program_label(e.program, e.build) + "): comparing runs from before and after; since=" +
                      e.date.substr(0, 16) + " compares those after.");
  return notes;
}

// The status appears only in the title and heading; the response's own status has to be set by the
// caller. text is plain text, so markup in it would show as written.
std::string page_message(int status, const std::string& text) {
  return head("benchlog: " + std::to_string(status)) + "<p>" + html_escape(text) + "</p>\n" + foot();
}

// The form uses POST, which keeps the token out of the address and the browser's history. An empty
// message adds no paragraph.
std::string page_login(const std::string& message) {
  return head("benchlog: log in") + (message.empty() ? "" : "<p>" + html_escape(message) + "</p>\n") +
         "<form method=\"post\" action=\"/login\"><label>token <input type=\"password\" name=\"token\""
         " autocomplete=\"current-password\" size=\"64\"></label> <button>log in</button></form>\n" + foot();
}

std::string page_index(const std::vector<StoredMachine>& machines, const std::string& brand_filter,
                       const std::string& program_filter,
                       const std::map<int64_t, std::vector<std::string>>& headlines, const IndexMarks* marks) {
  // marks may be null; the page then has no figure choice, busy flags or changes, and shows the
  // headline texts.
  std::ostringstream o;
  o << head("benchlog results");
  o << "<form method=\"get\" action=\"/\" class=\"filter\"><label>brand <input name=\"brand\" value=\""
    << html_escape(brand_filter) << "\"></label> <label>program <input name=\"program\" value=\""
    << html_escape(program_filter) << "\"></label>";
  // One figure alone leaves nothing to choose, so the list appears from two upwards.
  if (marks && marks->figures.size() > 1) {
    // The figure compared across the machines.
    o << " <label>figure <select name=\"figure\">";
    for (const std::string& f : marks->figures)
      o << "<option" << (f == marks->figure ? " selected" : "") << ">" << html_escape(f) << "</option>";
    o << "</select></label>";
  }
  o << " <button>show</button></form>\n";
  o << "<p class=\"links\">Data: <a href=\"/api/machines\">machines as JSON</a>. <a href=\"/changes\">Every "
       "machine's changes</a>. A click on a heading sorts.</p>\n";
  // The table sits inside the form, so each ticked box is sent as its own m, as in
  // /compare?m=3&m=8, next to since and until from the foot of the form.
  o << "<form method=\"get\" action=\"/compare\">\n<div class=\"scroll\"><table class=\"sortable paged fixed\" "
       "id=\"machines\">\n<thead><tr><th>machine</th>";
  // The one figure compared comes right after the machine's name.
  const bool one_figure = marks && !marks->figure.empty();
  // This column and the headline column exclude each other, so the table has seven columns either
  // way. The rows below test the same flag and must stay in step with this header.
  if (one_figure) o << "<th class=\"n\">" << html_escape(marks->figure) << "</th>";
  o << "<th>compare</th><th>programs</th><th class=\"n\">blocks</th><th>last run</th><th>latest change</th>";
  if (!one_figure) o << "<th>latest headline figures</th>";
  o << "</tr></thead>\n<tbody>\n";
  for (const StoredMachine& m : machines) {
    o << "<tr id=\"m-" << m.id << "\"><td><a href=\"/machine/" << m.id << "\">" << html_escape(machine_title(m))
      << "</a></td>";
    if (one_figure) {
      // The chosen figure's latest value, sorted as a number.
      auto v = marks->values.find(m.id);
      // A machine without a value gets a dash and the sort key -1, below every value from zero up.
      if (v == marks->values.end()) o << "<td class=\"n\" data-v=\"-1\">—</td>";
      else
        o << "<td class=\"n\" data-v=\"" << number_text(v->second.first) << "\">" << number_text(v->second.first)
          << " " << html_escape(v->second.second) << "</td>";
    }
    o << "<td><input type=\"checkbox\" name=\"m\" value=\"" << m.id << "\" aria-label=\"compare "
      << html_escape(machine_title(m)) << "\"></td><td>" << html_escape(m.programs) << "</td><td class=\"n\">"
      << m.blocks << "</td><td class=\"date\">" << html_escape(m.last_run);
    // The latest run measured on a busy machine, and the newest change.
    auto busy = marks ? marks->busy.find(m.id) : std::map<int64_t, std::string>::const_iterator{};
    // Without marks the iterator is a default one that may be neither compared nor followed, so
    // marks must be tested first. The change lookup below works the same way.
    if (marks && busy != marks->busy.end())
      o << " <span class=\"busy\" title=\"" << html_escape(busy->second) << "\">busy</span>";
    o << "</td><td>";
    auto change = marks ? marks->events.find(m.id) : std::map<int64_t, StoredEvent>::const_iterator{};
    if (marks && change != marks->events.end())
      o << "<a href=\"/machine/" << m.id << "#changes\">" << html_escape(event_summary(change->second)) << "</a>";
    // The row is closed here without a headlines cell, matching the header that left the column
    // out.
    if (one_figure) {
      o << "</td></tr>\n";
      continue;
    }
    o << "</td><td class=\"heads\">";
    auto it = headlines.find(m.id);
    if (it != headlines.end())
      for (const std::string& text : it->second) o << "<span>" << html_escape(text) << "</span> ";
    o << "</td></tr>\n";
  }
  o << "</tbody></table></div>\n<p><button>compare the machines ticked</button> <label>runs since <input name=\"since\" "
       "size=\"16\" placeholder=\"2026-11-26\"></label> <label>until <input name=\"until\" size=\"16\" "
       "placeholder=\"2026-11-26T08:00\"></label></p></form>\n" << foot();
  return o.str();
}

// head and foot are local to this file; these two lend the same frame to pages built elsewhere.
std::string page_head(const std::string& title) { return head(title); }
std::string page_foot() { return foot(); }

// blocks fills the runs table and the latest reports, while the charts use paging.history when it
// is given, so they can cover more runs than the table lists.
std::string page_machine(const StoredMachine& m, const std::vector<StoredBlock>& blocks,
                         const std::vector<StoredEvent>& events, const MachinePaging& paging) {
  std::ostringstream o;
  std::string id = std::to_string(m.id);
  o << head(machine_title(m));
  o << "<p class=\"links\">Permalink: <a href=\"/machine/" << id << "\">/machine/" << id
    << "</a>. Data: <a href=\"/api/machines/" << id << "/blocks\">blocks as JSON</a>, <a href=\"/api/machines/"
    << id << "/blocks?raw=1\">with their text</a>.</p>\n";
  std::string lines;
  for (const std::string& l : m.machine.lines) lines += l + "\n";
  o << "<div class=\"scroll\"><pre>" << html_escape(lines) << "</pre></div>\n";
  // Per program and build a chart of one figure against time.
  std::vector<HistoryChart> history =
      machine_history(paging.history ? *paging.history : blocks, "", paging.marks ? *paging.marks : HistoryMarks{});
  // A program with an event opens on its latest event's largest move.
  for (HistoryChart& h : history) {
    // Only the first matching event may choose the opening figure, which makes it the latest one
    // only if events come newest first. opened is set even when event_figure finds nothing, so an
    // older event does not step in.
    bool opened = false;
    for (const StoredEvent& e : events) {
      if (benchlog::program_label(e.program, e.build) != h.name) continue;
      // Added before the figure is chosen, so the chart marks every matching event, not just the
      // one it opens on.
      h.events.push_back({e.date, event_summary(e)});
      size_t f = 0;
      if (!opened && event_figure(h, e.json, f)) h.first = f;
      opened = true;
    }
  }
  // One point can stand for several blocks, so the ids are counted and not the points.
  size_t plotted = 0, with_figures = 0;
  for (const HistoryChart& h : history)
    for (const HistoryPoint& p : h.points) plotted += p.ids.size();
  for (const StoredBlock& b : blocks) with_figures += !b.block.figures.empty();
  o << "<section id=\"history\"><h2>History</h2>\n<p class=\"what\">One figure per program against the date of the "
       "run: the line joins the medians of each suite run (its repeats, as its upload recorded them; a block of no "
       "recorded run stands alone), the band spans their lowest to highest value; a program with a change opens on "
       "the figure that moved most. Hollow points were measured on a busy machine. Choose the figure above a chart, "
       "drag to zoom (double-click to undo); the address then links to both. Hover a point for its value, date and "
       "block.</p>\n";
  // The test also guards the unsigned subtraction, as a longer history can plot more blocks than
  // this page lists. With 40 blocks with figures and 37 ids plotted, 3 are reported.
  if (plotted < with_figures)
    o << "<p class=\"muted\">" << with_figures - plotted << " blocks without a start date are not plotted.</p>\n";
  for (const HistoryChart& h : history)
    o << "<figure class=\"history\"><figcaption><b>" << html_escape(h.name) << "</b></figcaption>"
      << history_chart_div(h, "h-" + h.name) << "</figure>\n";
  o << "</section>\n" << events_section(events);
  o << "<section id=\"runs\"><h2>Runs</h2>\n<div class=\"scroll\"><table class=\"sortable paged fixed\" "
       "id=\"runs-table\">\n<thead><tr><th>start</th><th>program</th><th>status</th><th class=\"n\">figures</th>"
       "<th>headline</th><th>how quiet</th><th>block</th></tr></thead>\n<tbody>\n";
  for (const StoredBlock& s : blocks) {
    const Block& b = s.block;
    Headline h;
    // h holds nothing useful when this is false, so the headline cell below tests has first.
    bool has = headline(b, h);
    const char* status = status_text(b.status);
    // The row's id is the target of the links in the last column and in the reports further down,
    // so the "b-" form must stay the same in all of them.
    o << "<tr id=\"b-" << s.id << "\"><td class=\"date\">" << html_escape(b.start) << "</td><td>"
      << html_escape(program_label(b.program, b.build)) << "</td><td class=\"st-" << status << "\">" << status
      << (b.status == Status::stopped ? "<br><small>" + html_escape(stop_reason(b)) + "</small>" : "")
      << "</td><td class=\"n\">" << b.figures.size()
      << "</td><td>" << (has ? html_escape(h.label + ": " + number_text(h.value) + " " + h.unit) : "")
      << "</td><td>" << contention_cell(b) << "</td><td data-v=\"" << s.id << "\"><a href=\"#b-" << s.id << "\">#"
      << s.id << "</a></td></tr>\n";
  }
  o << "</tbody></table></div>\n";
  // An empty address means there are no older runs to link to. It is escaped because a query's
  // ampersands must be written as entities in an attribute.
  if (!paging.older.empty())
    o << "<p>The latest " << blocks.size() << " runs shown. <a href=\"" << html_escape(paging.older)
      << "\">Older runs</a>.</p>\n";
  o << "</section>\n";
  // The latest block of each program and build as it was written.
  std::map<std::string, const StoredBlock*> last;
  // A later block replaces an earlier one of the same program and build, so blocks must run from
  // oldest to newest for this to be the latest. The map holds pointers into blocks, which outlives
  // it.
  for (const StoredBlock& b : blocks) last[b.block.program + std::to_string(b.block.build)] = &b;
  o << "<h2>Latest report</h2>\n";
  for (const auto& [name, b] : last)
    o << "<h3>" << html_escape(name + ", " + b->block.start) << " <a href=\"#b-" << b->id << "\">#" << b->id
      << "</a></h3>\n<pre>" << html_escape(b->raw) << "</pre>\n";
  o << foot();
  return o.str();
}

// Taken by value, so that the table can be moved into the renderer at the end without a copy.
std::string page_compare(MachineCompare t) {
  std::vector<std::string> names;
  for (const StoredMachine& m : t.machines) names.push_back(machine_label(m));
  std::string o = head("benchlog comparison");
  std::string ids, fields;
  for (const StoredMachine& m : t.machines) {
    // Machines 3 and 8 give "?m=3&amp;m=8", with the ampersand already escaped for the href. The
    // hidden fields carry the same ids, so choosing a new range keeps the machines.
    ids += (ids.empty() ? "?m=" : "&amp;m=") + std::to_string(m.id);
    fields += "<input type=\"hidden\" name=\"m\" value=\"" + std::to_string(m.id) + "\">";
  }
  // The range is kept in the links (its dates are digits, '-', 'T' and ':').
  if (!t.since.empty()) ids += "&amp;since=" + t.since;
  if (!t.until.empty()) ids += "&amp;until=" + t.until;
  o += "<form method=\"get\" action=\"/compare\" class=\"links\">" + fields +
       "<label>runs since <input name=\"since\" size=\"16\" placeholder=\"2026-11-26\" value=\"" + t.since +
       "\"></label> <label>until <input name=\"until\" size=\"16\" placeholder=\"2026-11-26T08:00\" value=\"" +
       t.until + "\"></label> <button>compare in this range</button></form>\n";
  o += "<p class=\"links\">Permalink: <a href=\"/compare" + ids + "\">this comparison</a>. Data: <a "
       "href=\"/api/compare" + ids + "\">as JSON</a>. Machines: ";
  for (size_t i = 0; i < t.machines.size(); ++i)
    o += (i ? ", " : "") + ("<a href=\"/machine/" + std::to_string(t.machines[i].id) + "\">" + html_escape(names[i]) +
                            "</a>");
  o += ".</p>\n";
  // The report's verdict and comparison over the machines' runs.
  if (t.table.columns.size() >= 2) o += html_verdict(t.table, names);
  HtmlCompare c;
  // The table is moved only after the column count and the verdict have read it; t.table must not
  // be used from here on, while t.machines and names remain whole.
  c.table = std::move(t.table);
  c.what = "the runs of one machine";
  // Room for the comparison with its tables, and the foot.
  o.reserve(o.size() + comparison_room(c.table) + 65536 + foot().size());
  // o is moved in and the grown string comes back, so the room reserved above serves the
  // comparison and the page so far is not copied.
  o = html_comparison(c, names, std::move(o));
  o += foot();
  return o;
}

namespace {

// A machine's object: its fields from the table (a number not known is
// null, as benchlog json writes it), and what the listing adds.
json machine_json(const StoredMachine& m) {
  json o = {{"id", m.id}};
  for (const MachineField& f : kMachineFields) {
    if (!f.in_json) continue;
    const Machine& d = m.machine;
    // Each field points at one member: a text, a small number or a big one. The last branch runs
    // without a test, so a field with neither of the first two must have machine_big set. A stored
    // -1 becomes null, while 0 stays 0.
    if (f.machine_text) o[f.name] = d.*f.machine_text;
    else if (f.machine_small) o[f.name] = d.*f.machine_small < 0 ? json(nullptr) : json(d.*f.machine_small);
    else o[f.name] = d.*f.machine_big < 0 ? json(nullptr) : json(d.*f.machine_big);
  }
  o["last_run"] = m.last_run;
  o["blocks"] = m.blocks;
  o["programs"] = m.programs;
  o["host"] = m.host.empty() ? json(nullptr) : json(m.host);
  return o;
}

// JSON has no NaN. Infinity is not caught here, but nlohmann writes it as null as well when it
// dumps.
json number_or_null(double v) { return std::isnan(v) ? json(nullptr) : json(v); }

}  // namespace

std::string json_hosts(const std::vector<HostRow>& hosts) {
  json a = json::array();
  for (const HostRow& h : hosts) {
    const RunRecord& r = h.latest;
    // Parsing without exceptions gives a discarded value for malformed text, which the next line
    // turns into null so that one bad record does not spoil the list. Valid text goes in as a JSON
    // value, not as a quoted string.
    json run = r.run_json.empty() ? json(nullptr) : json::parse(r.run_json, nullptr, false);
    if (run.is_discarded()) run = nullptr;
    // An empty r.at stands for a host that has not reported: its status and error text become null
    // rather than empty strings, which would look like a report.
    a.push_back({{"host", r.host},
                 {"reported", r.at.empty() ? json(nullptr) : json(r.at)},
                 {"status", r.at.empty() ? json(nullptr) : json(r.status)},
                 {"exit_status", r.exit_status < 0 ? json(nullptr) : json(r.exit_status)},
                 {"run", run},
                 {"stderr_tail", r.at.empty() ? json(nullptr) : json(r.stderr_tail)},
                 {"last_block", h.last_block.empty() ? json(nullptr) : json(h.last_block)}});
  }
  return dump(a);
}

std::string json_machines(const std::vector<StoredMachine>& machines) {
  json a = json::array();
  for (const StoredMachine& m : machines) a.push_back(machine_json(m));
  return dump(a);
}

namespace {

// A stored block as benchlog json writes it: its text read again by the
// same readers (the model's Block, machine description, options and notes
// included), its status and contention record as stored, through
// json_block_object; then the service's own members: id, hash and, when
// asked, the text.  A text the readers no longer read as one block falls
// back on the stored figures.
std::string block_json(const StoredBlock& b, bool with_raw) {
  ParseResult r;
  parse_text(b.block.file, b.raw, r);
  Block read;
  // Zero blocks or several both count as unreadable, and read then stays unused.
  const bool again = r.blocks.size() == 1;
  if (again) {
    read = std::move(r.blocks[0]);
    // Reading the text again yields its own status and contention, so the stored ones are put back
    // to agree with the rest of the service.
    read.status = b.block.status;
    read.contention = b.block.contention;
  }
  std::string o = json_block_object(again ? read : b.block);
  // '{' then the members: the service's first.
  std::string own = "\n   \"id\": " + std::to_string(b.id) + ",\n   \"hash\": " + json_string(b.hash) + ",";
  // Position 1 is just after the opening brace. own ends in a comma, so at least one member of the
  // object must follow it.
  o.insert(1, own);
  if (with_raw) {
    // The last brace closes the object itself, whatever braces its members hold. Stepping back
    // three characters puts raw before the closing line's newline and two-space indent, so this
    // depends on how json_block_object ends its text.
    size_t end = o.rfind('}');
    o.insert(end - 3, ",\n   \"raw\": " + json_string(b.raw));
  }
  return o;
}

}  // namespace

std::string json_blocks(const std::vector<StoredBlock>& blocks, bool with_raw) {
  std::string o = "[";
  // A size above 1 means a block has already been written after the bracket, so only later ones
  // get a comma in front. No blocks give "[]", without a line break.
  for (const StoredBlock& b : blocks) (o += o.size() > 1 ? ",\n  " : "\n  ") += block_json(b, with_raw);
  return o + (blocks.empty() ? "]" : "\n]");
}

// A single block carries its raw text in every case; in the list it depends on with_raw.
std::string json_block(const StoredBlock& block) { return block_json(block, true); }

// Each row holds parallel arrays with one entry per table cell, in the order of the machines
// array, so the same index means the same machine throughout.
std::string json_compare(const MachineCompare& t) {
  json ms = json::array();
  for (const StoredMachine& m : t.machines) ms.push_back(machine_json(m));
  json rows = json::array();
  for (const benchlog::CompareRow& r : t.table.rows) {
    json med = json::array(), runs = json::array(), ratio = json::array(), spread = json::array(),
         p = json::array(), sig = json::array(), outlier = json::array();
    // An absent cell still adds an entry to all seven arrays, null for its median and spread;
    // skipping it would shift later machines to the wrong index.
    for (const benchlog::CompareCell& c : r.cells) {
      med.push_back(c.present ? number_or_null(c.stats.median) : json(nullptr));
      runs.push_back(c.stats.n);
      // One run has no spread, so null is written below two runs rather than a zero that would
      // look like perfect agreement.
      spread.push_back(c.present && c.stats.n >= 2 ? number_or_null(c.stats.spread) : json(nullptr));
      ratio.push_back(number_or_null(c.ratio));
      p.push_back(number_or_null(c.p));
      sig.push_back(c.significant);
      outlier.push_back(c.outlier);
    }
    // The figure's key with benchlog json's nulls: no build, size or pass.
    rows.push_back({{"program", r.program}, {"build", r.build == 0 ? json(nullptr) : json(r.build)},
                    {"test", std::string(r.key.test)}, {"threads", r.key.threads},
                    {"size_bytes", r.key.size_bytes < 0 ? json(nullptr) : json(r.key.size_bytes)},
                    {"pass", r.key.pass == 0 ? json(nullptr) : json(r.key.pass)},
                    {"unit", std::string(r.key.unit)}, {"median", med}, {"runs", runs}, {"spread", spread},
                    {"ratio", ratio}, {"p", p}, {"significant", sig}, {"outlier", outlier}});
  }
  // Here machine is the column's position in the table, not a stored machine's id, so it has to be
  // looked up in the machines array.
  json means = json::array();
  for (const benchlog::CompareMean& m : t.table.means)
    means.push_back({{"program", m.program}, {"build", m.build == 0 ? json(nullptr) : json(m.build)},
                     {"machine", m.column},
                     {"geomean", number_or_null(m.all)}, {"figures", m.n_all},
                     {"geomean_significant", number_or_null(m.significant)}, {"significant", m.n_significant},
                     {"outliers", m.outliers}});
  // An open end of the range is written as null, so a reader can tell it from a date without
  // testing for empty text.
  return dump(json{{"machines", ms}, {"rows", rows}, {"means", means}, {"alpha", t.table.alpha},
                   {"outlier_pct", t.table.outlier_pct}, {"since", t.since.empty() ? json(nullptr) : json(t.since)},
                   {"until", t.until.empty() ? json(nullptr) : json(t.until)}, {"notes", t.table.notes}});
}

}  // namespace benchlog::serve
