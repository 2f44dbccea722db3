// benchlog changes: reads local folders, builds each machine's history
// (its blocks in time order), and prints the change events found in it.
#include "benchlog/changes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>

#include "benchlog/contention.h"
#include "benchlog/env_json.h"
#include "benchlog/escape.h"
#include "benchlog/group.h"
#include "benchlog/outfile.h"
#include "benchlog/words.h"
#include "benchlog/run_json.h"

namespace benchlog {

// The defaults quoted here are plain text. The 0.01 for --alpha and the 4 for --min-segment repeat
// the initial values in ChangeOptions, so a change there must be made here by hand as well.
const char kChangesUsage[] =
    "usage: benchlog changes [PATH...] [--json] [--with-busy] [--alpha P] [--min-segment N]\n"
    "                        [--window N] [--min-figures N]\n"
    "  The change events in the history of each machine the results files hold:\n"
    "  figures whose level moved, grouped per program when they moved within N runs\n"
    "  (--window, default 3) of each other.  --alpha is the false discovery rate over\n"
    "  a machine's figures (default 0.01), --min-segment the fewest runs on each side\n"
    "  of a change (default 4), --min-figures the figures that must move together\n"
    "  (default 2).  Blocks measured on a busy machine (marked in contention.jsonl)\n"
    "  are left out and named; --with-busy keeps them.  Each change names what\n"
    "  changed in the folders' env.json (or the machine lines) across it.\n"
    "  Exit status 0: nothing changed, 4: a change was\n"
    "  found, 1: an input could not be read, 2: usage.\n";

namespace {

// Writes the message to err and returns 2, the usage status, so that the option loop can hand the
// result straight back as its own.
int usage(std::ostream& err, const std::string& why) {
  err << usage_line("changes", why, unknown_option_of(why), {"--json", "--alpha", "--min-segment", "--window", "--min-figures"});
  return 2;
}

// Digits only: a sign, a blank or a fraction is refused before the conversion. The limit of six
// characters keeps atoi within int and still admits 100000, the largest bound asked for here. v is
// overwritten even when the value is out of range, so a caller must not use it after false.
bool whole_number(const std::string& s, int lo, int hi, int& v) {
  if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  v = std::atoi(s.c_str());
  return v >= lo && v <= hi;
}

}  // namespace

// Files one block under its machine's history. The vectors keys, ids, histories, left_out and
// sources of the builder run in parallel: index i means the same machine in all of them. Blocks
// without figures add nothing, not even a machine.
void changes_add(ChangesBuilder& b, const Block& block) {
  if (block.figures.empty()) return;
  MachineId id = machine_id(block);
  const std::string key = history_key(block);
  size_t i = 0;
  while (i < b.keys.size() && b.keys[i] != key) ++i;
  // A new machine gets its slot before the busy test below, so one whose blocks are all left out
  // still appears in the result, with 0 runs and its left-out list.
  if (i == b.keys.size()) {
    b.keys.push_back(key);
    b.ids.push_back(std::move(id));
    b.histories.emplace_back();
    b.left_out.emplace_back();
    b.sources.emplace_back();
  }
  std::string where = block.file + ":" + std::to_string(block.line);
  // A marked block must leave before history_add: it then enters neither the history nor sources,
  // and the two stay paired.
  if (!b.with_busy && block.contention && block.contention->marked()) {
    b.left_out[i].push_back(where + " " + (block.start.empty() ? "(no date)" : block.start) + ": " +
                            contention_words(*block.contention));
    return;
  }
  HistoryRun run;
  run.date = block.start;
  run.where = std::move(where);
  run.program = block.program;
  run.build = block.build;
  run.system = block.machine.os;
  run.build_line = block.build_line;
  history_add(b.histories[i], std::move(run), block.figures);
  // One source for each run, pushed in the same order, so that sources[i][r] tells where run r of
  // history i came from. changes_attach_env relies on this pairing.
  b.sources[i].push_back({block.file, block.build});
}

// Gives runs the environment record of their folder. It finds them by their position as added, so
// it has to come after the last changes_add and before changes_finish, where history_finish works
// on the same runs.
void changes_attach_env(ChangesBuilder& b, std::vector<std::string>& problems) {
  // Per folder, per file and build, the runs in the order added.
  std::map<std::string, std::map<std::pair<std::string, int>, std::vector<std::pair<size_t, size_t>>>> folders;
  for (size_t m = 0; m < b.sources.size(); ++m)
    for (size_t r = 0; r < b.sources[m].size(); ++r) {
      const std::string& file = b.sources[m][r].file;
      size_t slash = file.rfind('/');
      // The slash is kept: "a/Whets.txt" gives "a/", and "/Whets.txt" gives "/" rather than an
      // empty name.
      std::string dir = slash == std::string::npos ? "." : file.substr(0, slash + 1);
      folders[dir][{file, b.sources[m][r].build}].push_back({m, r});
    }
  for (auto& [dir, files] : folders) {
    // One record per folder, shared by the runs that point to it.
    auto env = std::make_shared<EnvRecord>();
    std::string why;
    if (!read_env_json(dir, *env, why)) {
      // A false return with an empty why passes without a message; in both cases the folder's runs
      // are left without a record from here.
      if (!why.empty()) problems.push_back(why);
      continue;
    }
    size_t repeat = 1;
    std::string path, text;
    if (read_run_json(dir, path, text)) {
      // Parsed without exceptions: broken text gives a value that is no object, so repeat stays 1,
      // as it does when the field is absent, not an integer, or below 1.
      nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
      if (j.is_object() && j.contains("repeat") && j["repeat"].is_number_integer() && j["repeat"].get<int64_t>() > 0)
        repeat = static_cast<size_t>(std::min<int64_t>(j["repeat"].get<int64_t>(), 1000));
    }
    // Only the last repeat runs of each file and build get the record. With 5 runs and repeat 3, k
    // starts at 2, so runs 2, 3 and 4 get it; with 2 runs and repeat 3, both do.
    for (auto& [file, runs] : files)
      for (size_t k = runs.size() > repeat ? runs.size() - repeat : 0; k < runs.size(); ++k)
        b.histories[runs[k].first].runs[runs[k].second].env = env;
  }
}

std::vector<MachineChanges> changes_finish(ChangesBuilder& b, const EventOptions& opt) {
  std::vector<MachineChanges> out;
  // The folder is cut from the key between the 7 characters of "folder " and the line end: in
  // "folder /a/b" plus a newline, the newline is at 11, so 4 characters are taken, "/a/b".
  std::vector<std::string> labels = distinct_labels(b.ids);
  // A hostless machine's history is its folder's: named with it.
  for (size_t i = 0; i < labels.size(); ++i)
    if (b.keys[i].compare(0, 7, "folder ") == 0) labels[i] += " in " + b.keys[i].substr(7, b.keys[i].find('\n') - 7);
  for (size_t i = 0; i < b.histories.size(); ++i) {
    History& h = b.histories[i];
    history_finish(h);
    MachineChanges m;
    m.label = labels[i];
    // Counts the blocks kept in the history; those left out as busy are not among them.
    m.runs = static_cast<int>(h.runs.size());
    m.left_out = b.left_out[i];
    // Besides returning the events, the call fills in m.series through the pointer.
    m.events = find_events(h, opt, &m.series);
    out.push_back(std::move(m));
  }
  return out;
}

void write_changes_text(const std::vector<MachineChanges>& ms, std::ostream& out) {
  size_t events = 0;
  for (const MachineChanges& m : ms) {
    out << terminal_text(m.label) << ": " << m.runs << " blocks, " << m.series << " figures with enough runs, "
        << (m.events.empty() ? "no change" : std::to_string(m.events.size()) +
                                                 (m.events.size() == 1 ? " change" : " changes"))
        << "\n";
    if (!m.left_out.empty()) {
      out << "  " << m.left_out.size() << (m.left_out.size() == 1 ? " block" : " blocks")
          << " measured on a busy machine left out (--with-busy keeps them):\n";
      for (const std::string& l : m.left_out) out << "    " << terminal_text(l) << "\n";
    }
    for (const ChangeEvent& e : m.events) {
      // Each line made safe for the terminal, its line end kept.
      std::string text = event_text(e, "  ");
      // A text that ends in a newline gives no empty last line, since at then equals its size; one
      // without a final newline still has its last line printed.
      for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out << terminal_text(text.substr(at, end - at)) << "\n";
      }
    }
    events += m.events.size();
  }
  if (ms.empty()) out << "no blocks with figures\n";
}

void write_changes_json(const std::vector<MachineChanges>& ms, const EventOptions& opt, std::ostream& out,
                        bool with_busy) {
  out << "{\"format\": \"benchlog changes 1\", \"with_busy\": " << (with_busy ? "true" : "false")
      << ", \"alpha\": " << number_text(opt.change.alpha)
      << ", \"min_segment\": " << opt.change.min_segment << ", \"window\": " << opt.window
      << ", \"min_figures\": " << opt.min_figures << ", \"machines\": [";
  for (size_t i = 0; i < ms.size(); ++i) {
    const MachineChanges& m = ms[i];
    // A label or file name may hold bytes that are not UTF-8, on which dump would throw by
    // default; the replace handler writes a substitute character instead.
    out << (i ? ", " : "") << "{\"machine\": " << nlohmann::json(m.label).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << ", \"runs\": " << m.runs
        << ", \"series\": " << m.series << ", \"left_out\": "
        << nlohmann::json(m.left_out).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
        << ", \"events\": [";
    for (size_t k = 0; k < m.events.size(); ++k) out << (k ? ", " : "") << event_json(m.events[k], m.label);
    out << "]}";
  }
  out << "]}\n";
}

// Runs the stages in order: options, reading into the builder, environment records, events,
// output, exit status. args[0] is not examined.
int changes_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  EventOptions opt;
  bool json = false, with_busy = false;
  std::vector<std::string> paths;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      out << kChangesUsage;
      return out.flush() ? 0 : 1;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--with-busy") {
      with_busy = true;
    } else if (a == "--alpha" || a == "--min-segment" || a == "--window" || a == "--min-figures") {
      if (i + 1 == args.size()) return usage(err, a + " needs a number");
      const std::string& v = args[++i];
      if (a == "--alpha") {
        char* end = nullptr;
        double x = std::strtod(v.c_str(), &end);
        // Written as a negated range so that "nan", which strtod accepts, is refused too. The test
        // on *end refuses trailing text such as "0.05x".
        if (v.empty() || *end != '\0' || !(x > 0 && x < 1))
          return usage(err, "--alpha needs a number between 0 and 1, not '" + v + "'");
        opt.change.alpha = x;
      } else if (a == "--min-segment") {
        if (!whole_number(v, 2, 1000, opt.change.min_segment))
          return usage(err, "--min-segment needs a whole number from 2 to 1000, not '" + v + "'");
        // change_points_many skips series shorter than the larger of min_runs and twice
        // min_segment. Were min_runs left at 8, --min-segment 2 would still need 8 values; now 4
        // are enough.
        opt.change.min_runs = 2 * opt.change.min_segment;
      } else if (a == "--min-figures") {
        if (!whole_number(v, 1, 100000, opt.min_figures))
          return usage(err, "--min-figures needs a whole number from 1, not '" + v + "'");
      } else if (!whole_number(v, 0, 1000, opt.window)) {
        return usage(err, "--window needs a whole number from 0 to 1000, not '" + v + "'");
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return usage(err, "unknown option " + a);
    } else {
      // A lone "-" also arrives here and is taken as a path.
      paths.push_back(a);
    }
  }
  if (paths.empty()) paths.push_back(".");
  ChangesBuilder b;
  b.with_busy = with_busy;
  bool failed = false;
  BlockSink sink;
  sink.block = [&b](Block&& block) { changes_add(b, block); };
  sink.diagnostic = [&err](const Diagnostic& d) { err << terminal_text(format_diagnostic(d)) << "\n"; };
  // Only a file that gave no block sets the failure; diagnostics are printed without touching the
  // exit status.
  sink.file_failed = [&failed](const std::string&) { failed = true; };
  // All paths feed the same builder, so blocks with equal history keys from different folders join
  // one history.
  for (const std::string& p : paths) read_path(p, sink);
  std::vector<std::string> problems;
  changes_attach_env(b, problems);
  for (const std::string& p : problems) err << "benchlog: " << terminal_text(p) << "\n";
  std::vector<MachineChanges> ms = changes_finish(b, opt);
  if (json) write_changes_json(ms, opt, out, with_busy);
  else write_changes_text(ms, out);
  bool any = false;
  for (const MachineChanges& m : ms) any = any || !m.events.empty();
  // Cleared so that a value left by an earlier call is not reported as the cause of a failed
  // flush.
  errno = 0;
  if (!out.flush()) {
    int e = stream_error(out) ? stream_error(out) : errno;
    err << "benchlog: cannot write standard output" << (e ? std::string(": ") + std::strerror(e) : "") << "\n";
    return 1;
  }
  // An unreadable input outranks a found change: the events are already printed, but the status is
  // 1, not 4.
  if (failed) return 1;
  return any ? 4 : 0;
}

}  // namespace benchlog
