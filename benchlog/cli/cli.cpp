// The command line: benchlog json|csv|plot|html|compare|summary|report.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>

#include "benchlog/benchlog.h"
#include "benchlog/changes.h"
#include "benchlog/cli/options.h"
#include "benchlog/compare.h"
#include "benchlog/contention.h"
#include "benchlog/escape.h"
#include "benchlog/group.h"
#include "benchlog/html.h"
#include "benchlog/names.h"
#include "benchlog/report.h"
#include "benchlog/outfile.h"

namespace benchlog {

namespace {

const char kUsage[] =
    "usage: benchlog json [PATH...]            results as one JSON document\n"
    "       benchlog csv [PATH...]             one figure per row, RFC 4180\n"
    "       benchlog plot [PATH...] -o DIR [--caches SIZE,...]\n"
    "                                          SVG plots, gnuplot scripts and data in DIR\n"
    "       benchlog html [PATH...] -o FILE [--caches SIZE,...]\n"
    "                                          one self-contained HTML page\n"
    "       benchlog compare A B [--csv] [--alpha P] [--quiet-only]\n"
    "                                          B against A: medians, B/A, U test\n"
    "       benchlog compare A B C... [--csv] [--alpha P] [--outlier PCT]\n"
    "                                          one column per input, ratios to A,\n"
    "                                          slow inputs marked\n"
    "       benchlog summary [PATH...]         headline figures\n"
    "       benchlog changes [PATH...] [--json] [--alpha P]\n"
    "                                          change events in each machine's history\n"
    "                                          (exit 4 when one was found)\n"
    "       benchlog report DIR [--caches SIZE,...]\n"
    "                                          all of it for DIR: DIR/results.json,\n"
    "                                          DIR/results.csv, DIR/plots/, DIR/report.html\n"
    "                                          and the summary\n"
    "       benchlog files [--all]             the results files' names, one a line\n"
    "                                          (--all: and the contention record's)\n"
    "       benchlog serve|token|upload ...    the results service (benchlog serve --help)\n"
    "PATH is a results file (Whets.txt, Hoplog.txt, Strider.txt, DUZIdid.txt or any\n"
    "file holding their blocks) or a directory holding them; the default is '.'.\n"
    "SIZE is a cache size such as 32K, 1M or 1536KB.\n"
    "A block is marked when its run's contention.jsonl shows the machine busy;\n";

void write_usage(std::ostream& o) {
  o << kUsage << "--busy-at OTHERS,STEAL,CLOCK (default " << default_thresholds_arg()
    << ") sets when, and\ncompare --quiet-only leaves marked blocks out.\n";
}

int usage(std::ostream& err, const std::string& why) {
  if (!why.empty()) err << "benchlog: " << why << "\n";
  write_usage(err);
  return 2;
}

// What a command gathers while the inputs are read: the problems (printed
// as they come, kept for the JSON) and whether a file gave nothing.
struct Reading {
  std::vector<Diagnostic> errors;
  bool failed = false;
  std::vector<std::string> failed_files;
  size_t blocks = 0;
};

BlockSink sink_to(Reading& rd, std::ostream& err, std::function<void(Block&&)> block) {
  BlockSink s;
  s.block = [&rd, block](Block&& b) {
    ++rd.blocks;
    block(std::move(b));
  };
  s.diagnostic = [&rd, &err](const Diagnostic& d) {
    err << terminal_text(format_diagnostic(d)) << "\n";
    rd.errors.push_back(d);
  };
  s.file_failed = [&rd](const std::string& f) {
    rd.failed = true;
    rd.failed_files.push_back(f);
  };
  return s;
}

// A failed write on standard output is an error like any other.
int finish(std::ostream& out, std::ostream& err, int status) {
  errno = 0;
  if (out.flush()) return status;
  int e = stream_error(out) ? stream_error(out) : errno;
  err << "benchlog: cannot write standard output" << (e ? std::string(": ") + std::strerror(e) : "") << "\n";
  return 1;
}

// The blocks the HTML page is made from: all of them while they hold at
// most kPageFigures figures (a results folder of make run holds a few
// thousand); past that the page shows the latest blocks only, without the
// comparison, and says so, so that memory stays bounded.
constexpr size_t kPageFigures = 2000000;
struct PageBlocks {
  ParseResult all;
  size_t figures = 0;
  bool too_many = false;
};

void keep_for_page(PageBlocks& p, const Block& b) {
  if (p.too_many) return;
  p.figures += b.figures.size() + 1;
  if (p.figures > kPageFigures) {
    p.too_many = true;
    p.all = ParseResult();
    return;
  }
  p.all.blocks.push_back(b);
}

// What the report plots: per program the most complete block of those
// read (the latest only, when the page keeps only those).
ParseResult plot_choice(const PageBlocks& page, const LatestBlocks& latest) {
  if (page.too_many) return latest.kept;
  ParseResult chosen;
  for (const Block* b : plotted_blocks(page.all)) chosen.blocks.push_back(*b);
  return chosen;
}

bool write_page(PageBlocks& page, LatestBlocks& latest, const Reading& rd, const std::vector<std::string>& dirs,
                const std::map<std::string, std::string>& svgs, const std::string& file, std::ostream& err) {
  std::vector<std::string> notes;
  ParseResult& r = page.too_many ? latest.kept : page.all;
  if (page.too_many)
    notes.push_back("The inputs hold more than " + std::to_string(kPageFigures) +
                    " figures: shown are the latest block of each program, without the comparison and the "
                    "other runs; benchlog compare and summary read them all.");
  r.errors = rd.errors;
  r.failed_files = rd.failed_files;
  return write_html(r, dirs, svgs, file, err, notes);
}

// A reading that only gathers the repeated runs: csv's rows need their
// statistics before the first row, so its inputs are read twice (the
// problems are told by the other reading).
RepeatColumns repeats_of(const std::vector<std::string>& paths) {
  GroupAccumulator acc;
  BlockSink quiet;
  quiet.block = [&acc](Block&& b) { group_add(acc, b); };
  quiet.diagnostic = [](const Diagnostic&) {};
  quiet.file_failed = [](const std::string&) {};
  for (const std::string& p : paths) read_path(p, quiet);
  group_finish(acc);
  RepeatColumns c = repeat_columns(std::move(acc));
  c.contention = contention_beside_any(paths);
  return c;
}

// report DIR: results.json written while the files are read, results.csv
// while they are read again (its rows need the repeated runs' statistics),
// each through a temporary file that replaces the old one only when all of
// it was written; then the plots, report.html and the summary.
int report_dir(const std::string& path, PlotOptions plot, std::ostream& out, std::ostream& err) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    err << "benchlog: " << terminal_text(path) << ": "
        << (errno == ENOENT ? "no such directory" : "not a directory") << "\n";
    return 1;
  }
  std::string dir = path + (path.back() == '/' ? "" : "/");
  TempFile tj, tc;
  std::string why;
  if (!open_temp_beside(dir + "results.json", tj, why) || !open_temp_beside(dir + "results.csv", tc, why)) {
    err << "benchlog: " << terminal_text(why) << "\n";
    discard_temp(tj);
    return 1;
  }
  Reading rd;
  LatestBlocks latest;
  PageBlocks page;
  RepeatColumns repeats;
  ContentionTally tally;
  int ej, ec;
  {
    FdStream js(tj.fd), cs(tc.fd);
    JsonWriter w{&js.stream()};
    json_begin(w);
    BlockSink sink = sink_to(rd, err, [&](Block&& b) {
      json_block(w, b);
      tally_contention(tally, b);
      keep_for_page(page, b);
      keep_latest(latest, std::move(b));
    });
    read_path(path, sink);
    json_end(w, rd.errors);
    ej = js.finish();
    repeats = repeat_columns(std::move(*w.groups));
    repeats.contention = contention_beside_any({path});
    csv_header(cs.stream(), repeats.any, repeats.contention);
    BlockSink again;
    again.block = [&](Block&& b) { csv_block(b, cs.stream(), repeats); };
    again.diagnostic = [](const Diagnostic&) {};
    again.file_failed = [](const std::string&) {};
    read_path(path, again);
    ec = cs.finish();
  }
  if (ej || ec) {
    err << "benchlog: cannot write " << terminal_text(dir) << (ej ? "results.json: " : "results.csv: ")
        << std::strerror(ej ? ej : ec) << "\n";
    discard_temp(tj);
    discard_temp(tc);
    return 1;
  }
  if (!commit_temp(tj, why) || !commit_temp(tc, why)) {
    err << "benchlog: " << terminal_text(why) << "\n";
    discard_temp(tc);
    return 1;
  }
  int status = rd.failed ? 1 : 0;
  plot.out_dir = dir + "plots";
  bool ok = true;
  std::vector<std::string> svgs;
  if (rd.blocks != 0) svgs = write_plots(plot_choice(page, latest), plot, err, ok);
  if (!ok) status = 1;
  bool html = write_page(page, latest, rd, {path}, read_plots(svgs), dir + "report.html", err);
  if (!html) status = 1;
  out << "Wrote " << dir << "results.json, " << dir << "results.csv, " << svgs.size() << " plots in "
      << plot.out_dir << "/" << (html ? " and " + dir + "report.html" : "") << "\n";
  write_summary(latest.kept, repeats.groups, out);
  write_contention_summary(tally, out);
  return finish(out, err, status);
}

}  // namespace

int benchlog_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return usage(err, "");
  const std::string& cmd = args[0];
  if (cmd == "-h" || cmd == "--help" || cmd == "help") {
    write_usage(out);
    return finish(out, err, 0);
  }
  if (cmd == "changes") return changes_main(args, out, err);
  if (cmd == "files") {
    const bool all = args.size() == 2 && args[1] == "--all";
    if (args.size() > 1 && !all) return usage(err, "files takes no arguments but --all");
    for (const ProgramInfo& p : programs()) out << p.results_file << "\n";
    // What a run keeps beside them, for whoever copies a results folder.
    if (all) out << kContentionFileName << "\n";
    return finish(out, err, 0);
  }
  ArgsParser parse = args_parser(cmd);
  if (parse == nullptr) return usage(err, "unknown command '" + cmd + "'");
  CommandArgs ca;
  if (std::string why = parse(args, ca); !why.empty()) return usage(err, why);
  std::vector<std::string>& paths = ca.paths;
  PlotOptions& plot = ca.plot;
  const CompareOptions& cmp = ca.compare;
  const std::string& html_file = ca.html_file;
  bool quiet_only = ca.quiet_only;
  contention_thresholds = ca.busy_at;
  if (cmd == "compare") {
    // One input at a time, read whole (an input is a machine's few files)
    // and reduced to its figures' values, so that many inputs fit.
    CompareBuilder inputs;
    inputs.expect_columns = paths.size();  // room for all of them at the first
    Reading rd;
    std::vector<ContentionTally> tallies(paths.size());
    for (size_t k = 0; k < paths.size(); ++k) {
      ParseResult r;
      BlockSink sink = sink_to(rd, err, [&](Block&& b) {
        tally_contention(tallies[k], b);
        if (!(quiet_only && b.contention && b.contention->marked())) r.blocks.push_back(std::move(b));
      });
      read_path(paths[k], sink);
      compare_add(inputs, compare_source(r, paths[k]));
    }
    CompareTable table = compare_finish(inputs, cmp);
    if (cmp.csv) {
      const CompareCsvExtra quiet = contention_compare_csv(tallies, quiet_only);
      write_compare_csv(table, out, &quiet);
    } else {
      write_compare_text(table, out);
      write_contention_compare(paths, tallies, quiet_only, out);
    }
    return finish(out, err, rd.failed ? 1 : 0);
  }
  if (cmd == "report") return report_dir(paths[0], plot, out, err);
  if (paths.empty()) paths.push_back(".");
  // Every command reads the inputs block by block: json and csv write each
  // block as it comes, summary and plot keep only the blocks they show;
  // json and summary gather the repeated runs as they read, csv reads
  // twice (its rows need the repeated runs' statistics).
  Reading rd;
  LatestBlocks latest;
  GroupAccumulator groups;
  RepeatColumns repeats;
  ContentionTally tally;
  PageBlocks page;
  JsonWriter w{&out};
  std::function<void(Block&&)> each;
  if (cmd == "json") {
    json_begin(w);
    each = [&w](Block&& b) { json_block(w, b); };
  } else if (cmd == "csv") {
    repeats = repeats_of(paths);
    csv_header(out, repeats.any, repeats.contention);
    each = [&out, &repeats](Block&& b) { csv_block(b, out, repeats); };
  } else if (cmd == "summary") {
    each = [&latest, &groups, &tally](Block&& b) {
      group_add(groups, b);
      tally_contention(tally, b);
      keep_latest(latest, std::move(b));
    };
  } else if (cmd == "html") {
    each = [&latest, &page](Block&& b) {
      keep_for_page(page, b);
      keep_latest(latest, std::move(b));
    };
  } else if (cmd == "plot") {
    each = [&latest](Block&& b) { keep_most_complete(latest, std::move(b)); };
  } else {
    each = [&latest](Block&& b) { keep_latest(latest, std::move(b)); };
  }
  BlockSink sink = sink_to(rd, err, each);
  for (auto& p : paths) read_path(p, sink);
  int status = rd.failed ? 1 : 0;
  if (cmd == "json") json_end(w, rd.errors);
  if (cmd == "summary") {
    group_finish(groups);
    write_summary(latest.kept, groups, out);
    write_contention_summary(tally, out);
  }
  if (cmd == "plot") {
    bool ok = true;
    if (rd.blocks == 0) {
      err << "benchlog: nothing to plot: no block with figures\n";
      ok = false;
    } else {
      for (auto& svg : write_plots(latest.kept, plot, err, ok)) out << svg << "\n";
    }
    if (!ok) status = 1;
  }
  if (cmd == "html") {
    bool ok = true;
    auto svgs = rd.blocks == 0 ? std::map<std::string, std::string>() : draw_plots(plot_choice(page, latest), plot, err, ok);
    std::vector<std::string> dirs;
    struct stat st;
    for (auto& p : paths)
      if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) dirs.push_back(p);
    if (!write_page(page, latest, rd, dirs, svgs, html_file, err) || !ok) status = 1;
  }
  return finish(out, err, status);
}

}  // namespace benchlog
