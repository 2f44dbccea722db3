// The service's pages and JSON, built from store records.  Every text from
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

#include "benchlog/benchlog.h"
#include "benchlog/group.h"
#include "benchlog/html.h"
#include "benchlog/stats.h"
#include "benchlog/serve/serve.h"

namespace benchlog::serve {

using nlohmann::json;

namespace {

// Stored text may not be valid UTF-8, on which the library's default is to throw; with replace
// such bytes become the replacement character. -1 writes it all on one line.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string fixed(double v, int digits) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// Uses the largest unit that divides the size exactly, so nothing is rounded: 3145728 is "3 MB",
// 2048 is "2 KB", but 1536 stays "1536 B". A negative size means none and gives "".
std::string size_text(int64_t b) {
  if (b < 0) return "";
  if (b >= 1048576 && b % 1048576 == 0) return std::to_string(b / 1048576) + " MB";
  if (b >= 1024 && b % 1024 == 0) return std::to_string(b / 1024) + " KB";
  return std::to_string(b) + " B";
}

// Falls back from the brand to vendor and model code, then to the id, so a title is never empty.
// It is plain text; callers escape it.
std::string machine_title(const MachineRow& m) {
  if (!m.brand.empty()) return m.brand;
  if (!m.vendor.empty()) return m.vendor + " " + m.model_code;
  return "machine " + std::to_string(m.id);
}

// The report's style sheet (the pages run no script: the content policy
// allows none), and a bar of links.
std::string head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         html_escape(title) + "</title><style>" + std::string(kHtmlStyle) +
         "pre{overflow:auto}.o{color:#b00}</style></head><body><main>\n"
         "<p><a href=\"/\">machines</a></p>\n<h1>" +
         html_escape(title) + "</h1>\n";
}

// Closes the elements head() leaves open, so a page that starts with head() has to end with this.
const char kFoot[] = "</main></body></html>\n";

}  // namespace

bool headline(const BlockRow& b, Headline& out) {
  // The most threads measured; Whetstone's MWIPS there, otherwise the best
  // whole-measurement figure of that thread count.
  int most = 0;
  for (const FigureRow& f : b.figures)
    if (f.thread == 0) most = std::max(most, f.threads);
  const FigureRow* best = nullptr;
  for (const FigureRow& f : b.figures) {
    // Thread 0 marks a figure of the whole measurement; figures of single threads are not
    // compared.
    if (f.thread != 0 || f.threads != most) continue;
    if (b.program == "whetstone") {
      if (f.test == "MWIPS") best = &f;
    } else if (best == nullptr || f.value > best->value) {
      best = &f;
    }
  }
  // Also reached by a whetstone block without MWIPS at its highest thread count: no other figure
  // takes its place. out is left as it was.
  if (best == nullptr) return false;
  // Gives a label such as "MWIPS, 4 threads"; a figure with a size has it added, as in ", 64 KB".
  out.label = best->test + ", " + std::to_string(most) + (most == 1 ? " thread" : " threads");
  if (best->size_bytes >= 0) out.label += ", " + size_text(best->size_bytes);
  out.value = best->value;
  out.unit = best->unit;
  return true;
}

namespace {

// Stored figure names kept for the life of the process: the compare table
// names its figures by views into them (as the readers' tables do).
std::string_view interned(const std::string& s) {
  // The set is shared by the whole process, so the lock covers both lookup and insertion. Elements
  // of a std::set do not move when others are added, and none is removed here, which is why a view
  // stays valid after the lock is released.
  static std::mutex mu;
  static std::set<std::string, std::less<>> names;
  std::lock_guard<std::mutex> lock(mu);
  auto it = names.find(s);
  if (it == names.end()) it = names.insert(s).first;
  return *it;
}

// The id in front tells apart two machines of the same brand.
std::string machine_label(const MachineRow& m) { return "#" + std::to_string(m.id) + " " + machine_title(m); }

}  // namespace

void describe_source(benchlog::CompareSource& src, const MachineRow& m) {
  src.name = machine_label(m);
  Machine& d = src.machine;
  d.present = true;
  d.vendor = m.vendor;
  d.brand = m.brand;
  d.features_code = m.features_code;
  d.model_code = m.model_code;
  d.family = m.family;
  d.model = m.model;
  d.stepping = m.stepping;
  d.mhz = m.mhz;
  d.architecture = m.architecture;
  d.processors = m.processors;
  d.os = m.os;
  d.memory_mb = m.memory_mb;
  src.machines = 1;
}

// Turns one machine's runs into a source for the comparison: a part for each program and build, in
// it a series for each figure, and in a series one value from each block that has the figure. The
// statistics come last.
benchlog::CompareSource compare_source_of(const MachineRow& m, const std::vector<BlockRow>& blocks) {
  benchlog::CompareSource src;
  describe_source(src, m);
  // Per program and build the series of every figure over the runs; a
  // figure a block holds twice counts once.
  std::map<std::pair<std::string, int>, size_t> part_of;
  // Runs parallel to src.parts, as does last: an entry is added to all three together, and p
  // indexes them all.
  std::vector<std::map<FigureKey, size_t>> index;
  std::vector<std::vector<size_t>> last;  // per part and series: 1 + the last block that gave a value
  for (size_t bi = 0; bi < blocks.size(); ++bi) {
    const BlockRow& b = blocks[bi];
    // A block without figures leaves no trace in the source, not even in its list of blocks.
    if (b.figures.empty()) continue;
    src.blocks.push_back({b.file_kind, 0, b.program, b.build, b.start, b.status});
    // The size of parts is the place a new part will get. If the program and build are known
    // already, emplace changes nothing and hands back the old place.
    auto [it, fresh] = part_of.emplace(std::make_pair(b.program, b.build), src.parts.size());
    if (fresh) {
      src.parts.push_back({b.program, b.build, {}});
      index.emplace_back();
      last.emplace_back();
    }
    size_t p = it->second;
    // Taken after the push_back above, which may move the parts; while the figures are read no
    // part is added, so the reference holds.
    auto& series = src.parts[p].series;
    for (const FigureRow& f : b.figures) {
      if (f.thread != 0) continue;  // whole measurements only
      // The key holds views, and the table is kept longer than the blocks may be, so they point at
      // interned copies and not into f.
      FigureKey k{interned(f.test), interned(f.unit), f.threads, f.thread, f.size_bytes, f.pass};
      auto [s, added] = index[p].emplace(k, series.size());
      if (added) {
        series.push_back({k, {}, {}});
        last[p].push_back(0);
      }
      // The +1 keeps 0 free for "no block yet". If the first block holds a figure twice, the first
      // sets last to 1 and is added; the second finds 1 and is skipped. So the first value counts.
      if (last[p][s->second] == bi + 1) continue;
      last[p][s->second] = bi + 1;
      series[s->second].values.push_back(f.value);
    }
  }
  // Done once all blocks are read, because the statistics need the complete list of values.
  for (auto& part : src.parts)
    for (Series& s : part.series) s.stats = summarize(s.values);
  return src;
}

// blocks[i] holds the runs of machines[i], so blocks needs at least as many entries as machines.
// The sources keep the order of the machines.
MachineCompare compare_machines(const std::vector<MachineRow>& machines,
                                const std::vector<std::vector<BlockRow>>& blocks) {
  MachineCompare t;
  t.machines = machines;
  std::vector<benchlog::CompareSource> sources;
  for (size_t i = 0; i < machines.size(); ++i) sources.push_back(compare_source_of(machines[i], blocks[i]));
  t.table = compare_table(std::move(sources), CompareOptions{});
  return t;
}

std::string page_message(int status, const std::string& text) {
  return head("benchlog: " + std::to_string(status)) + "<p>" + html_escape(text) + "</p>\n" + kFoot;
}

std::string page_index(const std::vector<MachineRow>& machines, const std::string& brand_filter,
                       const std::string& program_filter,
                       const std::map<int64_t, std::vector<BlockRow>>& latest) {
  std::ostringstream o;
  o << head("benchlog results");
  // The filters in use are put back into their fields, so the form shows what the list was
  // narrowed to.
  o << "<form method=\"get\" action=\"/\">brand <input name=\"brand\" value=\"" << html_escape(brand_filter)
    << "\"> program <input name=\"program\" value=\"" << html_escape(program_filter)
    << "\"> <button>filter</button></form>\n";
  // A form of its own around the table: the ticked boxes are sent as repeated m values, for
  // example /compare?m=3&m=7.
  o << "<form method=\"get\" action=\"/compare\">\n<table>\n<tr><th></th><th class=\"t\">machine</th>"
       "<th class=\"t\">programs</th><th>blocks</th><th class=\"t\">last run</th>"
       "<th class=\"t\">latest headline figures</th></tr>\n";
  for (const MachineRow& m : machines) {
    o << "<tr><td><input type=\"checkbox\" name=\"m\" value=\"" << m.id << "\"></td><td class=\"t\"><a href=\"/machine/"
      << m.id << "\">" << html_escape(machine_title(m)) << "</a></td><td class=\"t\">" << html_escape(m.programs)
      << "</td><td>" << m.blocks << "</td><td class=\"t\">" << html_escape(m.last_run) << "</td><td class=\"t\">";
    auto it = latest.find(m.id);
    // A machine with no entry in latest still gets its row, with the last cell empty; so does one
    // whose blocks have no headline figure.
    if (it != latest.end())
      for (const BlockRow& b : it->second) {
        Headline h;
        if (headline(b, h))
          o << html_escape(b.program + std::to_string(b.build) + " " + h.label + ": " + number_text(h.value) +
                           " " + h.unit)
            << "<br>";
      }
    o << "</td></tr>\n";
  }
  o << "</table>\n<p><button>compare the machines ticked</button></p></form>\n" << kFoot;
  return o.str();
}

// The order of blocks is used as it comes: points run from left to right in it, and the last block
// of a program and build is the one printed as the latest. They are expected oldest first.
std::string page_machine(const MachineRow& m, const std::vector<BlockRow>& blocks) {
  std::ostringstream o;
  o << head(machine_title(m));
  o << "<pre>" << html_escape(m.lines) << "</pre>\n";
  // One plot per program and build: its headline figure against run date.
  std::map<std::string, std::vector<std::pair<const BlockRow*, Headline>>> series;
  for (const BlockRow& b : blocks) {
    Headline h;
    // Label and unit are part of the key, so runs with another thread count or size get a plot of
    // their own and do not share a scale. The pointers go into blocks, which outlives the page
    // being built.
    if (headline(b, h)) series[b.program + std::to_string(b.build) + ": " + h.label + " (" + h.unit + ")"].push_back({&b, h});
  }
  for (const auto& [name, pts] : series) {
    o << "<h2>" << html_escape(name) << "</h2>\n";
    // pts has at least one point, as a series is only created when one is added to it.
    double lo = pts[0].second.value, hi = lo;
    for (const auto& p : pts) lo = std::min(lo, p.second.value), hi = std::max(hi, p.second.value);
    // Equal values would make the division for y one by zero. A flat line at 5 gets the range 4 to
    // 6 and runs through the middle. hi is set first, while lo still has the old value.
    if (hi == lo) hi = lo + 1, lo = lo - 1;
    const int w = 600, ht = 160;
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w + 80 << "\" height=\"" << ht + 30
      << "\"><g font-size=\"11\"><text x=\"0\" y=\"12\">" << number_text(hi) << "</text><text x=\"0\" y=\""
      << ht + 10 << "\">" << number_text(lo) << "</text></g><polyline fill=\"none\" stroke=\"#06c\" points=\"";
    // The circles are collected while the polyline's points attribute is still open and written
    // after it, which also draws them over the line.
    std::string dots;
    for (size_t i = 0; i < pts.size(); ++i) {
      // The 70 units on the left are kept for the scale's numbers. Three points land at 70, 370
      // and 670; a single one goes to the middle at 370, which also avoids dividing by zero.
      // Spacing follows the order of the runs, not the time between them.
      double x = 70 + (pts.size() == 1 ? w / 2.0 : w * static_cast<double>(i) / (pts.size() - 1));
      // y grows downwards in SVG, so the highest value is at 5 and the lowest at 165.
      double y = 5 + ht * (hi - pts[i].second.value) / (hi - lo);
      o << fixed(x, 1) << "," << fixed(y, 1) << " ";
      dots += "<circle cx=\"" + fixed(x, 1) + "\" cy=\"" + fixed(y, 1) + "\" r=\"3\" fill=\"#06c\"><title>" +
              html_escape(pts[i].first->start + ": " + number_text(pts[i].second.value)) + "</title></circle>";
    }
    o << "\"/>" << dots << "</svg>\n";
  }
  o << "<h2>Runs</h2>\n<table>\n<tr><th class=\"t\">start</th><th class=\"t\">program</th><th>build</th>"
       "<th class=\"t\">status</th><th>figures</th><th class=\"t\">headline</th></tr>\n";
  for (const BlockRow& b : blocks) {
    Headline h;
    // h means something only if has is true; otherwise the cell stays empty.
    bool has = headline(b, h);
    o << "<tr><td class=\"t\">" << html_escape(b.start) << "</td><td class=\"t\">" << html_escape(b.program)
      << "</td><td>" << b.build << "</td><td class=\"t\">" << html_escape(b.status) << "</td><td>"
      << b.figures.size() << "</td><td class=\"t\">"
      << (has ? html_escape(h.label + ": " + number_text(h.value) + " " + h.unit) : "") << "</td></tr>\n";
  }
  o << "</table>\n";
  // The latest block of each program and build as it was written.
  std::map<std::string, const BlockRow*> last;
  // Later blocks overwrite earlier ones with the same name, so the last in the list remains.
  for (const BlockRow& b : blocks) last[b.program + std::to_string(b.build)] = &b;
  o << "<h2>Latest report</h2>\n";
  for (const auto& [name, b] : last)
    o << "<h3>" << html_escape(name + ", " + b->start) << "</h3>\n<pre>" << html_escape(b->raw) << "</pre>\n";
  o << kFoot;
  return o.str();
}

std::string page_compare(const MachineCompare& t) {
  std::string o = head("benchlog comparison");
  o += "<ol>\n";
  // The items follow the order of t.machines, the same order the sources were given to the
  // comparison in.
  for (const MachineRow& m : t.machines)
    o += "<li><a href=\"/machine/" + std::to_string(m.id) + "\">" + html_escape(machine_label(m)) + "</a></li>\n";
  o += "</ol>\n";
  // The report's comparison section over the machines' runs.
  HtmlCompare c;
  c.table = t.table;
  c.what = "the runs of one machine";
  o += html_compare(c);
  o += kFoot;
  return o;
}

namespace {

// Used by both the machine list and the comparison, so a changed key shows up in both answers.
json machine_json(const MachineRow& m) {
  return {{"id", m.id}, {"vendor", m.vendor}, {"brand", m.brand}, {"features_code", m.features_code},
          {"model_code", m.model_code}, {"family", m.family}, {"model", m.model}, {"stepping", m.stepping},
          {"mhz", m.mhz}, {"architecture", m.architecture}, {"processors", m.processors}, {"os", m.os},
          {"memory_mb", m.memory_mb}, {"last_run", m.last_run}, {"blocks", m.blocks}, {"programs", m.programs}};
}

// JSON has no NaN; null tells the reader that there is no number.
json number_or_null(double v) { return std::isnan(v) ? json(nullptr) : json(v); }

}  // namespace

std::string json_machines(const std::vector<MachineRow>& machines) {
  json a = json::array();
  for (const MachineRow& m : machines) a.push_back(machine_json(m));
  return dump(a);
}

std::string json_blocks(const std::vector<BlockRow>& blocks) {
  json a = json::array();
  for (const BlockRow& b : blocks) {
    json figs = json::array();
    for (const FigureRow& f : b.figures)
      figs.push_back({{"test", f.test}, {"threads", f.threads}, {"thread", f.thread},
                      {"size_bytes", f.size_bytes}, {"pass", f.pass}, {"value", f.value}, {"unit", f.unit}});
    // Parsed without exceptions: options that are not valid JSON come back as discarded, and the
    // block is sent with an empty object in their place, so one bad row does not spoil the list.
    json opts = json::parse(b.options, nullptr, false);
    a.push_back({{"id", b.id}, {"hash", b.hash}, {"file", b.file_kind}, {"program", b.program},
                 {"build", b.build}, {"version", b.version}, {"start", b.start}, {"end", b.end},
                 {"status", b.status}, {"options", opts.is_discarded() ? json::object() : opts},
                 {"figures", figs}});
    // The key is left out, not sent empty, when the block came without its text.
    if (!b.raw.empty()) a.back()["raw"] = b.raw;
  }
  return dump(a);
}

std::string json_compare(const MachineCompare& t) {
  json ms = json::array();
  for (const MachineRow& m : t.machines) ms.push_back(machine_json(m));
  json rows = json::array();
  for (const benchlog::CompareRow& r : t.table.rows) {
    // These lists run parallel to the row's cells: entry i of each is about cell i. A value that
    // is not there is sent as null and not skipped, or the later ones would move to another
    // machine.
    json med = json::array(), runs = json::array(), ratio = json::array(), spread = json::array(),
         p = json::array(), sig = json::array(), outlier = json::array();
    for (const benchlog::CompareCell& c : r.cells) {
      med.push_back(c.present ? number_or_null(c.stats.median) : json(nullptr));
      runs.push_back(c.stats.n);
      // A spread needs at least two runs; with one it is sent as null, not as a zero that would
      // look like perfect agreement.
      spread.push_back(c.present && c.stats.n >= 2 ? number_or_null(c.stats.spread) : json(nullptr));
      ratio.push_back(number_or_null(c.ratio));
      p.push_back(number_or_null(c.p));
      sig.push_back(c.significant);
      outlier.push_back(c.outlier);
    }
    // The key's names are views, so they are copied into strings for the JSON. Its thread is not
    // sent: compare_source_of only takes figures of thread 0.
    rows.push_back({{"program", r.program}, {"build", r.build}, {"test", std::string(r.key.test)},
                    {"threads", r.key.threads}, {"size_bytes", r.key.size_bytes}, {"pass", r.key.pass},
                    {"unit", std::string(r.key.unit)}, {"median", med}, {"runs", runs}, {"spread", spread},
                    {"ratio", ratio}, {"p", p}, {"significant", sig}, {"outlier", outlier}});
  }
  json means = json::array();
  // machine holds the mean's column in the table, not a machine's id. The geometric means go
  // through number_or_null, so one that is not a number is sent as null beside its count.
  for (const benchlog::CompareMean& m : t.table.means)
    means.push_back({{"program", m.program}, {"build", m.build}, {"machine", m.column},
                     {"geomean", number_or_null(m.all)}, {"figures", m.n_all},
                     {"geomean_significant", number_or_null(m.significant)}, {"significant", m.n_significant},
                     {"outliers", m.outliers}});
  return dump(json{{"machines", ms}, {"rows", rows}, {"means", means}, {"alpha", t.table.alpha},
                   {"outlier_pct", t.table.outlier_pct}});
}

}  // namespace benchlog::serve
