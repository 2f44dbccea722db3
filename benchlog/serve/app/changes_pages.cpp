// The service's pages of change events: /changes, /api/changes, and the
// list and plot marks on a machine's page.
#include <nlohmann/json.hpp>

#include <cmath>

#include "benchlog/serve/app/app.h"
#include "benchlog/serve/app/history_chart.h"
#include "benchlog/serve/alerts/watch.h"

namespace benchlog::serve {

namespace {

using nlohmann::json;

// Gives "" when the key is missing, holds no string, or j is no object at all (find then returns
// end()), so callers need no check of their own.
std::string text_of(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// NaN stands for a missing or non-numeric value; ratio_text turns it into "-".
double number_of(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<double>() : std::nan("");
}

// Empty for a missing or non-integer size, which event_row uses as the sign to leave the size out.
std::string size_words(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return "";
  return size_text(it->get<int64_t>());
}

// The fragment of an address: letters, digits and -._~: kept, the rest
// percent-encoded (the page script decodes it).
std::string fragment(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    // The colon must stay as it is because figure_anchor puts it between its fields. A space
    // becomes %20.
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == ':') {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the closing zero; c is unsigned, so it never
      // needs a third digit.
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// Three decimals, 1.5 as "1.500"; NaN or infinity, as from a missing ratio, shows as "-".
std::string ratio_text(double r) {
  if (!std::isfinite(r)) return "-";
  char buf[32];
  snprintf(buf, sizeof buf, "%.3f", r);
  return buf;
}

// One event as a table row: date, (machine,) program, what moved, where.
std::string event_row(const StoredEvent& e, bool with_machine) {
  // Parsing without exceptions: text that is no JSON object gives an empty row, and the other
  // events of the table still show.
  json j = json::parse(e.json, nullptr, false);
  if (!j.is_object()) return "";
  std::string moved = std::to_string(j.value("figures", 0)) + " of " + std::to_string(j.value("series", 0));
  int up = j.value("up", 0), down = j.value("down", 0);
  // With 3 up and 2 down this adds " (3 up, 2 down)"; when only one direction occurs the count
  // before it already says how many, so the word alone follows.
  moved += up && down ? " (" + std::to_string(up) + " up, " + std::to_string(down) + " down)" : up ? " up" : " down";
  std::string sizes = size_words(j, "size_min");
  // The texts are compared, not the byte counts, so two sizes that print alike show as one.
  if (!sizes.empty() && size_words(j, "size_max") != sizes) sizes += " to " + size_words(j, "size_max");
  std::string threads;
  // Threads 1, 4 and 8 become "1, 4, 8"; entries that are no integers are passed over.
  if (j.contains("threads") && j["threads"].is_array())
    for (const json& t : j["threads"])
      if (t.is_number_integer()) threads += (threads.empty() ? "" : ", ") + std::to_string(t.get<int>());
  std::string largest;
  if (j.contains("largest") && j["largest"].is_array() && !j["largest"].empty()) {
    const json& m = j["largest"][0];
    largest = text_of(m, "test");
    if (!size_words(m, "size_bytes").empty()) largest += " " + size_words(m, "size_bytes");
    largest += " " + std::to_string(m.value("threads", 0)) + "T: " + number_text(number_of(m, "before")) + " → " +
               number_text(number_of(m, "after")) + " " + text_of(m, "unit");
  }
  // The largest move links to its chart on the machine's page.
  std::string largest_link = html_escape(largest);
  if (j.contains("largest") && j["largest"].is_array() && !j["largest"].empty() && j["largest"][0].is_object()) {
    const json& m = j["largest"][0];
    // The defaults -1 for no size and 0 for no pass must stay those of event_figure, which looks
    // up the same figure in the chart; otherwise the link would name a different figure from the
    // marked one.
    int64_t size = m.contains("size_bytes") && m["size_bytes"].is_number_integer() ? m["size_bytes"].get<int64_t>() : -1;
    int pass = m.contains("pass") && m["pass"].is_number_integer() ? m["pass"].get<int>() : 0;
    std::string anchor = figure_anchor(benchlog::program_label(e.program, e.build), text_of(m, "test"),
                                       m.value("threads", 0), size, pass);
    // The order matters: largest_link is already escaped here and must not be escaped again, while
    // the anchor is percent-encoded first and then escaped for the attribute.
    largest_link = "<a href=\"/machine/" + std::to_string(e.machine_id) + "#" + html_escape(fragment(anchor)) +
                   "\">" + largest_link + "</a>";
  }
  std::string suspects;
  if (j.contains("suspects") && j["suspects"].is_object()) suspects = text_of(j["suspects"], "text");
  std::string o = "<tr><td class=\"t\">" + html_escape(e.date) + "</td>";
  if (with_machine)
    o += "<td class=\"t\"><a href=\"/machine/" + std::to_string(e.machine_id) + "\">" +
         html_escape(text_of(j, "machine")) + "</a></td>";
  // A build of 0 means none and adds nothing: "strider" with build 64 shows as "strider64", with 0
  // as "strider".
  o += "<td class=\"t\">" + html_escape(e.program + (e.build ? std::to_string(e.build) : "")) + "</td><td>" +
       html_escape(moved) + "</td><td>" + ratio_text(number_of(j, "median_ratio")) + "</td><td class=\"t\">" +
       html_escape(sizes) + "</td><td class=\"t\">" + html_escape(threads) + "</td><td class=\"t\">" +
       largest_link + "</td><td class=\"t\">" + html_escape(suspects) + "</td></tr>\n";
  return o;
}

// with_machine must reach both the heading and event_row, or the cells would stand one column off
// their headings.
std::string event_table(const std::vector<StoredEvent>& events, bool with_machine) {
  // In a box of its own that scrolls sideways on a phone, not the page.
  std::string o = "<div class=\"scroll\"><table>\n<tr><th class=\"t\">from run of</th>";
  if (with_machine) o += "<th class=\"t\">machine</th>";
  o += "<th class=\"t\">program</th><th>figures moved</th><th>median ratio</th><th class=\"t\">sizes</th>"
       "<th class=\"t\">threads</th><th class=\"t\">largest move</th><th class=\"t\">what changed</th></tr>\n";
  for (const StoredEvent& e : events) o += event_row(e, with_machine);
  return o + "</table></div>\n";
}

}  // namespace

// Events are shown in the order given, so the caller must pass them newest first for the page's
// text to hold; more says that older ones remain.
std::string page_changes(const std::vector<StoredEvent>& events, bool more) {
  std::string o = page_head("benchlog: changes");
  if (events.empty()) {
    o += "<p>No change found in any machine's history.</p>\n";
  } else {
    o += "<p>Figures of one program whose level moved in a machine's history, newest first. The date is that of "
         "the first run after the change.</p>\n";
    o += event_table(events, true);
    // The last listed event's id is the cursor of the next page. This branch has at least one
    // event, so back() is valid.
    if (more) o += "<p><a href=\"/changes?cursor=" + std::to_string(events.back().id) + "\">older changes</a></p>\n";
  }
  return o + page_foot();
}

// Each event's stored text goes in unparsed and unescaped, so it must be valid JSON by itself.
// With events 9 and 7 and more set, the answer ends in "next": "7".
std::string json_changes(const std::vector<StoredEvent>& events, bool more) {
  std::string o = "{\"events\": [";
  for (size_t i = 0; i < events.size(); ++i) o += (i ? ", " : "") + events[i].json;
  o += "], \"next\": ";
  // The id is sent as a string; null tells the client to stop, also when more is set but the list
  // is empty.
  o += more && !events.empty() ? "\"" + std::to_string(events.back().id) + "\"" : "null";
  return o + "}";
}

std::string events_section(const std::vector<StoredEvent>& events) {
  std::string o = "<section id=\"changes\"><h2>Changes</h2>\n";
  if (events.empty()) return o + "<p>No change found in this machine's history.</p>\n</section>\n";
  return o + "<p>Marked \u25B2 on the charts above. <a href=\"/changes\">Every machine's changes</a>.</p>\n" +
         event_table(events, false) + "</section>\n";
}

// One line of plain text, not HTML-escaped, such as "12 figures up, median ratio 1.080" after the
// date. An event that cannot be parsed still gets the word "change", so its mark has a label.
std::string event_summary(const StoredEvent& e) {
  json j = json::parse(e.json, nullptr, false);
  if (!j.is_object()) return "change";
  int up = j.value("up", 0), down = j.value("down", 0);
  return "change from " + e.date + ": " + std::to_string(j.value("figures", 0)) + " figures " +
         (up && down ? "moved" : up ? "up" : "down") + ", median ratio " + ratio_text(number_of(j, "median_ratio"));
}

}  // namespace benchlog::serve
