// The HTML report: one self-contained page (styles, script and plots
// inline, nothing fetched) built from a ParseResult.  Each section is its
// own function so a server can put the same pieces on its own pages.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "benchlog/benchlog.h"

namespace benchlog {

// Text for HTML element content and quoted attribute values: & < > " '
// as entities, invalid UTF-8 and control characters (but tab and line
// end) as U+FFFD.
std::string html_escape(std::string_view text);

// The base64 SHA-256 of data (the page's Content-Security-Policy names its
// one script by that hash).
std::string sha256_base64(std::string_view data);

// A gnuplot SVG made fit to sit inside a page: prolog and doctype dropped,
// every id and #reference prefixed with id_prefix so several plots do not
// clash.  Empty when the text is no SVG or holds script or foreign content.
std::string inline_svg(const std::string& svg_text, const std::string& id_prefix);

// The run settings of one run (results/run.json as tools/run-suite
// writes it): source names the file in the page.
struct RunSettings {
  std::string source;
  std::string json_text;
};

// What the page shows beside the results themselves.
struct HtmlPage {
  std::string title;                      // empty: made from the machines
  std::vector<RunSettings> settings;
  std::map<std::string, std::string> svgs;  // plot name ("hopscan64") to SVG text
  std::vector<std::string> notes;         // shown under the title (plots missing, ...)
};

// One group of runs compared with the others: the blocks of one machine in
// one folder.
struct CompareGroup {
  std::string label;   // "results (AMD EPYC)"
  std::string folder;  // directory part of the files
  std::string brand;
  ParseResult part;
};

// One figure across the groups.  cells[0] is the first group (the
// baseline); ratio is cells[k] over cells[0] as compare writes it.
struct CompareCell {
  bool present = false;
  std::string value;  // figure as text
  std::string ratio;  // "1.234", "-" or empty (k = 0 or missing)
  std::string mark;   // room for '~' and outlier marks
};
struct CompareRow {
  std::string program;
  int build = 0;
  std::string test, unit;
  int threads = 0, thread = 0;
  int64_t size_bytes = -1;
  int pass = 0;
  std::vector<CompareCell> cells;
};
struct CompareMean {
  std::string program;
  int build = 0;
  std::string test, unit;
  std::vector<std::string> means;  // per group; means[0] empty
};
// Per program and build: the geometric mean of every group's ratios over
// the whole-measurement rates (not the ms rows) both have.
struct ProgramMean {
  std::string program;
  int build = 0;
  std::vector<double> means;  // per group; 0 where there is none
  std::vector<int> counts;    // figures behind each mean
};
struct CompareModel {
  std::vector<CompareGroup> groups;
  std::vector<CompareRow> rows;
  std::vector<CompareMean> means;
  std::vector<ProgramMean> programs;
  std::vector<std::string> unmatched;  // labels of groups sharing no figure with the baseline
};

// The groups of r: one per (folder, machine), in the order first seen.
std::vector<CompareGroup> compare_groups(const ParseResult& r);
// Every other group that shares a figure with the first against it (the
// rest are named in unmatched); fewer than two groups: nothing to compare.
CompareModel compare_model(const ParseResult& r);

// The page sections, each a <section> element.
std::string html_machines(const ParseResult& r, const std::vector<RunSettings>& settings);
std::string html_headlines(const ParseResult& r);
std::string html_program(const Block& b, const std::string& svg_text);
std::string html_compare(const CompareModel& m);
std::string html_problems(const ParseResult& r);

// The inline style sheet and script of the page.
extern const char kHtmlStyle[];
extern const char kHtmlScript[];

// A whole document around main_html (escaped title, viewport, the policy
// that lets nothing load, the style sheet and the sorting script).
std::string html_document(const std::string& title, const std::string& main_html);

// The whole page: machines and run settings, headline figures, one section
// per program and build (latest block), the comparison when there are two
// or more groups, the problems.
std::string html_page(const ParseResult& r, const HtmlPage& page);

// Reads dir/run.json when it is a regular file of at most 1 MB.
bool read_run_settings(const std::string& dir, RunSettings& out);

// Writes text to path whole or not at all (a temporary file beside it,
// then rename).  why gets the reason on failure.
bool write_file_atomic(const std::string& path, const std::string& text, std::string& why);

// The plots of the latest blocks drawn through gnuplot into a scratch
// folder and read back, by plot name; messages go to err.
std::map<std::string, std::string> draw_plots(const ParseResult& r, const PlotOptions& opt, std::ostream& err,
                                              bool& ok);
// The SVG files at these paths (as write_plots returns them) by plot name.
std::map<std::string, std::string> read_plots(const std::vector<std::string>& svg_paths);

// The page for r written to file, with the plots given and the run.json of
// each of dirs that has one; false (and a message) when it cannot be written.
bool write_html(const ParseResult& r, const std::vector<std::string>& dirs,
                const std::map<std::string, std::string>& svgs, const std::string& file, std::ostream& err);

}  // namespace benchlog
