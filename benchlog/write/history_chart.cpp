// A history chart as the page script's data (see history_chart.h).
#include "benchlog/history_chart.h"

#include <nlohmann/json.hpp>

#include "benchlog/escape.h"

namespace benchlog {

// Every figure's value list grows together with the points, so values[i] of a figure stays the
// runs of points[i]. The script reads the two lists by the same index.
HistoryPoint& add_history_point(HistoryChart& c, const std::string& start) {
  c.points.push_back({start, start, {}, {}, {}, {}});
  for (HistoryFigure& f : c.figures) f.values.emplace_back();
  return c.points.back();
}

// Values go to the last point, so add_history_point must have run first. A figure measured again
// at that point adds a second value to the same slot.
void add_history_figures(HistoryChart& c, HistoryIndex& index, const std::vector<Figure>& figures) {
  for (const Figure& f : figures) {
    if (f.thread != 0) continue;  // whole measurements only
    auto [it, fresh] = index.emplace(key_of(f), c.figures.size());
    if (fresh) {
      c.figures.push_back({std::string(f.test), std::string(f.unit), f.threads, f.size_bytes, f.pass, {}});
      // A figure first met at the third point gets three empty slots; the first two stay empty,
      // and the script skips them.
      c.figures.back().values.resize(c.points.size());
    }
    c.figures[it->second].values.back().push_back(f.value);
  }
}

std::string history_chart_div(const HistoryChart& c, const std::string& id) {
  using nlohmann::json;
  json points = json::array(), figs = json::array();
  for (const HistoryPoint& p : c.points) {
    json pt = {{"s", p.start}, {"e", p.end}, {"b", p.names.empty() ? json(p.ids) : json(p.names)}, {"h", p.host}};
    if (!p.busy.empty()) pt["k"] = p.busy;  // drawn hollow, the reason on hover
    points.push_back(std::move(pt));
  }
  for (const HistoryFigure& f : c.figures)
    figs.push_back({{"t", f.test}, {"u", f.unit}, {"n", f.threads}, {"z", f.size_bytes}, {"p", f.pass}, {"v", f.values}});
  json chart = {{"kind", "history"}, {"name", c.name}, {"points", points}, {"figs", figs}, {"d", c.first}};
  if (!c.events.empty()) {
    json events = json::array();
    for (const HistoryEvent& e : c.events) events.push_back({{"s", e.start}, {"text", e.text}});
    chart["events"] = events;
  }
  // Invalid UTF-8 is replaced, where a plain dump would throw. Escaping comes after the dump,
  // since the JSON's own quotes would end the attribute.
  return "<div class=\"chart\" id=\"" + html_escape(id) + "\" data-chart=\"" +
         html_escape(chart.dump(-1, ' ', false, json::error_handler_t::replace)) + "\"></div>\n";
}

}  // namespace benchlog
