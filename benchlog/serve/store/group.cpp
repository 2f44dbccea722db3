// Group commit: the writes that wait for SQLite's one writer run in one
// transaction, so a commit (the log written, a page of each index) serves
// many uploads.
#include <algorithm>

#include "benchlog/serve/store/store.h"

namespace benchlog::serve {

namespace {

// One transaction for a group of writes; when it fails, each write is run
// again alone, so one write's failure costs no other write.
void run_group(Store& s, const std::vector<GroupedWrite*>& group) {
  auto alone = [&](GroupedWrite& w) {
    try {
      in_transaction(s, *w.fn);
    } catch (...) {
      w.error = std::current_exception();
    }
  };
  if (group.size() == 1) return alone(*group[0]);
  try {
    in_transaction(s, [&](Db& db) {
      for (GroupedWrite* w : group) (*w->fn)(db);
    });
  } catch (...) {
    for (GroupedWrite* w : group) alone(*w);
  }
}

}  // namespace

// With one writer (SQLite), the first write to find no group running
// leads: it takes every write queued by then, its own included, runs them
// in one transaction and wakes their writers.  Writes that come meanwhile
// queue for the next group, so the busier the store, the larger the groups.
// PostgreSQL runs writes side by side instead: groups of writes that touch
// one machine in different orders would deadlock, and one group at a time
// was slower than separate transactions at once.
void in_group_transaction(Store& s, const std::function<void(Db&)>& fn) {
  if (!s.serial_writes) return in_transaction(s, fn);
  constexpr size_t kMaxGroup = 64;
  GroupedWrite me;
  me.fn = &fn;
  std::unique_lock<std::mutex> lock(s.group_mu);
  s.queued.push_back(&me);
  while (!me.done) {
    if (s.leading || s.queued.empty()) {
      me.wake.wait(lock);
      continue;
    }
    size_t n = std::min(kMaxGroup, s.queued.size());
    std::vector<GroupedWrite*> group(s.queued.begin(), s.queued.begin() + static_cast<std::ptrdiff_t>(n));
    s.queued.erase(s.queued.begin(), s.queued.begin() + static_cast<std::ptrdiff_t>(n));
    s.leading = true;
    lock.unlock();
    run_group(s, group);
    lock.lock();
    s.leading = false;
    // Each writer of the group, and the first still queued, which leads
    // the next group.
    for (GroupedWrite* w : group) {
      w->done = true;
      w->wake.notify_one();
    }
    if (!s.queued.empty()) s.queued.front()->wake.notify_one();
  }
  if (me.error) std::rethrow_exception(me.error);
}

}  // namespace benchlog::serve
