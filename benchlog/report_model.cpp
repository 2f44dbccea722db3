// The report model (see report_model.h): blocks kept as they come, then
// the comparison, the groups and the change events computed once.
#include "benchlog/report_model.h"

namespace benchlog {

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
  if (!b.reading) return;
  b.reading = false;
  compare_add(b.inputs, compare_source(b.input, b.input_path));
  b.input = ParseResult();
}

}  // namespace

void report_input(ReportBuilder& b, const std::string& path) {
  b.report.paths.push_back(path);
  if (!b.needs.compare) return;
  end_input(b);
  b.reading = true;
  b.input_path = path;
  b.report.input_contention.emplace_back();
}

void report_add(ReportBuilder& b, const Block& block) {
  Report& r = b.report;
  ++r.blocks;
  if (b.needs.compare && b.reading) {
    tally_contention(r.input_contention.back(), block);
    if (!(r.quiet_only && block.contention && block.contention->marked())) b.input.blocks.push_back(block);
  }
  if (b.needs.groups) group_add(r.groups, block);
  if (b.needs.contention) tally_contention(r.contention, block);
  if (b.needs.most_complete) keep_most_complete(r.complete, Block(block));
  if (b.needs.page && !r.too_many) {
    b.page_figures += block.figures.size() + 1;
    if (b.page_figures > kPageFigures) {
      r.too_many = true;
      r.page = ParseResult();
    } else {
      r.page.blocks.push_back(block);
    }
  }
  if (b.needs.latest || b.needs.page) keep_latest(r.latest, Block(block));
}

void report_finish(ReportBuilder& b) {
  Report& r = b.report;
  if (b.needs.groups) group_finish(r.groups);
  if (b.needs.compare) {
    end_input(b);
    r.table = compare_finish(b.inputs, b.compare);
  }
  if (!b.needs.page) return;
  if (r.too_many) {
    r.notes.push_back("The inputs hold more than " + std::to_string(kPageFigures) +
                      " figures: shown are the latest block of each program, without the comparison and the "
                      "other runs; benchlog compare and summary read them all.");
    r.page = r.latest.kept;
    for (size_t i = 0; i < r.page.blocks.size(); ++i) r.shown.push_back(i);
  } else {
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
  changes_attach_env(changes, env_problems);
  r.changes = changes_finish(changes, EventOptions{});
  if (!b.needs.contention)
    for (const Block& block : r.page.blocks) tally_contention(r.contention, block);
}

Report report_of(const ParseResult& r) {
  ReportBuilder b;
  b.needs = {true, true, true, true, true};
  for (const Block& block : r.blocks) report_add(b, block);
  b.report.errors = r.errors;
  b.report.failed_files = r.failed_files;
  report_finish(b);
  return std::move(b.report);
}

}  // namespace benchlog
