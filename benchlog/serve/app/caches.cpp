// The service's caches (see caches.h).
#include "benchlog/serve/app/caches.h"
#include "benchlog/serve/app/contention.h"

#include "benchlog/serve/app/app.h"

namespace benchlog::serve {

std::shared_ptr<const CachedMachine> compare_blocks(Store& store, CompareCache& cache, int64_t id, int64_t count,
                                                    const MachineRow* row) {
  if (count < 0) count = machine_block_count(store, id);
  {
    std::lock_guard<std::mutex> lock(cache.mu);
    auto it = cache.machines.find(id);
    if (it != cache.machines.end() && it->second.first == count) return it->second.second;
  }
  auto fresh = std::make_shared<CachedMachine>();
  if (row) fresh->row = *row;
  else if (!get_machine(store, id, fresh->row)) return nullptr;
  fresh->row.last_run.clear();
  fresh->row.blocks = 0;
  fresh->row.programs.clear();
  fresh->blocks = machine_blocks(store, id, false, true);
  MachineRow unnamed;
  unnamed.id = id;
  fresh->source = benchlog::compare_prepare(compare_source_of(unnamed, fresh->blocks));
  std::map<std::string, const BlockRow*> last;
  for (const BlockRow& b : fresh->blocks)
    if (!b.figures.empty()) last[b.program + std::to_string(b.build)] = &b;
  for (const auto& [k, b] : last) fresh->latest.push_back(b);
  std::shared_ptr<const CachedMachine> blocks = std::move(fresh);
  std::lock_guard<std::mutex> lock(cache.mu);
  if (cache.machines.size() >= CompareCache::kMax) cache.machines.clear();
  // The count read before the blocks: a block added in between only makes
  // the next request read again.
  cache.machines[id] = {count, blocks};
  return blocks;
}

std::shared_ptr<const std::string> index_page(Store& st, CompareCache& cache, IndexCache& index, const std::string& brand,
                                              const std::string& program) {
  // The count is read before the machines: a block added in between only
  // makes the next request build the page again.
  int64_t count = block_total(st);
  std::pair<int64_t, int64_t> events = events_version(st);  // the change column: searches end after uploads
  auto key = std::make_pair(brand, program);
  {
    std::lock_guard<std::mutex> lock(index.mu);
    auto it = index.pages.find(key);
    if (it != index.pages.end() && it->second.count == count && it->second.events == events) return it->second.page;
  }
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::vector<MachineRow> shown;
  for (MachineRow& m : list_machines(st)) {
    if (!brand.empty() && lower(m.brand).find(lower(brand)) == std::string::npos) continue;
    if (!program.empty() && (" " + m.programs + " ").find(" " + program + " ") == std::string::npos) continue;
    shown.push_back(std::move(m));
  }
  // The latest block with figures of each program and build.
  std::vector<std::shared_ptr<const CachedMachine>> held;
  std::map<int64_t, std::vector<const BlockRow*>> latest;
  for (const MachineRow& m : shown) {
    held.push_back(compare_blocks(st, cache, m.id, m.blocks, &m));
    latest[m.id] = held.back()->latest;
  }
  // Per machine its newest change, and whether its latest run was busy.
  IndexMarks marks;
  marks.events = latest_events(st);
  for (const auto& [id, blocks] : latest) {
    const BlockRow* newest = nullptr;
    for (const BlockRow* b : blocks)
      if (!newest || b->start > newest->start) newest = b;
    if (!newest) continue;
    BlockRow probe;
    probe.id = newest->id;
    read_contention(st, probe);
    if (std::shared_ptr<const BlockContention> c = stored_contention(probe); c && c->marked())
      marks.busy[id] = contention_words(*c);
  }
  auto page = std::make_shared<const std::string>(page_index(shown, brand, program, latest, &marks));
  std::lock_guard<std::mutex> lock(index.mu);
  if (index.pages.size() >= IndexCache::kMax) index.pages.clear();
  index.pages[key] = {count, events, page};
  return page;
}

}  // namespace benchlog::serve
