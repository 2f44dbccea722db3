// What the service keeps between requests: each machine's blocks made ready
// for the comparison, and the / page per filter.  Blocks are only ever
// added, so an entry is current while the block count it was made with is.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <tuple>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "benchlog/compare.h"
#include "benchlog/serve/store/store.h"

namespace benchlog::serve {

// The whole-measurement figures of machines, kept between requests.  Blocks
// are only ever added, so an entry is current while the machine's block
// count is unchanged (also with other services writing the same database).
// Each is kept as the comparison's input, made ready once (its figures'
// summaries and values side by side), so that a request only merges, tests
// and writes; its blocks themselves are not kept (a date range reads them).
struct CachedMachine {
  // Its description as stored with that count (a machine's row changes only
  // with a block added), without the listing's fields.
  StoredMachine row;
  // The first and last start of its blocks with figures (what a request
  // without a date range says about their span); empty when none.
  std::vector<std::string> span;
  benchlog::ComparePrepared source;  // named and described per request
  size_t bytes = 0;  // what it holds on the heap, allocations' overhead included
};
// Machines past the bound are dropped least recently used first.
struct CompareCache {
  std::mutex mu;
  struct Entry {
    int64_t count = 0;  // the block count it was made with
    std::shared_ptr<const CachedMachine> machine;
    std::list<int64_t>::iterator used;  // its place in order
  };
  std::map<int64_t, Entry> machines;
  std::list<int64_t> order;  // the most recently used first
  static constexpr size_t kMax = 2048;
  size_t held = 0, most = 0;  // bytes of the machines kept, and at most (0: no bound)
};
// What a kept machine holds, in bytes (its entry in the cache included).
size_t cached_bytes(const CachedMachine& m);
// A machine's span and comparison input as the text the store keeps, and
// read back (false: not such a text, or made by another build); the row is
// not in it.
std::string pack_compare_input(const CachedMachine& m);
bool unpack_compare_input(const std::string& text, int64_t id, CachedMachine& m);

// The / page as last built, per filter, from machine_programs (a few rows
// a machine, never the blocks).  Blocks are only ever added, and a
// machine's row changes only with a block added, so a page is current while
// the store's block count is unchanged (also with other services writing the
// same database).
struct IndexCache {
  using Key = std::tuple<std::string, std::string, std::string>;  // brand, program, figure
  std::mutex mu;
  // Per filter: the block count and the events' version it was made at, and
  // when it read them.
  struct Page {
    int64_t count = 0;
    std::pair<int64_t, int64_t> events;
    std::chrono::steady_clock::time_point read_at;
    std::shared_ptr<const std::string> page;
  };
  std::map<Key, Page> pages;
  static constexpr size_t kMax = 16;
  // While uploads are being stored, a page that is not current but read the
  // store at most this long ago is answered as it is, and built again in
  // the background; otherwise the request builds it.
  std::chrono::milliseconds stale_for{1000};
  // The background builds: one at a time, by one thread (started with the
  // first), of the filters asked for (and the one being built).
  std::set<Key> wanted;
  bool stopping = false;
  std::condition_variable wake;
  std::thread builder;
  int64_t builds = 0;  // pages built in the background so far
  ~IndexCache();
};

// count: the machine's block count when the caller has just read it (the
// machine list has), else -1 to read it here; row: its row read with that
// count, if the caller has it.  Null when the machine is gone.  A machine
// not kept is read from its input in the store when that was made at its
// count, else from its blocks (and its input stored); read, when given, is
// set when its blocks were read.
std::shared_ptr<const CachedMachine> compare_blocks(Store& store, CompareCache& cache, int64_t id, int64_t count = -1,
                                                    const StoredMachine* row = nullptr, bool* read = nullptr);
// The / page for the filters, built when the store has changed since;
// while uploading (uploads are being stored), a page at most stale_for old
// is answered as it is and built again in the background.
std::shared_ptr<const std::string> index_page(Store& st, IndexCache& index, const std::string& brand,
                                              const std::string& program, const std::string& figure,
                                              bool uploading = false);

}  // namespace benchlog::serve
