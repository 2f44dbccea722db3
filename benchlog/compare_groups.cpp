// The report's comparison (report_model.h): the blocks of one machine in one folder
// as one group, and compare's table over the groups.
#include <map>

#include "benchlog/report_model.h"

namespace benchlog {

// "a/b.txt" gives "a", "/b.txt" gives "/" and a bare "b.txt" gives ".".
std::string folder_of(const std::string& file) {
  size_t slash = file.rfind('/');
  return slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
}

std::vector<CompareGroup> compare_groups(const ParseResult& r) {
  std::vector<CompareGroup> groups;
  std::map<std::pair<std::string, std::string>, size_t> index;
  std::map<std::string, size_t> first_of_folder;
  std::vector<const Block*> loose;  // blocks without a machine description
  for (const Block& b : r.blocks) {
    std::string folder = folder_of(b.file);
    if (!b.machine.present) {
      loose.push_back(&b);
      continue;
    }
    // One group per machine as its history is kept (history_key): a host's
    // blocks in two folders are one machine, hostless folders stay apart.
    auto key = std::make_pair(b.host.empty() ? folder : std::string(), machine_id(b).key);
    auto it = index.find(key);
    if (it == index.end()) {
      CompareGroup g;
      g.folder = folder;
      g.key = history_key(b);
      g.brand = b.machine.brand;
      it = index.emplace(key, groups.size()).first;
      first_of_folder.emplace(folder, groups.size());
      groups.push_back(std::move(g));
    }
    groups[it->second].part.blocks.push_back(b);
  }
  for (const Block* b : loose) {
    auto it = first_of_folder.find(folder_of(b->file));
    if (it != first_of_folder.end()) groups[it->second].part.blocks.push_back(*b);
  }
  // Each named by its machine's label, the folder standing in for the host
  // where none is recorded: "node1 (AMD EPYC, 15 processors)".
  std::vector<MachineId> ids;
  for (const CompareGroup& g : groups) {
    const Block& b = g.part.blocks.front();
    MachineId id = machine_id(b);
    if (id.host.empty()) {
      id.host = g.folder;
      id.label = machine_label(g.folder, id.described ? machine_brand(b.machine) : "", id.described ? id.processors : -1);
    }
    ids.push_back(std::move(id));
  }
  const std::vector<std::string> labels = distinct_labels(ids);
  for (size_t i = 0; i < groups.size(); ++i) groups[i].label = labels[i];
  return groups;
}

HtmlCompare compare_model(const ParseResult& r, const CompareOptions& opt) {
  HtmlCompare m;
  std::vector<CompareGroup> all = compare_groups(r);
  if (all.size() < 2) {
    m.groups = std::move(all);
    return m;
  }
  // Groups that share no figure with the first are named, not compared.
  std::vector<CompareSource> sources;
  // Copied into the first table, because the kept ones may be needed for a second.
  for (const CompareGroup& g : all) sources.push_back(compare_source(g.part, g.label));
  CompareTable t = compare_table(sources, opt);
  std::vector<CompareSource> kept;
  for (size_t c = 0; c < all.size(); ++c) {
    bool shared = c == 0;
    for (const CompareRow& row : t.rows) shared = shared || (row.cells[0].present && row.cells[c].present);
    if (!shared) {
      m.unmatched.push_back(all[c].label);
      continue;
    }
    kept.push_back(std::move(sources[c]));
    all[c].part = ParseResult();
    m.groups.push_back(std::move(all[c]));
  }
  // The first table also covers the dropped groups, so it is reused only when none was dropped.
  m.table = kept.size() == all.size() ? std::move(t) : compare_table(std::move(kept), opt);
  if (m.groups.size() < 2) m.table = CompareTable();
  return m;
}

}  // namespace benchlog
