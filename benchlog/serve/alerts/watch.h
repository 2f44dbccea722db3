// The service's watch over each machine's history: after an upload is
// stored, the uploaded machine's series are searched for change events
// (in a thread of their own, so no upload waits), the events are kept in
// the database, and each new one is sent to the operator's alert command
// and URL, retried a few times with a pause.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <chrono>
#include <deque>
#include <map>
#include <iosfwd>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "benchlog/history.h"
#include "benchlog/serve/alerts/gate.h"
#include "benchlog/serve/store/store.h"

namespace httplib {
class Client;
}

namespace benchlog::serve {

// Where alerts go (set by the operator on the command line only).
struct AlertOptions {
  std::string command;  // run by /bin/sh -c with the event's JSON on standard input
  std::string url;      // http:// or https://: the event's JSON as a POST body
  int attempts = 4;     // tries per alert and target
  int pause_ms = 1000;  // before the second try, doubled before each further one
  int timeout_s = 10;   // for the command to end, for the URL to answer
};

// The history of a stored machine (every figure of every block, in start
// order) and its events; new_events gets those not in `known` (an event is
// known when one of the same program and build lies within the window of
// runs of it).
struct Search {
  std::vector<StoredEvent> events;
  std::vector<StoredEvent> fresh;
};
Search search_machine(Store& s, const StoredMachine& m, const EventOptions& opt, const std::vector<StoredEvent>& known);

// What stops a send under way: set stop (stop_all), and a command is
// killed with its process group, a POST's connection shut, a pause cut.
struct SendControl {
  std::atomic<bool> stop{false};
  std::mutex mu;
  httplib::Client* client = nullptr;  // the POST under way
  void stop_all();
};
// Sends one alert to the command (command true) or the URL of opt; each
// failed try is logged and retried.
enum class Sent { sent, dropped, stopped };
Sent send_alert_to(const AlertOptions& opt, bool command, const std::string& json, std::ostream& log,
                   SendControl* control = nullptr);
// Sends one alert to the command and the URL of opt; false when a target
// never took it.
bool send_alert(const AlertOptions& opt, const std::string& json, std::ostream& log);
// One line "benchlog serve: LINE" on log (when given), whole whatever
// other thread logs.
void log_line(std::ostream* log, const std::string& line);

// The thread that searches the machines named by uploads, one at a time,
// and the thread that sends their alerts.
struct Watcher {
  Store* store = nullptr;
  EventOptions events;
  AlertOptions alerts;
  std::ostream* log = nullptr;
  bool enabled = true;  // false: uploads name no machine to search
  MemoryGate* gate = nullptr;  // shared with the uploads being read
  std::mutex mu;
  std::condition_variable wake;
  // Keys waiting for a search, each with the time it is due: a machine
  // is searched once it had no upload for settle_ms (a suite run's files
  // come one after another), in the order they fell due.
  std::map<std::string, std::chrono::steady_clock::time_point> due;
  int settle_ms = 1000;
  // Alerts waiting to be sent (their rows keep them across a stop), and
  // whether those a stop left were read back.
  std::deque<PendingAlert> outbox;
  std::set<int64_t> queued;
  bool loaded = false;
  SendControl control;
  bool stopping = false;
  int busy = 0;  // searches and alerts under way
  std::thread searcher, sender;
};
void watcher_start(Watcher& w);
// The machine (by key) gained blocks: search it again soon.
void watcher_touch(Watcher& w, const std::string& machine_key);
// Waits until nothing is queued or under way (for tests and benchmarks).
void watcher_idle(Watcher& w);
// Stops both threads, cutting an alert under way short; alerts not yet
// sent are kept in the database, counted in the log, and sent after the
// next start.
void watcher_stop(Watcher& w);

// Pages of the events.  /changes: every machine's events, newest first,
// linked to their machines, and a link to older ones (next: the row to
// continue after, when more holds).
std::string page_changes(const std::vector<StoredEvent>& events, bool more);
// /api/changes: {"events": [...], "next": CURSOR or null}.
std::string json_changes(const std::vector<StoredEvent>& events, bool more);
// On a machine's page: the list of its events, and the text of an event's
// mark on the history chart.
std::string events_section(const std::vector<StoredEvent>& events);
std::string event_summary(const StoredEvent& e);

}  // namespace benchlog::serve
