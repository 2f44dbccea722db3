// Change events in the service: searching a stored machine's history,
// keeping its events, and the two threads that search and send alerts
// (the senders are send.cpp's).
#include "benchlog/serve/alerts/watch.h"

#include "benchlog/serve/app/app.h"
#include "benchlog/serve/app/contention.h"
#include "platform/priority.h"

#include <malloc.h>

#include <chrono>
#include <iostream>
#include <map>
#include <ostream>

namespace benchlog::serve {

Search search_machine(Store& s, const StoredMachine& m, const EventOptions& opt,
                      const std::vector<StoredEvent>& known) {
  std::vector<StoredBlock> blocks = machine_blocks(s, m.id, false, false);
  read_contention(s, blocks);
  read_env(s, blocks);
  History h;
  for (StoredBlock& sb : blocks) {
    const Block& b = sb.block;
    // Runs measured on a busy machine are left out, as benchlog changes does.
    if (b.contention && b.contention->marked()) continue;
    HistoryRun run{b.start, "block " + std::to_string(sb.id), sb.id, b.program, b.build};
    run.env = sb.env;
    history_add(h, std::move(run), b.figures);
  }
  history_finish(h);
  // Where each stored block stands in its program's runs.
  std::map<int64_t, std::pair<size_t, int>> where;
  for (size_t g = 0; g < h.groups.size(); ++g)
    for (size_t k = 0; k < h.groups[g].runs.size(); ++k)
      where[h.runs[static_cast<size_t>(h.groups[g].runs[k])].id] = {g, static_cast<int>(k)};
  std::string label = !m.host.empty() ? m.host : "#" + std::to_string(m.id) + " " + machine_brand(m.machine);
  Search out;
  for (const ChangeEvent& e : find_events(h, opt)) {
    StoredEvent se;
    se.machine_id = m.id;
    se.program = e.program;
    se.build = e.build;
    se.block_id = e.run.id;
    se.date = e.run.date;
    se.json = event_json(e, label, m.id, "/machine/" + std::to_string(m.id));
    bool seen = false;
    auto here = where.find(e.run.id);
    for (const StoredEvent& k : known) {
      auto there = where.find(k.block_id);
      if (k.program == e.program && k.build == e.build && there != where.end() && here != where.end() &&
          there->second.first == here->second.first &&
          std::abs(there->second.second - here->second.second) <= opt.window)
        seen = true;
    }
    if (!seen) out.fresh.push_back(se);
    out.events.push_back(std::move(se));
  }
  return out;
}

namespace {

// The alerts a stop left unsent, read back once (skipping any already
// queued); false while the database cannot be read.
bool load_pending(Watcher& w) {
  bool command = !w.alerts.command.empty(), url = !w.alerts.url.empty();
  if (!command && !url) return true;
  std::vector<PendingAlert> left;
  try {
    left = pending_alerts(*w.store, command, url);
  } catch (const std::exception& e) {
    log_line(w.log, std::string("the alerts left unsent cannot be read yet: ") + e.what());
    return false;
  }
  std::lock_guard<std::mutex> lock(w.mu);
  size_t n = 0;
  for (PendingAlert& a : left)
    if (w.queued.insert(a.id).second) w.outbox.push_back(std::move(a)), ++n;
  if (n) log_line(w.log, std::to_string(n) + " alerts left unsent before are sent now");
  w.wake.notify_all();
  return true;
}

}  // namespace

void watcher_start(Watcher& w) {
  w.loaded = load_pending(w);
  w.searcher = std::thread([&w] {
    // Background work: the threads that answer uploads go first.
    set_thread_nice(current_thread_id(), std::min(current_nice() + 5, 19));
    std::unique_lock<std::mutex> lock(w.mu);
    for (;;) {
      w.wake.wait(lock, [&w] { return w.stopping || !w.due.empty(); });
      if (w.stopping) return;
      auto next = w.due.begin();
      for (auto it = w.due.begin(); it != w.due.end(); ++it)
        if (it->second < next->second) next = it;
      if (next->second > std::chrono::steady_clock::now()) {
        w.wake.wait_until(lock, next->second);
        continue;
      }
      std::string key = next->first;
      w.due.erase(next);
      ++w.busy;
      lock.unlock();
      std::vector<PendingAlert> alerts;
      try {
        int64_t id = machine_by_key(*w.store, key);
        // A machine none of whose programs has the runs a search needs,
        // and without events, is not read (most first uploads).
        int64_t most = most_runs_of_a_build(*w.store, id);
        std::vector<StoredEvent> known;
        if (id != 0) known = machine_events(*w.store, id);
        bool enough = most >= std::max(w.events.change.min_runs, 2 * w.events.change.min_segment);
        StoredMachine m;
        size_t cost = 0;
        bool entered = false;
        if (id != 0 && (enough || !known.empty()) && get_machine(*w.store, id, m)) {
          cost = static_cast<size_t>(machine_figure_bytes(*w.store, id)) * MemoryGate::kSearchCost +
                 static_cast<size_t>(machine_block_count(*w.store, id)) * MemoryGate::kSearchBlockCost;
          while (w.gate && !(entered = w.gate->enter(cost, std::chrono::seconds(1), false))) {
            std::lock_guard<std::mutex> stop(w.mu);
            if (w.stopping) break;
          }
        }
        struct Leave {
          MemoryGate* g;
          size_t cost;
          ~Leave() {
            if (g) g->leave(cost);
          }
        } leave{entered ? w.gate : nullptr, cost};
        if (m.id != 0 && (entered || !w.gate)) {
          // New: not near an event alerted before, wherever the searches
          // since have put it or whether they found it at all.
          Search found = search_machine(*w.store, m, w.events, alerted_events(*w.store, id));
          // Written only when they differ: on SQLite every write waits for
          // the one writer the uploads use.
          std::set<std::pair<int64_t, std::string>> was, now;
          for (const StoredEvent& e : known) was.emplace(e.block_id, e.json);
          for (const StoredEvent& e : found.events) now.emplace(e.block_id, e.json);
          if (was != now || known.size() != found.events.size()) store_events(*w.store, id, found.events);
          // A search reads the machine's whole history: what it freed goes
          // back to the system.
          malloc_trim(0);
          for (const StoredEvent& e : found.fresh)
            log_line(w.log, "change found on machine " + std::to_string(id) + ": " + program_label(e.program, e.build) +
                           " from " + e.date);
          // Kept before they are sent: a stop loses none.
          if (!found.fresh.empty())
            alerts = add_alerts(*w.store, found.fresh, !w.alerts.command.empty(), !w.alerts.url.empty());
        }
      } catch (const std::exception& e) {
        log_line(w.log, std::string("searching a machine for changes failed: ") + e.what());
      }
      lock.lock();
      for (PendingAlert& a : alerts)
        if ((a.command || a.url) && w.queued.insert(a.id).second) w.outbox.push_back(std::move(a));
      --w.busy;
      w.wake.notify_all();
    }
  });
  w.sender = std::thread([&w] {
    std::unique_lock<std::mutex> lock(w.mu);
    for (;;) {
      if (!w.loaded) {
        // The database was away at the start: try again now and then.
        w.wake.wait_for(lock, std::chrono::seconds(5), [&w] { return w.stopping; });
        if (w.stopping) return;
        lock.unlock();
        bool done = load_pending(w);
        lock.lock();
        w.loaded = done;
        continue;
      }
      w.wake.wait(lock, [&w] { return w.stopping || !w.outbox.empty(); });
      if (w.stopping) return;
      PendingAlert a = w.outbox.front();
      ++w.busy;
      lock.unlock();
      // Each target marked done once it took the alert or gave up on it;
      // one cut short by a stop stays to send after the next start.
      std::ostream& log = w.log ? *w.log : std::cerr;
      bool stopped = false;
      for (bool command : {true, false}) {
        if (!(command ? a.command : a.url) || stopped) continue;
        Sent sent = send_alert_to(w.alerts, command, a.json, log, &w.control);
        stopped = sent == Sent::stopped;
        if (!stopped) {
          try {
            alert_done(*w.store, a.id, command);
          } catch (const std::exception& e) {
            log_line(w.log, std::string("an alert's sending cannot be recorded (it may be sent again): ") + e.what());
          }
          (command ? a.command : a.url) = false;
        }
      }
      lock.lock();
      if (!stopped) {
        w.outbox.pop_front();
        w.queued.erase(a.id);
      } else {
        w.outbox.front() = a;
      }
      --w.busy;
      w.wake.notify_all();
    }
  });
}

void watcher_touch(Watcher& w, const std::string& machine_key) {
  if (!w.enabled) return;
  std::lock_guard<std::mutex> lock(w.mu);
  w.due[machine_key] = std::chrono::steady_clock::now() + std::chrono::milliseconds(w.settle_ms);
  w.wake.notify_all();
}

void watcher_idle(Watcher& w) {
  std::unique_lock<std::mutex> lock(w.mu);
  w.wake.wait(lock, [&w] { return w.due.empty() && w.outbox.empty() && w.busy == 0; });
}

void watcher_stop(Watcher& w) {
  {
    std::lock_guard<std::mutex> lock(w.mu);
    w.stopping = true;
    w.wake.notify_all();
  }
  w.control.stop_all();
  if (w.searcher.joinable()) w.searcher.join();
  if (w.sender.joinable()) w.sender.join();
  if (!w.outbox.empty())
    log_line(w.log, std::to_string(w.outbox.size()) +
                        " alerts not sent yet: the service stopped; they are kept and sent after the next start");
}

}  // namespace benchlog::serve
