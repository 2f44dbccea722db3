// The report's time charts: per program with enough runs of one machine,
// its history drawn by the page script as the service draws a machine's
// (median line, range band, change events marked).
#include <nlohmann/json.hpp>

#include "benchlog/escape.h"
#include "benchlog/report.h"

namespace benchlog {

std::string html_time_charts(const Report& r) {
  if (r.time_charts.empty()) return "";
  using nlohmann::json;
  std::string out =
      "<section id=\"history\"><h2>History</h2>\n<p class=\"what\">Programs run " + std::to_string(kTimeChartRuns) +
      " times or more on one machine, against time: a point per suite run (its median, the band its lowest to "
      "highest), &#9650; where a change was found. Pick a figure above each chart.</p>\n";
  for (const TimeChart& c : r.time_charts) {
    json points = json::array(), figs = json::array();
    for (const TimePoint& p : c.points) {
      json pt = {{"s", p.start}, {"e", p.end}, {"b", p.blocks}, {"h", ""}};
      if (!p.busy.empty()) pt["k"] = p.busy;  // drawn hollow, the reason on hover
      points.push_back(std::move(pt));
    }
    for (const TimeFigure& f : c.figures)
      figs.push_back({{"t", f.test}, {"u", f.unit}, {"n", f.threads}, {"z", f.size_bytes}, {"p", f.pass}, {"v", f.values}});
    json chart = {{"kind", "history"}, {"name", c.name}, {"points", points}, {"figs", figs}, {"d", c.first}};
    if (!c.events.empty()) {
      json events = json::array();
      for (const auto& [date, text] : c.events) events.push_back({{"s", date}, {"text", text}});
      chart["events"] = events;
    }
    const std::string& machine = r.grouping.groups[c.group].id.label;
    out += "<h3>" + html_escape(c.name) + " on " + html_escape(machine) + "</h3>\n<div class=\"chart\" id=\"h-" +
           html_escape(c.name) + "-" + std::to_string(c.group) + "\" data-chart=\"" +
           html_escape(chart.dump(-1, ' ', false, json::error_handler_t::replace)) + "\"></div>\n";
  }
  return out + "</section>\n";
}

}  // namespace benchlog
