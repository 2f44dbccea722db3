// The HTML report: sections built as text from the parsed blocks, every
// text from a results file escaped, plots inlined from gnuplot's SVG.
#include "benchlog/html.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

#include "benchlog/contention.h"
#include "benchlog/changes.h"
#include "benchlog/chart.h"
#include "benchlog/group.h"
#include "benchlog/names.h"
#include "benchlog/run_json.h"
#include "benchlog/outfile.h"
#include "benchlog/report.h"

namespace benchlog {

namespace {

std::string esc(std::string_view s) { return html_escape(s); }

std::string name_of(const Block& b) { return program_label(b.program, b.build); }


// A negative number stands for a value that is not known; zero is a real value and is printed.
std::string num_or_dash(int64_t v) { return v < 0 ? "-" : std::to_string(v); }

// Sorts the known flags into two lists in the fixed order of the loop. A flag the machine
// description does not mention lands in neither: MMX and SSE true with 3DNow false gives "MMX SSE
// (no 3DNow)".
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

}  // namespace

// Cuts base off the front of path only at a folder boundary. With base "/a/b/" the path
// "/a/b/c.txt" becomes "c.txt", while "/a/bc/x" stays whole because the slash is part of what is
// compared. An empty base leaves every path as it is.
std::string shown_path(const std::string& path, const std::string& base) {
  if (base.empty()) return path;
  std::string b = base;
  while (b.size() > 1 && b.back() == '/') b.pop_back();
  if (path == b) return ".";
  if (path.compare(0, b.size() + 1, b + "/") == 0) return path.substr(b.size() + 1);
  return path;
}

namespace {

std::string status_span(Status s) {
  std::string status = status_text(s);
  return "<span class=\"st-" + status + "\">" + status + "</span>";
}

// Key and value go in as markup, unescaped, so callers must pass any text from a results file
// through esc first. This is what lets a value hold spans and line breaks.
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
         " figures<span class=\"hint\">; a click on a heading sorts by that column</span></caption>\n";
  // No size or pass column where no figure has one (Whetstone has neither).
  bool sizes = false, passes = false;
  // Settled over all figures before the first row, because the heading and every row must have the
  // same cells. A figure without a size or pass still gets an empty cell when another figure has
  // one, or its value would slide under the wrong heading.
  for (const Figure& f : b.figures) {
    sizes = sizes || f.size_bytes >= 0;
    passes = passes || f.pass != 0;
  }
  out += std::string("<thead><tr><th>test</th><th>threads</th><th>thread</th>") + (sizes ? "<th>size</th>" : "") +
         (passes ? "<th>pass</th>" : "") + "<th>value</th><th>unit</th></tr></thead>\n<tbody>\n";
  for (const Figure& f : b.figures) {
    // The class marks the rows of single threads, which the style sheet hides in print until the
    // page's checkbox is ticked.
    out += (f.thread ? "<tr class=\"per-thread\"><td>" : "<tr><td>") + esc(f.test) + "</td><td>" +
           std::to_string(f.threads) + "</td>";
    // The key 0 sorts "all" before thread 1; without it the script would treat the word as text
    // and put it after the numbers.
    out += f.thread == 0 ? std::string("<td data-v=\"0\">all</td>") : "<td>" + std::to_string(f.thread) + "</td>";
    if (sizes)
      out += f.size_bytes < 0 ? std::string("<td data-v=\"-1\"></td>")
                              : "<td data-v=\"" + std::to_string(f.size_bytes) + "\">" + size_text(f.size_bytes) + "</td>";
    if (passes) out += f.pass == 0 ? std::string("<td data-v=\"0\"></td>") : "<td>" + std::to_string(f.pass) + "</td>";
    out += "<td>" + number_text(f.value) + "</td><td>" + esc(f.unit) + "</td></tr>\n";
  }
  out += "</tbody></table></div>\n";
  return out;
}


}  // namespace


// Works in two passes: the first groups the blocks by machine key, the second writes one card per
// machine. The maps sort by key, so order keeps the machines as first met, which sets their
// numbers. The maps hold pointers into r.blocks, so r must stay unchanged meanwhile.
std::string html_machines(const ParseResult& r, const std::vector<RunSettings>& settings) {
  std::string out = "<section id=\"machines\"><h2>Machines</h2>\n<div class=\"cards\">\n";
  std::vector<std::string> order;
  std::map<std::string, std::pair<const Block*, std::vector<std::string>>> seen;
  // Per machine its system lines in the order seen, each with the first
  // and last start of its blocks: a system update shows as a change.
  std::map<std::string, std::vector<std::tuple<std::string, std::string, std::string>>> systems;
  for (const Block& b : r.blocks) {
    // Blocks without a machine description are left out here, so they add neither a card nor a
    // name to "programs run".
    if (!b.machine.present) continue;
    std::string id = machine_id(b).key;
    auto it = seen.find(id);
    if (it == seen.end()) {
      order.push_back(id);
      it = seen.emplace(id, std::make_pair(&b, std::vector<std::string>())).first;
    }
    // The 64-bit programs' description where both word sizes ran: the
    // architecture and virtual memory depend on the program's word size.
    const Block* have = it->second.first;
    // Pairs compare word size first and start second: a 64-bit block of 2025 replaces a 32-bit one
    // of 2026, and between two of the same word size the later start wins. On a tie the block met
    // first stays.
    if (std::make_pair(b.build == 64, b.start) > std::make_pair(have->build == 64, have->start)) it->second.first = &b;
    auto& sys = systems[id];
    auto s = std::find_if(sys.begin(), sys.end(), [&](const auto& t) { return std::get<0>(t) == b.machine.os; });
    if (s == sys.end()) {
      sys.emplace_back(b.machine.os, b.start, b.start);
    } else if (!b.start.empty()) {
      // Starts are compared as text, which is date order for year-first dates. An empty first
      // start must be filled explicitly, since it would compare below every date and never give
      // way; the last start needs no such test for the same reason.
      if (std::get<1>(*s).empty() || b.start < std::get<1>(*s)) std::get<1>(*s) = b.start;
      if (b.start > std::get<2>(*s)) std::get<2>(*s) = b.start;
    }
    std::string name = name_of(b);
    auto& names = it->second.second;
    // A linear search keeps the programs in the order they were first met, each name once.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  int k = 0;
  for (const std::string& id : order) {
    const Block& latest = *seen[id].first;
    const Machine& m = latest.machine;
    ++k;
    std::string who = machine_name(m);
    // The host leads and the hardware name follows in brackets; without a host the hardware name
    // stands alone, and with neither the heading is just the machine's number.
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
    // One system line needs no dates. With several, each shows the days it was seen: a first start
    // on 2026-01-03 and a last on 2026-02-10 give "2026-01-03 to 2026-02-10", and a single day is
    // written once.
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
    // What a 32-bit program of the same machine saw differently.
    for (const Block& b : r.blocks) {
      // Compares only when the card describes a 64-bit block, as otherwise the card already shows
      // a 32-bit view. The break below ends the search at the first 32-bit block of this machine,
      // differing or not, so a card gets at most one such row.
      if (b.build != 32 || !b.machine.present || machine_id(b).key != id || seen[id].first->build != 64) continue;
      std::string diff;
      if (b.machine.architecture != m.architecture) diff += "architecture " + esc(b.machine.architecture);
      if (b.machine.virtual_mb != m.virtual_mb && b.machine.virtual_mb >= 0)
        diff += (diff.empty() ? "" : ", ") + ("virtual memory " + std::to_string(b.machine.virtual_mb) + " MB");
      if (!diff.empty()) kv_row(out, "32-bit programs saw", diff);
      break;
    }
    out += "</tbody></table></div>\n";
  }
  if (order.empty()) out += "<p class=\"muted\">No block holds a machine description.</p>\n";
  out += "</div>\n" + html_run_settings(settings);
  return out + "</section>\n";
}

// The "p-" id is the target of the link html_page puts in the navigation, so both must build it
// from name_of in the same way. An empty svg_text means there is no plot for this program.
std::string html_program(const Block& b, const std::string& svg_text, const std::string& base) {
  std::string name = name_of(b);
  std::string out = "<section class=\"program\" id=\"p-" + esc(name) + "\"><h2>" + esc(name) + "</h2>\n";
  out += "<p class=\"muted\">" + esc(b.version) + (b.machine.brand.empty() ? "" : " &middot; " + esc(b.machine.brand)) +
         (b.start.empty() ? "" : " &middot; " + esc(b.start)) + " &middot; " + status_span(b.status) +
         " &middot; <code>" + esc(shown_path(b.file, base)) + ":" + std::to_string(b.line) + "</code></p>\n";
  if (!b.options.empty()) {
    std::string opts;
    for (auto& [k, v] : b.options) {
      // Values are JSON literals; strings show without their quotes.
      nlohmann::json j = nlohmann::json::parse(v, nullptr, false);
      // The parse is told not to throw: a value that is no valid JSON comes back discarded,
      // is_string is then false, and the raw text is shown instead.
      opts += (opts.empty() ? "" : ", ") + esc(k) + " " + esc(j.is_string() ? j.get<std::string>() : v);
    }
    out += "<p class=\"muted\">options: " + opts + "</p>\n";
  }
  std::string svg = inline_svg(svg_text, "g-" + name);
  // On a phone the panels are charts of their own, one a row; the picture
  // is for wider screens and print.
  std::string charts = html_program_charts(b, shown_path(b.file, base));
  // The class has to tell whether charts exist. On a narrow screen the style sheet hides a
  // "has-charts" picture in favour of the charts, while a "wide-plot" one stays and scrolls
  // sideways; marking a picture "has-charts" without any would leave the phone reader with
  // nothing.
  if (!svg.empty())
    out += std::string("<figure class=\"plot") + (charts.empty() ? " wide-plot" : " has-charts") + "\">" + svg +
           "</figure>\n";
  else
    out += "<p class=\"muted\">(no plot drawn for " + esc(name) + ")</p>\n";
  out += charts;
  out += "<h3>Figures</h3>\n";
  out += figure_table(b, "t-" + esc(name));
  return out + "</section>\n";
}

// Collects three kinds of items in one list: blocks that are incomplete or carry notes, parse
// messages, and files that could not be read. The text for a clean report is chosen only when all
// three gave nothing.
std::string html_problems(const ParseResult& r, const std::string& base) {
  std::string out = "<section id=\"problems\"><h2>Problems</h2>\n";
  std::string items;
  for (const Block& b : r.blocks) {
    // The note that the numeric results were as expected reports success, so it is dropped here; a
    // complete block with only that note would otherwise be listed as a problem. The rfind at
    // position 0 tests for a prefix.
    std::vector<std::string> notes;
    for (const std::string& note : b.notes)
      if (note.rfind("Initial Numeric results were as expected", 0) != 0) notes.push_back(note);
    // An incomplete block is listed even without notes, and a complete one only for the notes that
    // are left.
    if (b.status == Status::complete && notes.empty()) continue;
    items += "<li><code>" + esc(shown_path(b.file, base)) + ":" + std::to_string(b.line) + "</code> " + esc(name_of(b)) + " " +
             status_span(b.status) + (b.figures.empty() ? ", no figures" : ", " + std::to_string(b.figures.size()) + " figures");
    for (const std::string& note : notes) items += "; " + esc(note);
    items += "</li>\n";
  }
  // A damaged file can give thousands of messages: the first 50, then a count.
  const size_t kShown = 50;
  // The limit applies to parse messages alone; blocks and unreadable files are listed in full.
  // With 120 messages, 50 are shown and the line after them says "and 70 more messages".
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

// The title is escaped here, but main_html goes in as it is, so its sections must have escaped
// their own text. What script_policy allows must match the scripts page_scripts writes, or the
// browser refuses to run them and sorting, paging and charts stop working.
std::string html_document(const std::string& title, const std::string& main_html) {
  // The policy lets nothing load and runs no script but the page's own.
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
         "script-src " + script_policy() + "; base-uri 'none'; form-action 'none'\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n<title>" + esc(title) + "</title>\n<style>" +
         kChartStyle + kHtmlStyle + "</style>\n</head><body><main>\n" + main_html + "</main>" + page_scripts() +
         "</body></html>\n";
}

// The title of a one-machine report: the machine most blocks with figures
// ran on (its host and hardware) and the dates of its runs, e.g.
// "node1 (AMD EPYC 7B13, 15 processors): suite run of 2026-12-26".
static std::string run_title(const ParseResult& r) {
  std::map<std::string, int> count;
  const Block* top = nullptr;
  int best = 0;
  for (const Block& b : r.blocks) {
    std::string key = machine_id(b).key;
    if (key.empty()) continue;
    // The count must exceed the best so far, so a machine that only draws level does not replace
    // the current one. A block without figures can raise its machine's count but cannot itself
    // become top.
    if (++count[key] > best && !b.figures.empty()) {
      best = count[key];
      top = &b;
    }
  }
  if (!top) return "Benchmark results";
  std::string key = machine_id(*top).key, first, last;
  for (const Block& b : r.blocks) {
    // A start shorter than ten characters holds no full date and would spoil the range.
    if (b.start.size() < 10 || machine_id(b).key != key) continue;
    std::string day = b.start.substr(0, 10);
    if (first.empty() || day < first) first = day;
    if (last.empty() || day > last) last = day;
  }
  std::string title = machine_id(*top).label;
  if (!first.empty()) title += first == last ? ": suite run of " + first : ": runs of " + first + " to " + last;
  // The map holds every machine with a key, the title's own included, hence the minus one: three
  // entries give "and 2 other machines", two give "and 1 other machine".
  if (count.size() > 1) title += " and " + std::to_string(count.size() - 1) + " other machine" + (count.size() > 2 ? "s" : "");
  return title;
}

// Puts the whole page together in memory. The optional parts are decided first, because the
// navigation comes before the sections and must link only to those that will be there.
std::string html_page(const Report& report, const HtmlPage& page) {
  const ParseResult& r = report.page;
  std::string title = page.title.empty() ? run_title(r) : page.title;
  std::vector<const Block*> shown;
  // Indices into r.blocks become pointers into the report's own blocks; the report must outlive
  // them, and it is const here.
  for (size_t i : report.shown) shown.push_back(&r.blocks[i]);
  // A copy, since the column names are shortened below and the report itself cannot be changed.
  HtmlCompare cmp = report.comparison;
  bool compare = cmp.groups.size() >= 2;
  // Built ahead of their place in the page: an empty string means no section and therefore no
  // link.
  std::string changes = html_changes(report.changes);
  std::string quiet = html_contention(report.contention);
  // Paths shown relative to the folder the report was made from.
  std::vector<std::string> labels;
  for (CompareSource& c : cmp.table.columns) {
    c.name = shown_path(c.name, page.base);
    labels.push_back(c.name);
  }
  std::vector<std::string> names = column_names(labels);
  // A title given by the caller wins; otherwise the comparison replaces the one from run_title.
  // Three columns a, b and c give "Comparison of a, b and c"; beyond four names the title gives a
  // count and the first column only.
  if (compare && page.title.empty()) {
    title = "Comparison of ";
    if (names.size() <= 4)
      for (size_t i = 0; i < names.size(); ++i)
        title += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    else
      title += std::to_string(names.size()) + " machines against " + names[0];
  }
  std::string out;
  out.reserve(1 << 20);
  out += "<h1>" + esc(title) + "</h1>\n";
  for (const std::string& note : page.notes) out += "<p class=\"bad\">" + esc(note) + "</p>\n";
  out += "<nav><ul>";
  if (compare) out += "<li><a href=\"#verdict\">Verdict</a></li><li><a href=\"#compare\">Comparison</a></li>";
  out += "<li><a href=\"#headlines\">Headline figures</a></li>";
  if (!report.time_charts.empty()) out += "<li><a href=\"#history\">History</a></li>";
  if (!quiet.empty()) out += "<li><a href=\"#quiet\">How quiet the machine was</a></li>";
  out += "<li><a href=\"#machines\">Machines</a></li>";
  for (const Block* b : shown) out += "<li><a href=\"#p-" + esc(name_of(*b)) + "\">" + esc(name_of(*b)) + "</a></li>";
  if (!changes.empty()) out += "<li><a href=\"#changes\">Changes</a></li>";
  out += "<li><a href=\"#problems\">Problems</a></li></ul></nav>\n";
  // Per-thread rows are left out of print unless asked for.
  bool threads = false;
  // The checkbox is offered only when some shown block has per-thread rows. The script finds it by
  // its id and toggles the class on the body that brings those rows back in print.
  for (const Block* b : shown)
    for (const Figure& f : b->figures) threads = threads || f.thread != 0;
  if (threads)
    out += "<p class=\"print-opt\"><label><input type=\"checkbox\" id=\"print-threads\"> print the per-thread rows "
           "too</label></p>\n";
  if (compare) out += html_verdict(cmp.table, names);
  if (compare) out += html_comparison(cmp, names);
  out += html_headline_table(report);
  out += html_time_charts(report);
  out += html_machines(r, page.settings);
  out += quiet;
  out += changes;
  for (const Block* b : shown) {
    // Plots are keyed by program label. A missing one is passed on as empty text, which
    // html_program turns into its "no plot drawn" line.
    auto it = page.svgs.find(name_of(*b));
    out += html_program(*b, it == page.svgs.end() ? std::string() : it->second, page.base);
  }
  out += html_problems(r, page.base);
  out += "<p class=\"muted\">Made by benchlog from " + std::to_string(r.blocks.size()) +
         " blocks; all figures and plots are in this one file.</p>\n";
  return html_document(title, out);
}

bool read_run_settings(const std::string& dir, RunSettings& out, const char* name) {
  // Making a std::string of name compares the characters; comparing two char pointers would
  // compare addresses.
  if (std::string(name) == "run.json") return read_run_json(dir, out.source, out.json_text);
  return read_folder_file(dir, name, 16 << 20, out.source, out.json_text);
}

// The key is the file name without folder and ending, "/tmp/x/abc.svg" giving "abc", and must
// equal name_of for html_page to find the plot. Other endings, a bare ".svg" and files that do not
// open are skipped without a message. Of two paths with the same file name the later wins.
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
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
  // terminating null.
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
  // The plots are read into memory here, before the scratch files are deleted below.
  auto svgs = read_plots(write_plots(r, p, err, ok));
  // rmdir removes only an empty folder, so the files named after each latest block go first. A
  // file that was never made just makes unlink fail, which does no harm.
  for (const Block* b : latest_blocks(r))
    for (const char* ext : {".gp", ".dat", ".svg"}) unlink((dir + "/" + name_of(*b) + ext).c_str());
  rmdir(dir.c_str());
  return svgs;
}

bool write_html(const Report& report, const std::map<std::string, std::string>& svgs, const std::string& file,
                std::ostream& err) {
  const ParseResult& r = report.plotted;
  const std::vector<std::string>& dirs = report.dirs;
  HtmlPage page;
  page.notes = report.notes;
  page.svgs = svgs;
  for (const std::string& d : dirs)
    for (RunSettings& rs : read_run_history(d)) page.settings.push_back(std::move(rs));
  // One folder: paths are shown relative to it; several: to their common
  // parent.
  if (!dirs.empty()) {
    // The prefix shrinks one character at a time until every folder starts with it, so it can end
    // inside a name: "/r/node1" and "/r/node2" leave "/r/node", and the cut at the last slash
    // makes it "/r". Without a slash it becomes empty and paths are shown whole.
    std::string common = dirs[0];
    for (const std::string& d : dirs)
      while (!common.empty() && d.compare(0, common.size(), common) != 0) common.pop_back();
    if (dirs.size() > 1) common = common.substr(0, common.rfind('/') == std::string::npos ? 0 : common.rfind('/'));
    page.base = common;
  }
  // Has to wait until the base is known, so it cannot be done while the settings are read above.
  for (RunSettings& rs : page.settings) rs.source = shown_path(rs.source, page.base);
  size_t drawn = 0;
  // The map holds a name once at most, so each latest block adds 0 or 1. The note must be added
  // before html_page runs, which prints the notes under the title.
  for (const Block* b : latest_blocks(r)) drawn += svgs.count(name_of(*b));
  if (drawn < latest_blocks(r).size()) page.notes.push_back("Some plots could not be drawn; benchlog said why.");
  std::string why, text = html_page(report, page);
  // The page is complete in memory before the file is touched; a failed write is the only case
  // that returns false here, with the reason on err.
  if (!write_file_atomically(file, [&text](std::ostream& o) { o << text; }, why)) {
    err << "benchlog: " << terminal_text(why) << "\n";
    return false;
  }
  return true;
}

}  // namespace benchlog
