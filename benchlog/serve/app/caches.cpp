// The service's caches (see caches.h).
#include "benchlog/serve/app/caches.h"

#include <algorithm>

#include "benchlog/serve/app/contention.h"

#include "benchlog/serve/app/app.h"

#include <iostream>

namespace benchlog::serve {

namespace {

// A heap allocation of n bytes as malloc holds it: its header, rounded up
// to 16 (measured against RSS: see cached_bytes).
size_t alloc(size_t n) { return n ? (n + 8 + 15) / 16 * 16 : 0; }
size_t text(const std::string& s) { return s.capacity() > 15 ? alloc(s.capacity() + 1) : 0; }
template <class T>
size_t room(const std::vector<T>& v) {
  return alloc(v.capacity() * sizeof(T));
}
size_t texts(const std::vector<std::string>& v) {
  size_t n = room(v);
  for (const std::string& s : v) n += text(s);
  return n;
}

size_t machine_bytes(const Machine& d) {
  size_t n = texts(d.lines) + d.flags.size() * alloc(sizeof(std::pair<const std::string, bool>) + 32);
  for (const std::string* s : {&d.vendor, &d.features_code, &d.model_code, &d.brand, &d.architecture, &d.os})
    n += text(*s);
  return n;
}

}  // namespace

size_t cached_bytes(const CachedMachine& m) {
  // The shared record with its count, the map's node and the order's.
  size_t n = alloc(sizeof(CachedMachine) + 16) + alloc(sizeof(std::pair<const int64_t, CompareCache::Entry>) + 32) +
             alloc(sizeof(int64_t) + 16);
  const StoredMachine& r = m.row;
  for (const std::string* s : {&r.host, &r.last_run, &r.programs}) n += text(*s);
  n += machine_bytes(r.machine) + texts(m.span);
  const benchlog::ComparePrepared& p = m.source;
  n += texts(p.programs) + room(p.figures) + room(p.values);
  const benchlog::CompareSource& c = p.column;
  n += text(c.name) + machine_bytes(c.machine) + room(c.blocks);
  for (const benchlog::CompareBlock& b : c.blocks) n += text(b.file) + text(b.program) + text(b.start) + text(b.busy);
  return n;
}

std::shared_ptr<const CachedMachine> compare_blocks(Store& store, CompareCache& cache, int64_t id, int64_t count,
                                                    const StoredMachine* row, bool* read) {
  if (count < 0) count = machine_block_count(store, id);
  {
    std::lock_guard<std::mutex> lock(cache.mu);
    auto it = cache.machines.find(id);
    if (it != cache.machines.end() && it->second.count == count) {
      cache.order.splice(cache.order.begin(), cache.order, it->second.used);
      return it->second.machine;
    }
  }
  auto fresh = std::make_shared<CachedMachine>();
  if (row) fresh->row = *row;
  else if (!get_machine(store, id, fresh->row)) return nullptr;
  fresh->row.last_run.clear();
  fresh->row.blocks = 0;
  fresh->row.programs.clear();
  std::string input;
  if (!read_compare_input(store, id, count, input) || !unpack_compare_input(input, id, *fresh)) {
    std::vector<StoredBlock> blocks = machine_blocks(store, id, false, true);
    if (read) *read = true;
    std::vector<std::string> starts;
    for (const StoredBlock& b : blocks)
      if (!b.block.figures.empty()) starts.push_back(b.block.start);
    fresh->span.clear();
    if (!starts.empty()) {
      auto [first, last] = std::minmax_element(starts.begin(), starts.end());
      fresh->span = {*first, *last};
    }
    StoredMachine unnamed;
    unnamed.id = id;
    fresh->source = benchlog::compare_prepare(compare_source_of(unnamed, blocks));
    blocks = {};
    // Kept for the next start and for other services on the database; one
    // that cannot be written (read-only, full) still answers.
    try {
      write_compare_input(store, id, count, pack_compare_input(*fresh));
    } catch (const std::exception&) {
    }
  }
  input = {};
  fresh->bytes = cached_bytes(*fresh);
  std::shared_ptr<const CachedMachine> made = std::move(fresh);
  std::lock_guard<std::mutex> lock(cache.mu);
  auto was = cache.machines.find(id);
  if (was != cache.machines.end()) {
    cache.held -= was->second.machine->bytes;
    cache.order.erase(was->second.used);
    cache.machines.erase(was);
  }
  // Room made by dropping the least recently used; a machine larger than
  // the whole bound is answered but not kept.
  if (cache.most && made->bytes > cache.most) return made;
  while (!cache.order.empty() && (cache.machines.size() >= CompareCache::kMax ||
                                  (cache.most && cache.held + made->bytes > cache.most))) {
    auto old = cache.machines.find(cache.order.back());
    cache.held -= old->second.machine->bytes;
    cache.machines.erase(old);
    cache.order.pop_back();
  }
  cache.held += made->bytes;
  cache.order.push_front(id);
  // The count read before the blocks: a block added in between only makes
  // the next request read again.
  cache.machines[id] = {count, made, cache.order.begin()};
  return made;
}

namespace {

using Clock = std::chrono::steady_clock;

// The / page for key built from the store as it is now (its generation
// read first: a block added meanwhile only makes the next request build
// again), kept unless a build that read the store later was kept meanwhile.
std::shared_ptr<const std::string> build_index(Store& st, IndexCache& index, const IndexCache::Key& key) {
  const auto& [brand, program, figure] = key;
  IndexCache::Page made;
  made.read_at = Clock::now();
  made.count = index_generation(st);
  made.events = events_version(st);  // the change column: searches end after uploads
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // The machines and their programs' headlines from machine_programs: a
  // few rows a machine, whatever its blocks hold.
  std::map<int64_t, std::vector<std::string>> headlines;
  int64_t read_at = 0;
  std::vector<StoredMachine> shown;
  std::map<int64_t, int64_t> newest;
  std::map<int64_t, std::map<std::string, int64_t>> heads;
  for (StoredMachine& m : index_machines(st, headlines, read_at, &newest, &heads)) {
    if (!brand.empty() && lower(m.machine.brand).find(lower(brand)) == std::string::npos) continue;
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
  for (const StoredMachine& m : shown)
    if (auto h = headlines.find(m.id); h != headlines.end()) shown_heads[m.id] = h->second;
  for (int64_t id : choose_index_figure(shown_heads, figure, marks)) {
    StoredBlock b;
    auto at = heads[id].find(figure_program(marks.figure));
    std::pair<double, std::string> v;
    if (at != heads[id].end() && get_block(st, at->second, b) && figure_value(b.block, marks.figure, v))
      marks.values[id] = v;
  }
  std::vector<int64_t> probes, owners;
  for (const StoredMachine& m : shown) {
    auto it = newest.find(m.id);
    if (it == newest.end()) continue;
    probes.push_back(it->second);
    owners.push_back(m.id);
  }
  std::map<int64_t, std::shared_ptr<const BlockContention>> found = contention_of(st, probes);  // a statement per 100 blocks
  for (size_t k = 0; k < probes.size(); ++k)
    if (auto c = found.find(probes[k]); c != found.end() && c->second->marked())
      marks.busy[owners[k]] = contention_words(*c->second);
  made.page = std::make_shared<const std::string>(page_index(shown, brand, program, headlines, &marks));
  std::lock_guard<std::mutex> lock(index.mu);
  auto it = index.pages.find(key);
  if (it != index.pages.end() && it->second.read_at > made.read_at) return made.page;
  if (it == index.pages.end() && index.pages.size() >= IndexCache::kMax) index.pages.clear();
  index.pages[key] = made;
  return made.page;
}

// The background builder: the filters asked for, one at a time, until the
// cache is destroyed.  A filter stays wanted while it is built, so a page
// is never asked for again while its build runs.
void index_builder(Store& st, IndexCache& index) {
  std::unique_lock<std::mutex> lock(index.mu);
  for (;;) {
    index.wake.wait(lock, [&] { return index.stopping || !index.wanted.empty(); });
    if (index.stopping) return;
    IndexCache::Key key = *index.wanted.begin();
    lock.unlock();
    try {
      build_index(st, index, key);
    } catch (const std::exception& e) {
      // The page stays as it was: once past stale_for a request builds it
      // and answers the failure.
      std::cerr << "benchlog serve: the / page could not be built again: " << e.what() << "\n";
    }
    lock.lock();
    index.wanted.erase(key);
    ++index.builds;
    index.wake.notify_all();
  }
}

}  // namespace

IndexCache::~IndexCache() {
  {
    std::lock_guard<std::mutex> lock(mu);
    stopping = true;
    wake.notify_all();
  }
  if (builder.joinable()) builder.join();
}

std::shared_ptr<const std::string> index_page(Store& st, IndexCache& index, const std::string& brand,
                                              const std::string& program, const std::string& figure,
                                              bool uploading) {
  int64_t generation = index_generation(st);
  std::pair<int64_t, int64_t> events = events_version(st);
  IndexCache::Key key{brand, program, figure};
  {
    std::lock_guard<std::mutex> lock(index.mu);
    auto it = index.pages.find(key);
    if (it != index.pages.end()) {
      const IndexCache::Page& p = it->second;
      if (p.count == generation && p.events == events) return p.page;
      // Uploads go on: the page as last built, if recent, while it is built
      // again behind this answer (once at a time).
      if (uploading && Clock::now() - p.read_at <= index.stale_for) {
        if (index.wanted.insert(key).second) index.wake.notify_all();
        if (!index.builder.joinable()) index.builder = std::thread(index_builder, std::ref(st), std::ref(index));
        return p.page;
      }
    }
  }
  return build_index(st, index, key);
}

}  // namespace benchlog::serve
