// Every output form is a Writer, in the manner of a benchmark library's
// reporters: what it needs kept while the blocks are read, what it does with
// each block as it comes (json and csv write it at once, so a large input is
// never held), and what it writes from the report once that is made.  The
// command line picks a writer from the table by the command's name.
#pragma once
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "benchlog/report_model.h"

namespace benchlog {

struct WriterSetup {
  std::ostream* out = nullptr;  // where the form goes
  std::ostream* err = nullptr;  // messages
  std::vector<std::string> paths;  // the inputs (csv reads them once first for its repeat columns)
  PlotOptions plot;             // plot: the folder; plot, html: the caches to mark
  std::string file;             // html: the page's file
  CompareOptions compare;       // compare: --csv, --alpha, --outlier
  bool quiet_only = false;      // compare: marked blocks were left out
  // plot and html of one report: the plot writer keeps the SVGs it drew here
  // by plot name, and the html writer inlines them instead of drawing its own.
  std::shared_ptr<std::map<std::string, std::string>> svgs;
};

struct Writer {
  ReportNeeds needs;
  std::function<void(const Block&)> block;  // each block as it is read; may be empty
  std::function<bool(const Report&)> end;   // false when it failed (and said why on err)
};

Writer json_writer(const WriterSetup& s);
Writer csv_writer(const WriterSetup& s);
Writer summary_writer(const WriterSetup& s);
Writer plot_writer(const WriterSetup& s);
Writer html_writer(const WriterSetup& s);
Writer compare_writer(const WriterSetup& s);  // text, or CSV with s.compare.csv

// The writer of a command (json, csv, summary, plot, html, compare);
// nullptr for any other.
using WriterMaker = Writer (*)(const WriterSetup&);
WriterMaker writer_for(std::string_view command);

}  // namespace benchlog
