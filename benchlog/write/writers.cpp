// The writers of the command line over the report model (writer.h): each
// a few lines joining the report's data to its form's renderer.
#include "benchlog/writer.h"

#include <ostream>

#include "benchlog/html.h"

namespace benchlog {

namespace {

// A reading that only gathers the repeated runs: csv's rows need their
// statistics before the first row, so its inputs are read twice (the
// problems are told by the other reading).
std::shared_ptr<RepeatColumns> repeats_of(const std::vector<std::string>& paths) {
  GroupAccumulator acc;
  BlockSink quiet;
  quiet.block = [&acc](Block&& b) { group_add(acc, b); };
  quiet.diagnostic = [](const Diagnostic&) {};
  quiet.file_failed = [](const std::string&) {};
  for (const std::string& p : paths) read_path(p, quiet);
  // The accumulator is finished before the next line moves it away; acc must not be used after
  // that.
  group_finish(acc);
  auto c = std::make_shared<RepeatColumns>(repeat_columns(std::move(acc)));
  c->contention = contention_beside_any(paths);
  return c;
}

}  // namespace

Writer json_writer(const WriterSetup& s) {
  // Both closures hold the same JsonWriter through the shared pointer, so it outlives this
  // function and the end sees the state the blocks left.
  auto w = std::make_shared<JsonWriter>(JsonWriter{s.out});
  // This runs while the writer is being made, so the stream must be ready by then and the opening
  // precedes every block.
  json_begin(*w);
  Writer out;
  out.block = [w](const Block& b) { json_block(*w, b); };
  out.end = [w](const Report& r) {
    json_end(*w, r.errors);
    return true;
  };
  return out;
}

Writer csv_writer(const WriterSetup& s) {
  // The whole first reading happens here, because the header below already depends on its result.
  std::shared_ptr<RepeatColumns> repeats = repeats_of(s.paths);
  csv_header(*s.out, repeats->any, repeats->contention);
  Writer out;
  // The closure copies the stream pointer, not the reference s, which may be gone when blocks
  // arrive; the stream itself must outlive the writer.
  std::ostream* o = s.out;
  out.block = [o, repeats](const Block& b) { csv_block(b, *o, *repeats); };
  out.end = [](const Report&) { return true; };
  return out;
}

Writer summary_writer(const WriterSetup& s) {
  Writer out;
  // No block function is set, so out.block stays empty and must be tested before a call.
  out.needs.latest = out.needs.groups = out.needs.contention = true;
  std::ostream* o = s.out;
  out.end = [o](const Report& r) {
    write_summary(r.latest.kept, r.groups, *o);
    write_contention_summary(r.contention, *o);
    return true;
  };
  return out;
}

Writer plot_writer(const WriterSetup& s) {
  Writer out;
  out.needs.most_complete = true;
  // The copy of s shares the svgs map with the other holders of that pointer, so this end has to
  // run before the html writer's.
  out.end = [s](const Report& r) {
    if (r.blocks == 0) {
      // Alone it says so; in a report the page says what is missing.
      if (!s.svgs) *s.err << "benchlog: nothing to plot: no block with figures\n";
      return s.svgs != nullptr;
    }
    bool ok = true;
    std::vector<std::string> made = write_plots(r.complete.kept, s.plot, *s.err, ok);
    if (s.svgs)
      *s.svgs = read_plots(made);
    else
      for (const std::string& svg : made) *s.out << svg << "\n";
    // Plots that were made are passed on even when ok has turned false.
    return ok;
  };
  return out;
}

Writer html_writer(const WriterSetup& s) {
  Writer out;
  out.needs.page = true;
  out.end = [s](const Report& r) {
    bool ok = true;
    std::map<std::string, std::string> drawn;
    // A map that is set but empty still counts as given: nothing is drawn here.
    if (!s.svgs && r.blocks != 0) drawn = draw_plots(r.plotted, s.plot, *s.err, ok);
    // write_html stands left of the && so that the page is written even after a failed drawing,
    // which still makes the result false.
    return write_html(r, s.svgs ? *s.svgs : drawn, s.file, *s.err) && ok;
  };
  return out;
}

Writer compare_writer(const WriterSetup& s) {
  Writer out;
  out.needs.compare = true;
  out.end = [s](const Report& r) {
    if (s.compare.csv) {
      const CompareCsvExtra quiet = contention_compare_csv(r.input_contention, s.quiet_only);
      write_compare_csv(r.table, *s.out, &quiet);
    } else {
      write_compare_text(r.table, *s.out);
      write_contention_compare(s.paths, r.input_contention, s.quiet_only, *s.out);
      // With since "A", no until and 3 blocks out of range this prints "Date range since A: 3
      // blocks left out".
      if (!r.since.empty() || !r.until.empty())
        *s.out << "\nDate range" << (r.since.empty() ? "" : " since " + r.since)
               << (r.until.empty() ? "" : " until " + r.until) << ": " << r.out_of_range << " blocks left out\n";
    }
    return true;
  };
  return out;
}

WriterMaker writer_for(std::string_view command) {
  static const struct {
    const char* command;
    WriterMaker make;
  } kWriters[] = {{"json", json_writer}, {"csv", csv_writer},   {"summary", summary_writer},
                  {"plot", plot_writer}, {"html", html_writer}, {"compare", compare_writer}};
  // The comparison is of whole text and case-sensitive: "JSON" finds nothing.
  for (const auto& w : kWriters)
    if (command == w.command) return w.make;
  return nullptr;
}

}  // namespace benchlog
