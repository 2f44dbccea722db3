// The report's time charts: per program with enough runs of one machine,
// its history drawn by the page script as the service draws a machine's
// (median line, range band, change events marked).
#include "benchlog/escape.h"
#include "benchlog/history_chart.h"
#include "benchlog/report.h"

namespace benchlog {

std::string html_time_charts(const Report& r) {
  if (r.time_charts.empty()) return "";
  std::string out =
      "<section id=\"history\"><h2>History</h2>\n<p class=\"what\">Programs run " + std::to_string(kTimeChartRuns) +
      " times or more on one machine, against time: a point per suite run (its median, the band its lowest to "
      "highest), &#9650; where a change was found. Pick a figure above each chart.</p>\n";
  for (const TimeChart& t : r.time_charts) {
    const std::string& machine = r.grouping.groups[t.group].id.label;
    out += "<h3>" + html_escape(t.chart.name) + " on " + html_escape(machine) + "</h3>\n" +
           history_chart_div(t.chart, "h-" + t.chart.name + "-" + std::to_string(t.group));
  }
  return out + "</section>\n";
}

}  // namespace benchlog
