// The report's section of change events: shown for inputs that hold a
// history (a program run at least as often as a change search needs).
#include "benchlog/changes.h"
#include "benchlog/escape.h"

namespace benchlog {

std::string html_changes(const std::vector<MachineChanges>& ms, const EventOptions& opt) {
  int searched = 0;
  size_t events = 0;
  for (const MachineChanges& m : ms) {
    searched += m.series;
    events += m.events.size();
  }
  // Without one searched series the section is dropped altogether, heading included.
  if (searched == 0) return "";
  std::string out = "<section id=\"changes\"><h2>Changes</h2>\n";
  out += "<p class=\"what\">Figures whose level moved in a machine's history, found as <code>benchlog changes</code> "
         "finds them: per program the figures that moved within " +
         std::to_string(opt.window) + " runs of each other are one change, dated by the first run after it.</p>\n";
  for (const MachineChanges& m : ms) {
    // A machine with no searched series is skipped, though others keep the section.
    if (m.series == 0) continue;
    out += "<h3>" + html_escape(m.label) + "</h3>\n";
    if (!m.left_out.empty())
      out += "<p>" + std::to_string(m.left_out.size()) +
             (m.left_out.size() == 1 ? " block" : " blocks") + " measured on a busy machine left out of the search.</p>\n";
    if (m.events.empty()) {
      out += "<p>No change in " + std::to_string(m.runs) + " blocks (" + std::to_string(m.series) +
             " figures with enough runs).</p>\n";
      continue;
    }
    out += "<ul class=\"changes\">\n";
    for (const ChangeEvent& e : m.events) {
      // The first line of the event's text becomes the bold heading, the lines after it the
      // detail. The text is cut at its newlines before escaping, so the break tags added here stay
      // markup.
      std::string text = event_text(e, "");
      size_t first = text.find('\n');
      out += "<li><b>" + html_escape(text.substr(0, first)) + "</b><br>";
      std::string rest = first == std::string::npos ? "" : text.substr(first + 1);
      // A last line without a newline ends at rest.size(), which puts at past the end and stops
      // the loop. For two lines of one letter each, rest has size 3 and at goes 0, 2, 4.
      for (size_t at = 0, end; at < rest.size(); at = end + 1) {
        end = rest.find('\n', at);
        if (end == std::string::npos) end = rest.size();
        out += html_escape(rest.substr(at, end - at)) + "<br>";
      }
      out += "</li>\n";
    }
    out += "</ul>\n";
  }
  return out + "</section>\n";
}

}  // namespace benchlog
