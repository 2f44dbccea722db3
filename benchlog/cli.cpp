// The command line: benchlog json|csv|plot|compare|summary.
#include <fstream>
#include <ostream>

#include "benchlog/benchlog.h"

namespace benchlog {

namespace {

// Arguments become options and paths, the paths are read into a ParseResult, and the command's
// writer turns that into output. compare and report have branches of their own because they take a
// fixed number of paths; the other commands share the code at the end. Results go to out and
// problems to err. Status 1 means an input failed although output was still produced, and 2 means
// a usage error or output that could not be made.
const char kUsage[] =
    "usage: benchlog json [PATH...]            results as one JSON document\n"
    "       benchlog csv [PATH...]             one figure per row, RFC 4180\n"
    "       benchlog plot [PATH...] -o DIR [--caches SIZE,...]\n"
    "                                          SVG plots, gnuplot scripts and data in DIR\n"
    "       benchlog compare A B [--csv]       B against A, ratios B/A\n"
    "       benchlog summary [PATH...]         headline figures\n"
    "       benchlog report DIR                all of it for DIR: DIR/results.json,\n"
    "                                          DIR/results.csv, DIR/plots/ and the summary\n"
    "       benchlog serve|token|upload ...    the results service (benchlog serve --help)\n"
    "PATH is a results file (Whets.txt, Hoplog.txt, Strider.txt, DUZIdid.txt or any\n"
    "file holding their blocks) or a directory holding them; the default is '.'.\n"
    "SIZE is a cache size such as 32K, 1M or 1536KB.\n";

// Returns the status so that a caller can print the message and leave in one statement. An empty
// why prints the usage text alone.
int usage(std::ostream& err, const std::string& why) {
  if (!why.empty()) err << "benchlog: " << why << "\n";
  err << kUsage;
  return 2;
}

// Prints the diagnostics only; failed_files is turned into the exit status by the callers.
void report(const ParseResult& r, std::ostream& err) {
  for (const Diagnostic& d : r.errors) err << format_diagnostic(d) << "\n";
}

}  // namespace

int benchlog_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return usage(err, "");
  const std::string& cmd = args[0];
  if (cmd == "-h" || cmd == "--help" || cmd == "help") {
    out << kUsage;
    return 0;
  }
  std::vector<std::string> paths;
  PlotOptions plot;
  CompareOptions cmp;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Options are matched together with the command, so -o given to another command falls through
    // to the unknown option message.
    if ((cmd == "plot") && (a == "-o" || a == "--output")) {
      if (i + 1 == args.size()) return usage(err, "-o needs a directory");
      plot.out_dir = args[++i];
    } else if ((cmd == "plot" || cmd == "report") && (a == "--caches" || a.rfind("--caches=", 0) == 0)) {
      std::string list;
      if (a == "--caches") {
        if (i + 1 == args.size()) return usage(err, "--caches needs a list of sizes");
        list = args[++i];
      } else {
        list = a.substr(9);
      }
      size_t p = 0;
      // The test is <= so that a trailing comma still yields its empty item. For "32K,1M" p goes
      // 0, 4, 7 and the loop ends, 7 being past the size of 6.
      while (p <= list.size()) {
        size_t comma = list.find(',', p);
        if (comma == std::string::npos) comma = list.size();
        std::string item = list.substr(p, comma - p);
        int64_t v = parse_size(item);
        if (v <= 0) return usage(err, "cannot read the cache size '" + item + "'");
        plot.caches.push_back(v);
        p = comma + 1;
      }
    } else if (cmd == "compare" && a == "--csv") {
      cmp.csv = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage(err, "unknown option " + a);
    } else {
      paths.push_back(a);
    }
  }
  if (cmd == "compare") {
    if (paths.size() != 2) return usage(err, "compare takes two paths, A and B");
    ParseResult a, b;
    read_path(paths[0], a);
    read_path(paths[1], b);
    report(a, err);
    report(b, err);
    write_compare(a, b, paths[0], paths[1], cmp, out);
    // The table is written even when a file failed on either side; only the status shows it.
    return a.failed_files.empty() && b.failed_files.empty() ? 0 : 1;
  }
  if (cmd == "report") {
    if (paths.size() != 1) return usage(err, "report takes one directory");
    ParseResult r;
    read_path(paths[0], r);
    report(r, err);
    int status = r.failed_files.empty() ? 0 : 1;
    std::string dir = paths[0] + (paths[0].back() == '/' ? "" : "/");
    // Binary mode keeps the CSV's line ends as the writer made them on platforms that translate
    // them in text mode.
    std::ofstream json(dir + "results.json", std::ios::trunc), csv(dir + "results.csv", std::ios::trunc | std::ios::binary);
    write_json(r, json);
    write_csv(r, csv);
    // Closing writes out what is still buffered, so an error such as a full disk shows in the
    // stream state tested next.
    json.close();
    csv.close();
    if (!json || !csv) {
      err << "benchlog: cannot write " << dir << "results.json or results.csv\n";
      return 2;
    }
    plot.out_dir = dir + "plots";
    bool ok = true;
    // Without blocks write_plots is not called, ok stays true and the count is 0.
    size_t plots = r.blocks.empty() ? 0 : write_plots(r, plot, err, ok).size();
    // A plot failure replaces the 1 of an unreadable input.
    if (!ok) status = 2;
    out << "Wrote " << dir << "results.json, " << dir << "results.csv and " << plots << " plots in "
        << plot.out_dir << "/\n";
    write_summary(r, out);
    return status;
  }
  // Checked before anything is read, so a mistyped command costs no parsing.
  if (cmd != "json" && cmd != "csv" && cmd != "plot" && cmd != "summary")
    return usage(err, "unknown command '" + cmd + "'");
  if (cmd == "plot" && plot.out_dir.empty()) return usage(err, "plot needs -o DIR");
  if (paths.empty()) paths.push_back(".");
  ParseResult r;
  // All paths add to the same result, so several inputs come out as one document, table or
  // summary.
  for (auto& p : paths) read_path(p, r);
  report(r, err);
  int status = r.failed_files.empty() ? 0 : 1;
  if (cmd == "json") write_json(r, out);
  if (cmd == "csv") write_csv(r, out);
  if (cmd == "summary") write_summary(r, out);
  if (cmd == "plot") {
    bool ok = true;
    // The plots that were made are listed even when others failed and the status becomes 2.
    for (auto& svg : write_plots(r, plot, err, ok)) out << svg << "\n";
    if (!ok) status = 2;
  }
  return status;
}

}  // namespace benchlog
