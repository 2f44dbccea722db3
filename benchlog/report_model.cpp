// The report model (see report_model.h): blocks kept as they come, then
// the comparison, the groups and the change events computed once.
#include "benchlog/report_model.h"

#include <algorithm>
#include <map>
#include <tuple>

#include <nlohmann/json.hpp>

#include "benchlog/names.h"
#include "benchlog/run_json.h"

namespace benchlog {

// Needs are only switched on, so the order of merging does not matter. A need added to the struct
// must be added here too, or it is lost in a merge.
void add_needs(ReportNeeds& to, const ReportNeeds& more) {
  to.latest |= more.latest;
  to.most_complete |= more.most_complete;
  to.groups |= more.groups;
  to.page |= more.page;
  to.contention |= more.contention;
  to.compare |= more.compare;
}

namespace {

// The input read so far reduced to its figures' values (an input is a
// machine's few files, read whole), so that many inputs fit.
void end_input(ReportBuilder& b) {
  // Runs both when the next input starts and at the finish; the flag makes it do nothing while no
  // input is open.
  if (!b.reading) return;
  b.reading = false;
  for (const MachineChanges& m : changes_finish(b.input_changes, EventOptions{}))
    for (const ChangeEvent& e : m.events) b.report.span_notes.push_back(spans_note(b.input_path, e));
  // A fresh builder keeps one input's history from being read as a change in the next.
  b.input_changes = ChangesBuilder();
  compare_add(b.inputs, compare_source(b.input, b.input_path));
  b.input = ParseResult();
}

// The report's time charts and each group's latest event (below).
void make_time_charts(Report& r, const std::vector<std::string>& change_keys);

}  // namespace

// Call before adding the input's blocks: report_add files them under the input opened last.
// Without the comparison only the path is kept.
void report_input(ReportBuilder& b, const std::string& path) {
  b.report.paths.push_back(path);
  if (!b.needs.compare) return;
  end_input(b);
  b.reading = true;
  b.input_path = path;
  b.report.input_contention.emplace_back();
}

// Takes the block over. The steps that store it copy it as long as a later step still needs it,
// and the last one moves it, so their order matters.
void report_add(ReportBuilder& b, Block&& block) {
  Report& r = b.report;
  ++r.blocks;
  if (b.needs.compare && b.reading) {
    // Counted ahead of the quiet filter, so marked blocks show in the tally even when they are
    // kept out of the comparison.
    tally_contention(r.input_contention.back(), block);
    if (!(r.quiet_only && block.contention && block.contention->marked())) {
      b.input.blocks.push_back(block);
      changes_add(b.input_changes, block);
    }
  }
  if (b.needs.groups) group_add(r.groups, block);
  if (b.needs.contention) tally_contention(r.contention, block);
  // The page needs the latest blocks as well, since report_finish falls back to them when there
  // are too many figures.
  const bool latest = b.needs.latest || b.needs.page;
  if (b.needs.most_complete) keep_most_complete(r.complete, latest ? Block(block) : std::move(block));
  if (b.needs.page && !r.too_many) {
    // The extra 1 makes blocks without figures count too: a block with 20 figures adds 21. Once
    // the limit is passed the page is emptied and takes no further blocks.
    b.page_figures += block.figures.size() + 1;
    if (b.page_figures > kPageFigures) {
      r.too_many = true;
      r.page = ParseResult();
    } else {
      r.page.blocks.push_back(block);
    }
  }
  if (latest) keep_latest(r.latest, std::move(block));
}

// Call once, after the last block and after the report's errors and failed files are set, since
// they are copied into the page here.
void report_finish(ReportBuilder& b) {
  Report& r = b.report;
  if (b.needs.groups) group_finish(r.groups);
  if (b.needs.compare) {
    end_input(b);
    r.table = compare_finish(b.inputs, b.compare);
    // Has to follow compare_finish, whose result replaces the whole table including its notes.
    r.table.notes = std::move(r.span_notes);
  }
  if (!b.needs.page) return;
  if (r.too_many) {
    r.notes.push_back("The inputs hold more than " + std::to_string(kPageFigures) +
                      " figures: shown are the latest block of each program, without the comparison and the "
                      "other runs; benchlog compare and summary read them all.");
    r.page = r.latest.kept;
    for (size_t i = 0; i < r.page.blocks.size(); ++i) r.shown.push_back(i);
  } else {
    // Stored as positions instead of pointers: a pointer to the page's third block becomes 2,
    // which stays valid when the report is moved.
    for (const Block* p : plotted_blocks(r.page)) r.shown.push_back(static_cast<size_t>(p - r.page.blocks.data()));
    r.comparison = compare_model(r.page);
  }
  for (size_t i : r.shown) r.plotted.blocks.push_back(r.page.blocks[i]);
  r.page.errors = r.errors;
  r.page.failed_files = r.failed_files;
  r.grouping = group_blocks(r.page);
  ChangesBuilder changes;
  for (const Block& block : r.page.blocks) changes_add(changes, block);
  std::vector<std::string> env_problems;  // an unreadable env.json only leaves its suspects unknown
  // Has to come before changes_finish, which builds the events from what the builder holds.
  changes_attach_env(changes, env_problems);
  r.changes = changes_finish(changes, EventOptions{});
  // Uses the page, the grouping and the changes, so all three must be ready; entry m of keys
  // belongs to entry m of r.changes.
  make_time_charts(r, changes.keys);
  // Compared groups whose runs lie on both sides of a change.
  for (const CompareGroup& g : r.comparison.groups)
    for (size_t m = 0; m < changes.keys.size() && m < r.changes.size(); ++m)
      if (changes.keys[m] == g.key)
        for (const ChangeEvent& e : r.changes[m].events) r.comparison.table.notes.push_back(spans_note(g.label, e));
  // With the contention need report_add has already counted each block, and counting here again
  // would double the tally.
  if (!b.needs.contention)
    for (const Block& block : r.page.blocks) tally_contention(r.contention, block);
}

namespace {

// Each folder's suite runs as (start, end) from its runs.jsonl, the "Z"
// left off: blocks are dated in the machine's local time as the runner
// writes its dates.
using Windows = std::vector<std::pair<std::string, std::string>>;
const Windows& run_windows(std::map<std::string, Windows>& cache, const std::string& folder) {
  // The empty entry goes in first, so a folder whose file cannot be read is tried once and then
  // counts as having no windows.
  auto [it, fresh] = cache.try_emplace(folder);
  if (!fresh) return it->second;
  std::string path, text;
  if (!read_folder_file(folder, "runs.jsonl", 16 << 20, path, text)) return it->second;
  for (size_t p = 0; p < text.size();) {
    // A last line without a newline ends at the end of the text.
    size_t nl = std::min(text.find('\n', p), text.size());
    // With exceptions off, a broken line parses to a value that is not an object and is skipped
    // below.
    auto j = nlohmann::json::parse(text.substr(p, nl - p), nullptr, false);
    p = nl + 1;
    if (!j.is_object() || !j.contains("start") || !j.contains("end") || !j["start"].is_string() ||
        !j["end"].is_string())
      continue;
    std::string s = j["start"], e = j["end"];
    if (!s.empty() && s.back() == 'Z') s.pop_back();
    if (!e.empty() && e.back() == 'Z') e.pop_back();
    it->second.push_back({s, e});
  }
  return it->second;
}

// Compares the dates as text, which orders them by time only while both are written in the same
// form. Both ends belong to the window, the first match wins, and -1 means none.
int window_of(const Windows& w, const std::string& start) {
  for (size_t i = 0; i < w.size(); ++i)
    if (start >= w[i].first && start <= w[i].second) return static_cast<int>(i);
  return -1;
}

void make_time_charts(Report& r, const std::vector<std::string>& change_keys) {
  const std::vector<Group>& groups = r.grouping.groups;
  r.group_events.assign(groups.size(), GroupEvent{});
  for (size_t g = 0; g < groups.size(); ++g)
    for (size_t m = 0; m < change_keys.size() && m < r.changes.size(); ++m) {
      if (change_keys[m] != history_key(r.page.blocks[groups[g].blocks.front()])) continue;
      const std::vector<ChangeEvent>& ev = r.changes[m].events;
      // There is no break, so the last matching event in the list is the one kept.
      for (size_t e = 0; e < ev.size(); ++e)
        if (ev[e].program == groups[g].program && ev[e].build == groups[g].build)
          r.group_events[g] = {static_cast<int>(m), static_cast<int>(e)};
    }
  std::map<std::string, Windows> windows;
  for (size_t g = 0; g < groups.size(); ++g) {
    const Group& group = groups[g];
    std::vector<size_t> dated;
    for (size_t pos : group.blocks)
      if (r.page.blocks[pos].start.size() >= 19) dated.push_back(pos);
    if (dated.size() < kTimeChartRuns) continue;
    // Stable, so that blocks with the same start keep their order in the group.
    std::stable_sort(dated.begin(), dated.end(),
                     [&](size_t a, size_t b) { return r.page.blocks[a].start < r.page.blocks[b].start; });
    TimeChart t;
    t.group = g;
    HistoryChart& c = t.chart;
    c.name = program_label(group.program, group.build);
    HistoryIndex index;
    std::string last_folder;
    int last_window = -2;
    for (size_t pos : dated) {
      const Block& b = r.page.blocks[pos];
      const std::string folder = folder_of(b.file);
      const int w = window_of(run_windows(windows, folder), b.start);
      // Runs of one suite run share a point; a run outside the windows gets its own. In one
      // folder, windows 0, 0, 1, -1, -1 give four points.
      if (c.points.empty() || w < 0 || w != last_window || folder != last_folder) add_history_point(c, b.start);
      last_window = w;
      last_folder = folder;
      HistoryPoint& p = c.points.back();
      p.end = b.start;
      size_t slash = b.file.rfind('/');
      p.names.push_back((slash == std::string::npos ? b.file : b.file.substr(slash + 1)) + ":" + std::to_string(b.line));
      if (p.busy.empty()) p.busy = busy_words(b);
      add_history_figures(c, index, b.figures);
    }
    const GroupEvent ge = r.group_events[g];
    if (ge.machine >= 0) {
      for (const ChangeEvent& e : r.changes[static_cast<size_t>(ge.machine)].events)
        if (e.program == group.program && e.build == group.build)
          c.events.push_back({e.run.date, event_text(e, "")});
      const ChangeEvent& latest = r.changes[static_cast<size_t>(ge.machine)].events[static_cast<size_t>(ge.event)];
      if (!latest.largest.empty()) {
        const SeriesKey& k = latest.largest.front().key;
        // The 0 stands where a thread's number would, so this looks for the series of the whole
        // run. If the chart lacks it, c.first stays as it was.
        auto it = index.find(FigureKey{k.test, k.unit, k.threads, 0, k.size_bytes, k.pass});
        if (it != index.end()) c.first = it->second;
      }
    }
    r.time_charts.push_back(std::move(t));
  }
}

}  // namespace

// Shortens the event's first line to the part after its double space and before the first
// semicolon: "X  A: b; c" gives "A: b". Without a colon the program's label is used instead.
std::string spans_note(const std::string& name, const ChangeEvent& e) {
  std::string first = event_text(e, "");
  first = first.substr(0, first.find('\n'));
  const size_t colon = first.find(": ");
  std::string what = colon == std::string::npos ? program_label(e.program, e.build) : first.substr(first.find("  ") + 2);
  what = what.substr(0, what.find(';'));
  return name + " changed on " + e.run.date.substr(0, 10) + " (" + what + "): comparing runs from before and after; --since " +
         e.run.date.substr(0, 16) + " compares those after.";
}

Report report_of(const ParseResult& r) {
  ReportBuilder b;
  b.needs = {true, true, true, true, true};
  for (const Block& block : r.blocks) report_add(b, Block(block));
  b.report.errors = r.errors;
  b.report.failed_files = r.failed_files;
  report_finish(b);
  // The report is a member of a local, which a plain return would copy.
  return std::move(b.report);
}

}  // namespace benchlog
