// The service's pages and JSON, built from store records.  Every text from
// a results file or a request goes through html_escape (or the JSON
// writer); nothing here touches the database or the network.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include <nlohmann/json.hpp>

#include "benchlog/benchlog.h"
#include "benchlog/serve/serve.h"

namespace benchlog::serve {

using nlohmann::json;

std::string html_escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string fixed(double v, int digits) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

std::string size_text(int64_t b) {
  if (b < 0) return "";
  if (b >= 1048576 && b % 1048576 == 0) return std::to_string(b / 1048576) + " MB";
  if (b >= 1024 && b % 1024 == 0) return std::to_string(b / 1024) + " KB";
  return std::to_string(b) + " B";
}

std::string machine_title(const MachineRow& m) {
  if (!m.brand.empty()) return m.brand;
  if (!m.vendor.empty()) return m.vendor + " " + m.model_code;
  return "machine " + std::to_string(m.id);
}

std::string head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + html_escape(title) +
         "</title><style>body{font-family:sans-serif;margin:1.5em}table{border-collapse:collapse}"
         "td,th{border:1px solid #ccc;padding:2px 6px;text-align:right}td.t,th.t{text-align:left}"
         "pre{background:#f6f6f6;padding:.5em;overflow:auto}.o{color:#b00}</style></head><body>\n"
         "<p><a href=\"/\">machines</a></p>\n<h1>" +
         html_escape(title) + "</h1>\n";
}

const char kFoot[] = "</body></html>\n";

}  // namespace

std::string ratio_text(double ratio) {
  if (std::isnan(ratio)) return "";
  if (std::fabs(ratio - 1) < 0.05) return "~";
  return fixed(ratio, 2);
}

bool headline(const BlockRow& b, Headline& out) {
  // The most threads measured; Whetstone's MWIPS there, otherwise the best
  // whole-measurement figure of that thread count.
  int most = 0;
  for (const FigureRow& f : b.figures)
    if (f.thread == 0) most = std::max(most, f.threads);
  const FigureRow* best = nullptr;
  for (const FigureRow& f : b.figures) {
    if (f.thread != 0 || f.threads != most) continue;
    if (b.program == "whetstone") {
      if (f.test == "MWIPS") best = &f;
    } else if (best == nullptr || f.value > best->value) {
      best = &f;
    }
  }
  if (best == nullptr) return false;
  out.label = best->test + ", " + std::to_string(most) + (most == 1 ? " thread" : " threads");
  if (best->size_bytes >= 0) out.label += ", " + size_text(best->size_bytes);
  out.value = best->value;
  out.unit = best->unit;
  return true;
}

CompareTable compare_machines(const std::vector<MachineRow>& machines,
                              const std::vector<std::vector<BlockRow>>& blocks) {
  using Key = std::tuple<std::string, int, std::string, int, int64_t, int, std::string>;
  std::map<Key, std::vector<std::vector<double>>> values;
  size_t n = machines.size();
  for (size_t m = 0; m < n; ++m)
    for (const BlockRow& b : blocks[m])
      for (const FigureRow& f : b.figures) {
        if (f.thread != 0) continue;
        auto& v = values[Key{b.program, b.build, f.test, f.threads, f.size_bytes, f.pass, f.unit}];
        v.resize(n);
        v[m].push_back(f.value);
      }
  CompareTable t;
  t.machines = machines;
  for (auto& [key, per] : values) {
    CompareRow r;
    std::tie(r.program, r.build, r.test, r.threads, r.size_bytes, r.pass, r.unit) = key;
    for (auto& v : per) {
      double med = NAN, spread = NAN;
      if (!v.empty()) {
        std::sort(v.begin(), v.end());
        size_t h = v.size() / 2;
        med = v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
        spread = med != 0 ? (v.back() - v.front()) / med : NAN;
      }
      r.median.push_back(med);
      r.runs.push_back(static_cast<int>(v.size()));
      r.spread.push_back(spread);
    }
    for (double m : r.median) r.ratio.push_back(r.median[0] > 0 ? m / r.median[0] : NAN);
    t.rows.push_back(std::move(r));
  }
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
  o << "<form method=\"get\" action=\"/\">brand <input name=\"brand\" value=\"" << html_escape(brand_filter)
    << "\"> program <input name=\"program\" value=\"" << html_escape(program_filter)
    << "\"> <button>filter</button></form>\n";
  o << "<form method=\"get\" action=\"/compare\">\n<table>\n<tr><th></th><th class=\"t\">machine</th>"
       "<th class=\"t\">programs</th><th>blocks</th><th class=\"t\">last run</th>"
       "<th class=\"t\">latest headline figures</th></tr>\n";
  for (const MachineRow& m : machines) {
    o << "<tr><td><input type=\"checkbox\" name=\"m\" value=\"" << m.id << "\"></td><td class=\"t\"><a href=\"/machine/"
      << m.id << "\">" << html_escape(machine_title(m)) << "</a></td><td class=\"t\">" << html_escape(m.programs)
      << "</td><td>" << m.blocks << "</td><td class=\"t\">" << html_escape(m.last_run) << "</td><td class=\"t\">";
    auto it = latest.find(m.id);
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

std::string page_machine(const MachineRow& m, const std::vector<BlockRow>& blocks) {
  std::ostringstream o;
  o << head(machine_title(m));
  o << "<pre>" << html_escape(m.lines) << "</pre>\n";
  // One plot per program and build: its headline figure against run date.
  std::map<std::string, std::vector<std::pair<const BlockRow*, Headline>>> series;
  for (const BlockRow& b : blocks) {
    Headline h;
    if (headline(b, h)) series[b.program + std::to_string(b.build) + ": " + h.label + " (" + h.unit + ")"].push_back({&b, h});
  }
  for (const auto& [name, pts] : series) {
    o << "<h2>" << html_escape(name) << "</h2>\n";
    double lo = pts[0].second.value, hi = lo;
    for (const auto& p : pts) lo = std::min(lo, p.second.value), hi = std::max(hi, p.second.value);
    if (hi == lo) hi = lo + 1, lo = lo - 1;
    const int w = 600, ht = 160;
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w + 80 << "\" height=\"" << ht + 30
      << "\"><g font-size=\"11\"><text x=\"0\" y=\"12\">" << number_text(hi) << "</text><text x=\"0\" y=\""
      << ht + 10 << "\">" << number_text(lo) << "</text></g><polyline fill=\"none\" stroke=\"#06c\" points=\"";
    std::string dots;
    for (size_t i = 0; i < pts.size(); ++i) {
      double x = 70 + (pts.size() == 1 ? w / 2.0 : w * static_cast<double>(i) / (pts.size() - 1));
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
    bool has = headline(b, h);
    o << "<tr><td class=\"t\">" << html_escape(b.start) << "</td><td class=\"t\">" << html_escape(b.program)
      << "</td><td>" << b.build << "</td><td class=\"t\">" << html_escape(b.status) << "</td><td>"
      << b.figures.size() << "</td><td class=\"t\">"
      << (has ? html_escape(h.label + ": " + number_text(h.value) + " " + h.unit) : "") << "</td></tr>\n";
  }
  o << "</table>\n";
  // The latest block of each program and build as it was written.
  std::map<std::string, const BlockRow*> last;
  for (const BlockRow& b : blocks) last[b.program + std::to_string(b.build)] = &b;
  o << "<h2>Latest report</h2>\n";
  for (const auto& [name, b] : last)
    o << "<h3>" << html_escape(name + ", " + b->start) << "</h3>\n<pre>" << html_escape(b->raw) << "</pre>\n";
  o << kFoot;
  return o.str();
}

std::string page_compare(const CompareTable& t) {
  std::ostringstream o;
  o << head("benchlog comparison");
  o << "<p>Median of each machine's runs; ratios to the first machine, <b>~</b> within 5 %; "
       "<span class=\"o\">spread</span> marks a machine whose runs differ by more than 10 %.</p>\n<ol>\n";
  for (const MachineRow& m : t.machines)
    o << "<li><a href=\"/machine/" << m.id << "\">" << html_escape(machine_title(m)) << "</a></li>\n";
  o << "</ol>\n<table>\n<tr><th class=\"t\">program</th><th class=\"t\">test</th><th>threads</th><th>size</th>"
       "<th class=\"t\">unit</th>";
  for (size_t i = 0; i < t.machines.size(); ++i) o << "<th>" << i + 1 << "</th><th>ratio</th>";
  o << "</tr>\n";
  for (const CompareRow& r : t.rows) {
    o << "<tr><td class=\"t\">" << html_escape(r.program + std::to_string(r.build)) << "</td><td class=\"t\">"
      << html_escape(r.test) << (r.pass ? " pass " + std::to_string(r.pass) : "") << "</td><td>" << r.threads
      << "</td><td>" << size_text(r.size_bytes) << "</td><td class=\"t\">" << html_escape(r.unit) << "</td>";
    for (size_t i = 0; i < r.median.size(); ++i) {
      bool spread = r.spread[i] > 0.10;
      o << "<td" << (spread ? " class=\"o\"" : "") << ">"
        << (std::isnan(r.median[i]) ? "" : number_text(std::round(r.median[i] * 100) / 100)) << "</td><td>"
        << (i == 0 ? "" : ratio_text(r.ratio[i])) << "</td>";
    }
    o << "</tr>\n";
  }
  o << "</table>\n" << kFoot;
  return o.str();
}

namespace {

json machine_json(const MachineRow& m) {
  return {{"id", m.id}, {"vendor", m.vendor}, {"brand", m.brand}, {"features_code", m.features_code},
          {"model_code", m.model_code}, {"family", m.family}, {"model", m.model}, {"stepping", m.stepping},
          {"mhz", m.mhz}, {"architecture", m.architecture}, {"processors", m.processors}, {"os", m.os},
          {"memory_mb", m.memory_mb}, {"last_run", m.last_run}, {"blocks", m.blocks}, {"programs", m.programs}};
}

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
    json opts = json::parse(b.options, nullptr, false);
    a.push_back({{"id", b.id}, {"hash", b.hash}, {"file", b.file_kind}, {"program", b.program},
                 {"build", b.build}, {"version", b.version}, {"start", b.start}, {"end", b.end},
                 {"status", b.status}, {"options", opts.is_discarded() ? json::object() : opts},
                 {"figures", figs}});
    if (!b.raw.empty()) a.back()["raw"] = b.raw;
  }
  return dump(a);
}

std::string json_compare(const CompareTable& t) {
  json ms = json::array();
  for (const MachineRow& m : t.machines) ms.push_back(machine_json(m));
  json rows = json::array();
  for (const CompareRow& r : t.rows) {
    json med = json::array(), ratio = json::array(), spread = json::array();
    for (size_t i = 0; i < r.median.size(); ++i) {
      med.push_back(number_or_null(r.median[i]));
      ratio.push_back(number_or_null(r.ratio[i]));
      spread.push_back(number_or_null(r.spread[i]));
    }
    rows.push_back({{"program", r.program}, {"build", r.build}, {"test", r.test}, {"threads", r.threads},
                    {"size_bytes", r.size_bytes}, {"pass", r.pass}, {"unit", r.unit}, {"median", med},
                    {"runs", r.runs}, {"spread", spread}, {"ratio", ratio}});
  }
  return dump(json{{"machines", ms}, {"rows", rows}});
}

}  // namespace benchlog::serve
