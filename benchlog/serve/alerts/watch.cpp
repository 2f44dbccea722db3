// Change events in the service: searching a stored machine's history,
// keeping its events, and the two threads that search and send alerts.
#include "benchlog/serve/alerts/watch.h"

#include "benchlog/serve/app/app.h"
#include "platform/priority.h"

#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <ostream>

extern char** environ;

namespace benchlog::serve {

namespace {

int64_t num(const std::string& s) { return s.empty() ? 0 : std::stoll(s); }

std::mutex log_mu;

void say(std::ostream* log, const std::string& line) {
  if (!log) return;
  std::lock_guard<std::mutex> lock(log_mu);
  *log << "benchlog serve: " << line << std::endl;
}

StoredEvent event_of(const Row& r) {
  StoredEvent e;
  e.id = num(r[0]);
  e.machine_id = num(r[1]);
  e.program = r[2];
  e.build = static_cast<int>(num(r[3]));
  e.block_id = num(r[4]);
  e.date = r[5];
  e.json = r[6];
  return e;
}

const char kEventColumns[] = "id, machine_id, program, build, block_id, date, event";

// The command run with the event on its standard input; false with why
// when it could not start, failed or outlived the timeout (then killed).
bool run_command(const std::string& command, const std::string& json, int timeout_s, std::string& why) {
  int fd[2];
  if (pipe2(fd, O_CLOEXEC) != 0) return why = std::string("no pipe: ") + std::strerror(errno), false;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, fd[0], 0);
  posix_spawn_file_actions_adddup2(&files, 2, 1);  // its output goes to the service's log
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The service blocks its stop signals and ignores SIGPIPE; the command
  // gets the ordinary dispositions.
  sigset_t none, reset;
  sigemptyset(&none);
  sigemptyset(&reset);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM}) sigaddset(&reset, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &reset);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/bin/sh", &files, &attr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  close(fd[0]);
  if (rc != 0) {
    close(fd[1]);
    return why = std::string("cannot start /bin/sh: ") + std::strerror(rc), false;
  }
  // A command that does not read its input only loses it: SIGPIPE is held
  // back in this thread while writing, and taken back if it came.
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  bool broken = false;
  for (size_t at = 0; at < json.size();) {
    ssize_t n = write(fd[1], json.data() + at, json.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = errno == EPIPE;
      break;
    }
    at += static_cast<size_t>(n);
  }
  close(fd[1]);
  if (broken) {
    struct timespec now = {0, 0};
    sigtimedwait(&pipe_signal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return why = "lost the command", false;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return why = "did not end within " + std::to_string(timeout_s) + " s", false;
    }
    usleep(20000);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  why = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                          : "ended by signal " + std::to_string(WTERMSIG(status));
  return false;
}

bool post(const std::string& url, const std::string& json, int timeout_s, std::string& why) {
  size_t scheme = url.find("://");
  std::string kind = scheme == std::string::npos ? "" : url.substr(0, scheme);
  if (kind != "http" && kind != "https") return why = "the URL must start with http:// or https://", false;
  size_t slash = url.find('/', scheme + 3);
  std::string base = url.substr(0, slash), path = slash == std::string::npos ? "/" : url.substr(slash);
  httplib::Client cli(base);
  cli.set_connection_timeout(timeout_s);
  cli.set_read_timeout(timeout_s);
  cli.set_write_timeout(timeout_s);
  if (kind == "https") cli.enable_server_certificate_verification(true);
  auto res = cli.Post(path, json, "application/json");
  if (!res) return why = "cannot reach " + base + " (" + httplib::to_string(res.error()) + ")", false;
  if (res->status < 200 || res->status > 299) return why = "answered " + std::to_string(res->status), false;
  return true;
}

}  // namespace

void store_events(Store& s, int64_t machine_id, const std::vector<StoredEvent>& events) {
  in_transaction(s, [&](Db& db) {
    db.query("DELETE FROM change_events WHERE machine_id = ?", {Param::of(machine_id)});
    for (const StoredEvent& e : events)
      db.query("INSERT INTO change_events (machine_id, program, build, block_id, date, event) VALUES (?, ?, ?, ?, ?, ?)",
               {Param::of(machine_id), Param::of(e.program), Param::of(e.build), Param::of(e.block_id),
                Param::of(e.date), Param::of(e.json)});
  });
}

std::vector<StoredEvent> machine_events(Store& s, int64_t machine_id) {
  std::vector<StoredEvent> out;
  with_db(s, [&](Db& db) {
    for (const Row& r : db.query(std::string("SELECT ") + kEventColumns +
                                     " FROM change_events WHERE machine_id = ? ORDER BY date DESC, id DESC",
                                 {Param::of(machine_id)}))
      out.push_back(event_of(r));
  });
  return out;
}

std::vector<StoredEvent> recent_events(Store& s, size_t limit, int64_t after, bool& more) {
  std::vector<StoredEvent> out;
  with_db(s, [&](Db& db) {
    std::string sql = std::string("SELECT ") + kEventColumns + " FROM change_events";
    std::vector<Param> params;
    if (after > 0) {
      // After the row `after` in newest-first order.
      sql += " WHERE date < (SELECT date FROM change_events WHERE id = ?) OR"
             " (date = (SELECT date FROM change_events WHERE id = ?) AND id < ?)";
      params = {Param::of(after), Param::of(after), Param::of(after)};
    }
    sql += " ORDER BY date DESC, id DESC LIMIT ?";
    params.push_back(Param::of(static_cast<int64_t>(limit + 1)));
    for (const Row& r : db.query(sql, params)) out.push_back(event_of(r));
  });
  more = out.size() > limit;
  if (more) out.resize(limit);
  return out;
}

Search search_machine(Store& s, const MachineRow& m, const EventOptions& opt, const std::vector<StoredEvent>& known) {
  std::vector<BlockRow> blocks = machine_blocks(s, m.id, false, false);
  History h;
  const Machine none;  // the history reads the figures only
  for (const BlockRow& b : blocks)
    history_add(h, {b.start, "block " + std::to_string(b.id), b.id, b.program, b.build},
                stored_block(b, m, none).figures);
  history_finish(h);
  // Where each stored block stands in its program's runs.
  std::map<int64_t, std::pair<size_t, int>> where;
  for (size_t g = 0; g < h.groups.size(); ++g)
    for (size_t k = 0; k < h.groups[g].runs.size(); ++k)
      where[h.runs[static_cast<size_t>(h.groups[g].runs[k])].id] = {g, static_cast<int>(k)};
  std::string label = "#" + std::to_string(m.id) + " " + (m.brand.empty() ? m.vendor : m.brand);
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

bool send_alert(const AlertOptions& opt, const std::string& json, std::ostream& log) {
  bool all = true;
  for (int target = 0; target < 2; ++target) {
    const std::string& where = target == 0 ? opt.command : opt.url;
    if (where.empty()) continue;
    const char* what = target == 0 ? "alert command" : "alert URL";
    bool sent = false;
    int pause = opt.pause_ms;
    for (int attempt = 1; attempt <= opt.attempts && !sent; ++attempt) {
      std::string why;
      sent = target == 0 ? run_command(where, json, opt.timeout_s, why) : post(where, json, opt.timeout_s, why);
      if (sent) break;
      say(&log, std::string(what) + " failed (" + why + "), try " + std::to_string(attempt) + " of " +
                    std::to_string(opt.attempts) + (attempt < opt.attempts ? "" : "; the alert is dropped"));
      if (attempt < opt.attempts) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        pause *= 2;
      }
    }
    all = all && sent;
  }
  return all;
}

void watcher_start(Watcher& w) {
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
      std::vector<std::string> alerts;
      try {
        int64_t id = 0;
        with_db(*w.store, [&](Db& db) {
          Rows r = db.query("SELECT id FROM machines WHERE key = ?", {Param::of(key)});
          if (!r.empty()) id = num(r[0][0]);
        });
        // A machine none of whose programs has the runs a search needs,
        // and without events, is not read (most first uploads).
        int64_t most = 0;
        with_db(*w.store, [&](Db& db) {
          Rows r = db.query("SELECT COUNT(*) FROM blocks WHERE machine_id = ? GROUP BY program, build"
                            " ORDER BY 1 DESC LIMIT 1",
                            {Param::of(id)});
          if (!r.empty()) most = num(r[0][0]);
        });
        std::vector<StoredEvent> known;
        if (id != 0) known = machine_events(*w.store, id);
        bool enough = most >= std::max(w.events.change.min_runs, 2 * w.events.change.min_segment);
        MachineRow m;
        if (id != 0 && (enough || !known.empty()) && get_machine(*w.store, id, m)) {
          Search found = search_machine(*w.store, m, w.events, known);
          // Written only when they differ: on SQLite every write waits for
          // the one writer the uploads use.
          std::set<std::pair<int64_t, std::string>> was, now;
          for (const StoredEvent& e : known) was.emplace(e.block_id, e.json);
          for (const StoredEvent& e : found.events) now.emplace(e.block_id, e.json);
          if (was != now || known.size() != found.events.size()) store_events(*w.store, id, found.events);
          for (StoredEvent& e : found.fresh) {
            say(w.log, "change found on machine " + std::to_string(id) + ": " + program_label(e.program, e.build) +
                           " from " + e.date);
            if (!w.alerts.command.empty() || !w.alerts.url.empty()) alerts.push_back(std::move(e.json));
          }
        }
      } catch (const std::exception& e) {
        say(w.log, std::string("searching a machine for changes failed: ") + e.what());
      }
      lock.lock();
      for (std::string& a : alerts) w.outbox.push_back(std::move(a));
      --w.busy;
      w.wake.notify_all();
    }
  });
  w.sender = std::thread([&w] {
    std::unique_lock<std::mutex> lock(w.mu);
    for (;;) {
      w.wake.wait(lock, [&w] { return w.stopping || !w.outbox.empty(); });
      if (w.stopping) return;
      std::string json = std::move(w.outbox.front());
      w.outbox.pop_front();
      ++w.busy;
      lock.unlock();
      send_alert(w.alerts, json, w.log ? *w.log : std::cerr);
      lock.lock();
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
  if (w.searcher.joinable()) w.searcher.join();
  if (w.sender.joinable()) w.sender.join();
  if (!w.outbox.empty()) say(w.log, std::to_string(w.outbox.size()) + " alerts not sent: the service stopped");
}

}  // namespace benchlog::serve
