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
#include "benchlog/words.h"
#include "benchlog/writer.h"

namespace benchlog {

namespace {

// Each command's lines of the usage, and the options it takes (for the
// guess on a mistyped one).
struct CommandUsage {
  // Compared whole with args[0]; the names are also the guesses offered for an unknown command.
  const char* command;
  // Each line has to end in a newline: the printing loops go on from end + 1, which wraps to 0
  // when find gives npos, so a text without its last newline would be printed without end. An
  // empty text prints nothing.
  const char* text;
  // Serves the guess alone: the parsers test for their options themselves, so a new option has to
  // be added in both places.
  std::vector<std::string> options;
};

// Built at the first call and kept, so pointers into it stay good. Its order is that of the usage.
// Entries with an empty text add no line, as the serve entry names them, but they still count as
// known commands.
const std::vector<CommandUsage>& commands() {
  static const std::vector<CommandUsage> kCommands = {
      {"json", "benchlog json [PATH...]            results as one JSON document\n", {"--busy-at"}},
      {"csv", "benchlog csv [PATH...]             one figure per row, RFC 4180\n", {"--busy-at"}},
      {"plot",
       "benchlog plot [PATH...] -o DIR [--caches SIZE,...]\n"
       "                                   SVG plots, gnuplot scripts and data in DIR\n",
       {"-o", "--output", "--caches", "--busy-at"}},
      {"html",
       "benchlog html [PATH...] -o FILE [--caches SIZE,...] [--since DATE] [--until DATE]\n"
       "                                   one self-contained HTML page\n",
       {"-o", "--output", "--caches", "--busy-at", "--since", "--until"}},
      {"compare",
       "benchlog compare A B [--csv] [--alpha P] [--quiet-only] [--since DATE] [--until DATE]\n"
       "                                   B against A: medians, B/A, U test\n"
       "benchlog compare A B C... [--csv] [--alpha P] [--outlier PCT]\n"
       "                                   one column per input, ratios to A,\n"
       "                                   slow inputs marked\n",
       {"--csv", "--alpha", "--outlier", "--quiet-only", "--busy-at", "--since", "--until"}},
      {"summary", "benchlog summary [PATH...]         headline figures\n", {"--busy-at"}},
      {"changes",
       "benchlog changes [PATH...] [--json] [--alpha P]\n"
       "                                   change events in each machine's history\n"
       "                                   (exit 4 when one was found)\n",
       {}},
      {"report",
       "benchlog report DIR [--caches SIZE,...] [--since DATE] [--until DATE]\n"
       "                                   all of it for DIR: DIR/results.json,\n"
       "                                   DIR/results.csv, DIR/plots/, DIR/report.html\n"
       "                                   and the summary\n",
       {"--caches", "--busy-at", "--since", "--until"}},
      {"files",
       "benchlog files [--all]             the results files' names, one a line\n"
       "                                   (--all: and the contention record's)\n",
       {"--all"}},
      {"serve",
       "benchlog serve|token|upload|fleet-status ...\n"
       "                                   the results service (benchlog serve --help)\n",
       {}},
      {"token", "", {}},
      {"upload", "", {}},
      {"fleet-status", "", {}},
  };
  return kCommands;
}

const CommandUsage* command_usage(const std::string& command) {
  for (const CommandUsage& c : commands())
    if (command == c.command) return &c;
  return nullptr;
}

// The notes under the usage: what PATH and SIZE are, and the busy mark.
void write_notes(std::ostream& o, bool paths = true, bool sizes = true, bool busy = true, bool quiet_only = true,
                 bool dates = true) {
  if (paths)
    o << "PATH is a results file (Whets.txt, Hoplog.txt, Strider.txt, DUZIdid.txt or any\n"
         "file holding their blocks) or a directory holding them; the default is '.'.\n";
  if (sizes) o << "SIZE is a cache size such as 32K, 1M or 1536KB.\n";
  if (dates)
    o << "DATE is 2026-11-26 or 2026-11-26T08:00: --since and --until keep the blocks\nstarted in that range (the day or minute until names included).\n";
  // The busy note comes last, so returning here drops nothing else.
  if (!busy) return;
  o << "A block is marked when its run's contention.jsonl shows the machine busy;\n--busy-at OTHERS,STEAL,CLOCK (default "
    << default_thresholds_arg() << ") sets when"
    << (quiet_only ? ", and\ncompare --quiet-only leaves marked blocks out.\n" : ".\n");
}

// The whole usage: every command, then the notes.
void write_usage(std::ostream& o) {
  // Declared outside both loops, so the whole usage has a single "usage: "; later lines are
  // indented by the same seven characters.
  bool first = true;
  for (const CommandUsage& c : commands()) {
    std::string text = c.text;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      // The + 1 takes the newline along. With two lines of two letters, the first has at 0 and end
      // 2, so three characters are printed and the next line starts at 3.
      o << (first ? "usage: " : "       ") << text.substr(at, end - at + 1);
      first = false;
      at = end + 1;
    }
  }
  write_notes(o);
}

// One command's usage, for benchlog CMD --help.
void write_command_usage(const CommandUsage& c, std::ostream& o) {
  std::string text = c.text;
  for (size_t at = 0, n = 0; at < text.size(); ++n) {
    size_t end = text.find('\n', at);
    o << (n == 0 ? "usage: " : "       ") << text.substr(at, end - at + 1);
    at = end + 1;
  }
  const std::string cmd = c.command;
  // files takes no PATH, SIZE, DATE or --busy-at, so none of the notes applies.
  if (cmd == "files") return;
  const bool sizes = cmd == "plot" || cmd == "html" || cmd == "report";
  write_notes(o, true, sizes, cmd != "plot", cmd == "compare", cmd == "compare" || cmd == "html" || cmd == "report");
}

// A usage error: one line, a guess at a mistyped option, and where the
// command's usage is.
int usage_error(std::ostream& err, const std::string& command, const std::string& why) {
  // Null for the empty command, which then has no options to guess from.
  const CommandUsage* c = command_usage(command);
  err << usage_line(command, why, unknown_option_of(why), c ? c->options : std::vector<std::string>{});
  return 2;
}

// The blocks of the inputs read into the report builder and handed to the
// writers as they come; the problems are printed as they come and kept.
void read_inputs(ReportBuilder& b, const std::vector<Writer*>& writers, std::ostream& err) {
  Report& r = b.report;
  BlockSink sink;
  sink.block = [&b, &writers](Block&& block) {
    // Tested ahead of the writers and the report, so a block outside the range reaches neither and
    // is just counted.
    if (!in_range(block.start, b.report.since, b.report.until)) {
      ++b.report.out_of_range;
      return;
    }
    // The writers come before report_add, which is given the block to move from; nothing may read
    // it after that. A writer without a block function does its work in end, from the finished
    // report.
    for (Writer* w : writers)
      if (w->block) w->block(block);
    report_add(b, std::move(block));
  };
  // A diagnostic is printed and kept but leaves failed as it is; file_failed below sets it, and
  // that makes the exit status 1.
  sink.diagnostic = [&r, &err](const Diagnostic& d) {
    err << terminal_text(format_diagnostic(d)) << "\n";
    r.errors.push_back(d);
  };
  sink.file_failed = [&r](const std::string& f) {
    r.failed = true;
    r.failed_files.push_back(f);
  };
  // Copied before r.paths is emptied, as the loop would otherwise have nothing to go through.
  const std::vector<std::string> paths = r.paths;
  r.paths.clear();
  struct stat st;
  for (const std::string& p : paths) {
    // A path that stat cannot find is not refused here: it goes on to read_path like the others.
    if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) r.dirs.push_back(p);
    report_input(b, p);
    read_path(p, sink);
  }
  report_finish(b);
}

// A failed write on standard output is an error like any other.
int finish(std::ostream& out, std::ostream& err, int status) {
  // Cleared so that an error left by some earlier call is not given as the reason.
  errno = 0;
  // The stream's state is tested, so a write that failed before this flush is caught as well.
  if (out.flush()) return status;
  // The stream's own error is preferred to errno; when both are 0 the message goes without a
  // reason.
  int e = stream_error(out) ? stream_error(out) : errno;
  err << "benchlog: cannot write standard output" << (e ? std::string(": ") + std::strerror(e) : "") << "\n";
  return 1;
}

// The streams are kept as pointers, so they must outlive the writers made from this setup.
WriterSetup setup_of(const CommandArgs& ca, std::ostream& out, std::ostream& err) {
  WriterSetup s;
  s.out = &out;
  s.err = &err;
  s.paths = ca.paths;
  s.plot = ca.plot;
  s.file = ca.html_file;
  s.compare = ca.compare;
  s.quiet_only = ca.quiet_only;
  return s;
}

// The needs of all the writers are added up, so one reading of the inputs serves them together.
// read_inputs later takes its paths and date range from the report filled here.
ReportBuilder builder_for(const CommandArgs& ca, const std::vector<Writer*>& writers) {
  ReportBuilder b;
  for (const Writer* w : writers) add_needs(b.needs, w->needs);
  b.compare = ca.compare;
  b.report.quiet_only = ca.quiet_only;
  b.report.since = ca.since;
  b.report.until = ca.until;
  b.report.paths = ca.paths;
  b.inputs.expect_columns = ca.paths.size();  // room for all of them at the first
  return b;
}

// report DIR: results.json and results.csv written as the files are read
// (csv's repeat columns need a first reading), each through a temporary
// file that replaces the old one only when all of it was written; then the
// plots, report.html and the summary.
int report_dir(CommandArgs ca, std::ostream& out, std::ostream& err) {
  // report_args has made sure of exactly one path that is not empty, which path.back() below
  // relies on.
  const std::string path = ca.paths[0];
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    err << "benchlog: " << terminal_text(path) << ": "
        << (errno == ENOENT ? "no such directory" : "not a directory") << "\n";
    return 1;
  }
  std::string dir = path + (path.back() == '/' ? "" : "/");
  TempFile tj, tc;
  std::string why;
  // The csv file is not opened when the json one fails. When the csv one fails, the json file is
  // already open and has to be discarded.
  if (!open_temp_beside(dir + "results.json", tj, why) || !open_temp_beside(dir + "results.csv", tc, why)) {
    err << "benchlog: " << terminal_text(why) << "\n";
    discard_temp(tj);
    return 1;
  }
  // ca is this function's own copy, so the two output names can be set without touching the
  // caller's.
  ca.plot.out_dir = dir + "plots";
  ca.html_file = dir + "report.html";
  WriterSetup s = setup_of(ca, out, err);
  // Set before the setup is copied: the copies share one map through the pointer, and its size is
  // the number of plots reported below.
  s.svgs = std::make_shared<std::map<std::string, std::string>>();
  int ej, ec;
  Report report;
  {
    // Declared ahead of the writers, which hold pointers to these streams, so the streams are
    // destroyed after them.
    FdStream js(tj.fd), cs(tc.fd);
    // The copies differ from s in their output alone: json and csv go to the temporary files, the
    // other writers keep out.
    WriterSetup sj = s, sc = s;
    sj.out = &js.stream();
    sc.out = &cs.stream();
    Writer json = json_writer(sj), csv = csv_writer(sc), plot = plot_writer(s), html = html_writer(s),
           summary = summary_writer(s);
    std::vector<Writer*> all = {&json, &csv, &plot, &html, &summary};
    ReportBuilder b = builder_for(ca, all);
    read_inputs(b, all, err);
    // The report is moved out, so b.report is not to be used from here on.
    report = std::move(b.report);
    json.end(report);
    csv.end(report);
    // Both streams are finished before either result is looked at; if both failed, the message
    // names results.json.
    ej = js.finish();
    ec = cs.finish();
    if (ej || ec) {
      err << "benchlog: cannot write " << terminal_text(dir) << (ej ? "results.json: " : "results.csv: ")
          << std::strerror(ej ? ej : ec) << "\n";
      discard_temp(tj);
      discard_temp(tc);
      return 1;
    }
    // The csv file is not committed when the json one fails. When the csv one fails, results.json
    // has been committed already, so there is just tc to discard.
    if (!commit_temp(tj, why) || !commit_temp(tc, why)) {
      err << "benchlog: " << terminal_text(why) << "\n";
      discard_temp(tc);
      return 1;
    }
    // From here a failure sets the status to 1 but stops nothing: the page and the summary are
    // still tried after a failed plot.
    int status = report.failed ? 1 : 0;
    if (!plot.end(report)) status = 1;
    bool page = html.end(report);
    if (!page) status = 1;
    // Printed ahead of the summary; report.html is named only if it was written.
    out << "Wrote " << dir << "results.json, " << dir << "results.csv, " << s.svgs->size() << " plots in "
        << ca.plot.out_dir << "/" << (page ? " and " + dir + "report.html" : "") << "\n";
    summary.end(report);
    return finish(out, err, status);
  }
}

}  // namespace

// Returns 2 for a usage error, 1 when an input could not be read or an output not written, else 0;
// changes_main gives its own status.
int benchlog_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // No command is an error, so the usage goes to err with status 2; asked for by name, it goes to
  // out with 0.
  if (args.empty()) {
    write_usage(err);
    return 2;
  }
  const std::string& cmd = args[0];
  if (cmd == "-h" || cmd == "--help" || cmd == "help") {
    write_usage(out);
    return finish(out, err, 0);
  }
  const CommandUsage* usage = command_usage(cmd);
  if (usage == nullptr) {
    std::vector<std::string> names;
    for (const CommandUsage& c : commands()) names.push_back(c.command);
    err << usage_line("", "unknown command '" + cmd + "'", cmd, names);
    return 2;
  }
  // Handed over before the search for --help, so changes_main gets that option itself.
  if (cmd == "changes") return changes_main(args, out, err);
  // --help anywhere after the command: that command's usage.
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--help" || args[i] == "-h") {
      // Found before any parsing, so wrong words beside it do not matter: "plot --bogus --help"
      // prints the usage and gives 0.
      write_command_usage(*usage, out);
      return finish(out, err, 0);
    }
  if (cmd == "files") {
    const bool all = args.size() == 2 && args[1] == "--all";
    if (args.size() > 1 && !all)
      return usage_error(err, cmd, args[1][0] == '-' ? "unknown option " + args[1] : "files takes no paths");
    for (const ProgramInfo& p : programs()) out << p.results_file << "\n";
    // What a run keeps beside them, for whoever copies a results folder.
    if (all) out << kContentionFileName << "\n";
    return finish(out, err, 0);
  }
  ArgsParser parse = args_parser(cmd);
  if (parse == nullptr) return usage_error(err, "", "unknown command '" + cmd + "'");
  CommandArgs ca;
  // The parser stops at its first error; ca may be partly filled by then and is not used.
  if (std::string why = parse(args, ca); !why.empty()) return usage_error(err, cmd, why);
  // Not part of ca but shared by the program, so it is set before report_dir or read_inputs meets
  // the first block.
  contention_thresholds = ca.busy_at;
  // report has five writers and files to replace, where the other commands have a single writer.
  if (cmd == "report") return report_dir(ca, out, err);
  // Every command reads the inputs block by block into the report model:
  // json and csv write each block as it comes, the others keep only what
  // they show and write it once the report is made.
  if (cmd != "compare" && ca.paths.empty()) ca.paths.push_back(".");
  // writer_for gives a maker, called with the setup. read_inputs gets just the address of w, so w
  // must live until end is done.
  Writer w = writer_for(cmd)(setup_of(ca, out, err));
  ReportBuilder b = builder_for(ca, {&w});
  read_inputs(b, {&w}, err);
  int status = b.report.failed ? 1 : 0;
  if (!w.end(b.report)) status = 1;
  // Last, because end may still write to out.
  return finish(out, err, status);
}

}  // namespace benchlog
