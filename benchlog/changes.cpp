// benchlog changes: reads local folders, builds each machine's history
// (its blocks in time order), and prints the change events found in it.
#include "benchlog/changes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>

#include "benchlog/escape.h"
#include "benchlog/group.h"
#include "benchlog/outfile.h"
#include "benchlog/words.h"

namespace benchlog {

const char kChangesUsage[] =
    "usage: benchlog changes [PATH...] [--json] [--alpha P] [--min-segment N] [--window N]\n"
    "                        [--min-figures N]\n"
    "  The change events in the history of each machine the results files hold:\n"
    "  figures whose level moved, grouped per program when they moved within N runs\n"
    "  (--window, default 3) of each other.  --alpha is the false discovery rate over\n"
    "  a machine's figures (default 0.01), --min-segment the fewest runs on each side\n"
    "  of a change (default 4), --min-figures the figures that must move together\n"
    "  (default 2).  Exit status 0: nothing changed, 4: a change was\n"
    "  found, 1: an input could not be read, 2: usage.\n";

namespace {

int usage(std::ostream& err, const std::string& why) {
  err << usage_line("changes", why, unknown_option_of(why), {"--json", "--alpha", "--min-segment", "--window", "--min-figures"});
  return 2;
}

bool whole_number(const std::string& s, int lo, int hi, int& v) {
  if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  v = std::atoi(s.c_str());
  return v >= lo && v <= hi;
}

}  // namespace

void changes_add(ChangesBuilder& b, const Block& block) {
  if (block.figures.empty()) return;
  MachineId id = machine_id(block);
  size_t i = 0;
  while (i < b.keys.size() && b.keys[i] != id.key) ++i;
  if (i == b.keys.size()) {
    b.keys.push_back(id.key);
    b.ids.push_back(std::move(id));
    b.histories.emplace_back();
  }
  HistoryRun run;
  run.date = block.start;
  run.where = block.file + ":" + std::to_string(block.line);
  run.program = block.program;
  run.build = block.build;
  history_add(b.histories[i], std::move(run), block.figures);
}

std::vector<MachineChanges> changes_finish(ChangesBuilder& b, const EventOptions& opt) {
  std::vector<MachineChanges> out;
  const std::vector<std::string> labels = distinct_labels(b.ids);
  for (size_t i = 0; i < b.histories.size(); ++i) {
    History& h = b.histories[i];
    history_finish(h);
    MachineChanges m;
    m.label = labels[i];
    m.runs = static_cast<int>(h.runs.size());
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
    for (const ChangeEvent& e : m.events) {
      // Each line made safe for the terminal, its line end kept.
      std::string text = event_text(e, "  ");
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

void write_changes_json(const std::vector<MachineChanges>& ms, const EventOptions& opt, std::ostream& out) {
  out << "{\"format\": \"benchlog changes 1\", \"alpha\": " << number_text(opt.change.alpha)
      << ", \"min_segment\": " << opt.change.min_segment << ", \"window\": " << opt.window
      << ", \"min_figures\": " << opt.min_figures << ", \"machines\": [";
  for (size_t i = 0; i < ms.size(); ++i) {
    const MachineChanges& m = ms[i];
    out << (i ? ", " : "") << "{\"machine\": " << nlohmann::json(m.label).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << ", \"runs\": " << m.runs
        << ", \"series\": " << m.series << ", \"events\": [";
    for (size_t k = 0; k < m.events.size(); ++k) out << (k ? ", " : "") << event_json(m.events[k], m.label);
    out << "]}";
  }
  out << "]}\n";
}

int changes_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  EventOptions opt;
  bool json = false;
  std::vector<std::string> paths;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      out << kChangesUsage;
      return out.flush() ? 0 : 1;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--alpha" || a == "--min-segment" || a == "--window" || a == "--min-figures") {
      if (i + 1 == args.size()) return usage(err, a + " needs a number");
      const std::string& v = args[++i];
      if (a == "--alpha") {
        char* end = nullptr;
        double x = std::strtod(v.c_str(), &end);
        if (v.empty() || *end != '\0' || !(x > 0 && x < 1))
          return usage(err, "--alpha needs a number between 0 and 1, not '" + v + "'");
        opt.change.alpha = x;
      } else if (a == "--min-segment") {
        if (!whole_number(v, 2, 1000, opt.change.min_segment))
          return usage(err, "--min-segment needs a whole number from 2 to 1000, not '" + v + "'");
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
      paths.push_back(a);
    }
  }
  if (paths.empty()) paths.push_back(".");
  ChangesBuilder b;
  bool failed = false;
  BlockSink sink;
  sink.block = [&b](Block&& block) { changes_add(b, block); };
  sink.diagnostic = [&err](const Diagnostic& d) { err << terminal_text(format_diagnostic(d)) << "\n"; };
  sink.file_failed = [&failed](const std::string&) { failed = true; };
  for (const std::string& p : paths) read_path(p, sink);
  std::vector<MachineChanges> ms = changes_finish(b, opt);
  if (json) write_changes_json(ms, opt, out);
  else write_changes_text(ms, out);
  bool any = false;
  for (const MachineChanges& m : ms) any = any || !m.events.empty();
  errno = 0;
  if (!out.flush()) {
    int e = stream_error(out) ? stream_error(out) : errno;
    err << "benchlog: cannot write standard output" << (e ? std::string(": ") + std::strerror(e) : "") << "\n";
    return 1;
  }
  if (failed) return 1;
  return any ? 4 : 0;
}

}  // namespace benchlog
