// The HTML report: one self-contained page (styles, script and plots
// inline, nothing fetched) built from a ParseResult.  Each section is its
// own function so a server can put the same pieces on its own pages.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "benchlog/benchlog.h"
#include "benchlog/digest.h"
#include "benchlog/compare.h"
#include "benchlog/escape.h"
#include "benchlog/report_model.h"

namespace benchlog {

// Text from results files goes through html_escape (benchlog/escape.h).


// A gnuplot SVG made fit to sit inside a page: prolog and doctype dropped,
// every id and #reference prefixed with id_prefix so several plots do not
// clash.  Empty when the text is no SVG or holds script or foreign content.
std::string inline_svg(const std::string& svg_text, const std::string& id_prefix);

// What the page shows beside the results themselves.
struct HtmlPage {
  std::string title;                      // empty: made from the machines
  std::vector<RunSettings> settings;
  std::map<std::string, std::string> svgs;  // plot name ("hopscan64") to SVG text
  std::vector<std::string> notes;         // shown under the title (plots missing, ...)
  std::string base;                       // paths are shown relative to this folder
};

// path relative to base when it lies inside it ("." for base itself).
std::string shown_path(const std::string& path, const std::string& base);

// The page sections, each a <section> element.
std::string html_machines(const ParseResult& r, const std::vector<RunSettings>& settings);
std::string html_program(const Block& b, const std::string& svg_text, const std::string& base = "");
std::string html_problems(const ParseResult& r, const std::string& base = "");

// The inline style sheet and script of the page.
extern const char kHtmlStyle[];
extern const char kHtmlScript[];

// A whole document around main_html (escaped title, viewport, the policy
// that lets nothing load, the style sheet and the sorting script).
std::string html_document(const std::string& title, const std::string& main_html);

// The whole page of a report: machines and run settings, headline figures,
// one section per program and build (the block plotted), the comparison
// when there are two or more groups, the changes, the problems.
std::string html_page(const Report& r, const HtmlPage& page);

// Reads dir/name when it is a regular file (run.json: at most 1 MB; others 16 MB).
bool read_run_settings(const std::string& dir, RunSettings& out, const char* name = "run.json");

// The plots of the latest blocks drawn through gnuplot into a scratch
// folder and read back, by plot name; messages go to err.
std::map<std::string, std::string> draw_plots(const ParseResult& r, const PlotOptions& opt, std::ostream& err,
                                              bool& ok);
// The SVG files at these paths (as write_plots returns them) by plot name.
std::map<std::string, std::string> read_plots(const std::vector<std::string>& svg_paths);

// The page of r written to file (whole or not at all), with the plots
// given, the run.json of each of r.dirs that has one and r.notes; false
// (and a message) when it cannot be written.
bool write_html(const Report& r, const std::map<std::string, std::string>& svgs, const std::string& file,
                std::ostream& err);

}  // namespace benchlog
