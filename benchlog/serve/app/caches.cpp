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
  // A figure is held as read and again as the comparison's input, with its
  // names (measured: some 300 bytes a figure in all).
  for (const BlockRow& b : fresh->blocks) fresh->bytes += sizeof(BlockRow) + 1024 + b.figures.size() * 300;
  std::shared_ptr<const CachedMachine> blocks = std::move(fresh);
  std::lock_guard<std::mutex> lock(cache.mu);
  auto was = cache.machines.find(id);
  if (was != cache.machines.end()) cache.held -= was->second.second->bytes, cache.machines.erase(was);
  if (cache.machines.size() >= CompareCache::kMax || (cache.most && cache.held + blocks->bytes > cache.most)) {
    cache.machines.clear();
    cache.held = 0;
  }
  cache.held += blocks->bytes;
  // The count read before the blocks: a block added in between only makes
  // the next request read again.
  cache.machines[id] = {count, blocks};
  return blocks;
}

std::shared_ptr<const std::string> index_page(Store& st, IndexCache& index, const std::string& brand,
                                              const std::string& program, const std::string& figure) {
  // The store's generation (its block count) is read before the machines: a
  // block added in between only makes the next request build the page again.
  int64_t generation = index_generation(st);
  std::pair<int64_t, int64_t> events = events_version(st);  // the change column: searches end after uploads
  auto key = std::make_tuple(brand, program, figure);
  {
    std::lock_guard<std::mutex> lock(index.mu);
    auto it = index.pages.find(key);
    if (it != index.pages.end() && it->second.count == generation && it->second.events == events)
      return it->second.page;
  }
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // The machines and their programs' headlines from machine_programs: a
  // few rows a machine, whatever its blocks hold.
  std::map<int64_t, std::vector<std::string>> headlines;
  int64_t read_at = 0;
  std::vector<MachineRow> shown;
  std::map<int64_t, int64_t> newest;
  std::map<int64_t, std::map<std::string, int64_t>> heads;
  for (MachineRow& m : index_machines(st, headlines, read_at, &newest, &heads)) {
    if (!brand.empty() && lower(m.brand).find(lower(brand)) == std::string::npos) continue;
    if (!program.empty() && (" " + m.programs + " ").find(" " + program + " ") == std::string::npos) continue;
    shown.push_back(std::move(m));
  }
  // Per machine its newest change, and whether its latest run with
  // figures was busy.
  IndexMarks marks;
  marks.events = latest_events(st);
  // One figure across the machines shown: where it is not a machine's
  // headline, read from the block its program's headline came from.
  std::map<int64_t, std::vector<std::string>> shown_heads;
  for (const MachineRow& m : shown)
    if (auto h = headlines.find(m.id); h != headlines.end()) shown_heads[m.id] = h->second;
  for (int64_t id : choose_index_figure(shown_heads, figure, marks)) {
    BlockRow b;
    auto at = heads[id].find(figure_program(marks.figure));
    std::pair<double, std::string> v;
    if (at != heads[id].end() && get_block(st, at->second, b) && figure_value(b, marks.figure, v)) marks.values[id] = v;
  }
  std::vector<BlockRow> probes;
  std::vector<int64_t> owners;
  for (const MachineRow& m : shown) {
    auto it = newest.find(m.id);
    if (it == newest.end()) continue;
    probes.emplace_back().id = it->second;
    owners.push_back(m.id);
  }
  read_contention(st, probes);  // a statement per 100 blocks
  for (size_t k = 0; k < probes.size(); ++k)
    if (std::shared_ptr<const BlockContention> c = stored_contention(probes[k]); c && c->marked())
      marks.busy[owners[k]] = contention_words(*c);
  auto page = std::make_shared<const std::string>(page_index(shown, brand, program, headlines, &marks));
  std::lock_guard<std::mutex> lock(index.mu);
  if (index.pages.size() >= IndexCache::kMax) index.pages.clear();
  index.pages[key] = {generation, events, page};
  return page;
}

}  // namespace benchlog::serve
