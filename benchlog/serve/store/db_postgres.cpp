// The PostgreSQL connection through libpqxx: statements prepared once per
// connection under a name, parameters sent apart from the SQL text.  Every
// call is bounded: libpq's connect_timeout for connecting, the server's
// statement_timeout for a slow statement, and a watchdog that shuts the
// socket of a call still waiting past the same time (a server that is
// stopped or cut off answers nothing, so only the client can give up).
#include <signal.h>
#include <sys/socket.h>

#include <pqxx/pqxx>

#include <chrono>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "benchlog/serve/store/store.h"

namespace benchlog::serve {

namespace {

// '?' marks (the form the shared SQL uses) to $1, $2, ...
std::string numbered(const std::string& sql) {
  std::string out;
  int n = 0;
  for (char c : sql) {
    if (c == '?') out += "$" + std::to_string(++n);
    else out += c;
  }
  return out;
}

std::string text_of(const Param& p) {
  switch (p.kind) {
    case Param::kInt: return std::to_string(p.i);
    case Param::kReal: {
      char buf[40];
      auto r = std::to_chars(buf, buf + sizeof buf, p.d);
      return std::string(buf, r.ptr);
    }
    default: return p.s;
  }
}

// The sockets of calls under way, each with its deadline; one thread shuts
// those that pass it (the call then fails as a broken connection).  Armed
// and disarmed under the lock, so a socket is never shut once its call
// returned.
struct Watchdog {
  using Clock = std::chrono::steady_clock;
  std::mutex mu;
  std::condition_variable wake;
  std::map<uint64_t, std::pair<Clock::time_point, int>> armed;
  uint64_t next = 0;
  bool started = false;

  uint64_t arm(int fd, int ms) {
    std::lock_guard<std::mutex> lock(mu);
    if (!started) {
      // Every signal blocked in the thread (it may start before the
      // service blocks its stop signals, which are for the connection loop).
      sigset_t all, old;
      sigfillset(&all);
      pthread_sigmask(SIG_SETMASK, &all, &old);
      std::thread([this] { run(); }).detach();  // lives as long as the process
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      started = true;
    }
    armed[++next] = {Clock::now() + std::chrono::milliseconds(ms), fd};
    wake.notify_one();
    return next;
  }
  void disarm(uint64_t id) {
    std::lock_guard<std::mutex> lock(mu);
    armed.erase(id);
  }
  void run() {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      auto soonest = Clock::time_point::max();
      for (auto it = armed.begin(); it != armed.end();) {
        if (it->second.first <= Clock::now()) {
          shutdown(it->second.second, SHUT_RDWR);
          it = armed.erase(it);
        } else {
          soonest = std::min(soonest, it->second.first);
          ++it;
        }
      }
      if (soonest == Clock::time_point::max()) wake.wait(lock);
      else wake.wait_until(lock, soonest);
    }
  }
};

Watchdog& watchdog() {
  static Watchdog* w = new Watchdog;  // never destroyed: its thread may outlive main's statics
  return *w;
}

// A call on conn bounded by ms (0: unbounded).
template <class F>
auto bounded(pqxx::connection_base& conn, int ms, F&& f) {
  if (ms <= 0) return f();
  struct Disarm {
    uint64_t id;
    ~Disarm() { watchdog().disarm(id); }
  } armed{watchdog().arm(conn.sock(), ms)};
  return f();
}

// What a connection waits for at most, past the statement timeout, before
// the watchdog shuts it.
constexpr int kWatchdogSlackMs = 500;

struct PgDb : Db {
  std::unique_ptr<pqxx::connection> conn;
  int timeout_ms = 0;  // the statement timeout; 0: none
  std::unique_ptr<pqxx::work> txn;  // open between begin() and commit()
  std::map<std::string, std::string> names;  // sql -> prepared name

  template <class F>
  auto guarded(F&& f) {
    try {
      return f();
    } catch (const pqxx::broken_connection& e) {
      throw Unavailable(std::string("postgresql: ") + e.what());
    } catch (const pqxx::disk_full& e) {
      throw DiskFull(std::string("postgresql: ") + e.what());
    } catch (const pqxx::sql_error& e) {
      // The server's statement timeout (query_canceled): the database is
      // too slow to answer now, as if it could not be reached.
      if (e.sqlstate() == "57014") throw Unavailable(std::string("postgresql: statement timeout: ") + e.what());
      throw;
    } catch (const pqxx::failure& e) {
      // The watchdog shut the socket (or the server went away) mid-call.
      if (conn && !conn->is_open()) throw Unavailable(std::string("postgresql: ") + e.what());
      throw;
    }
  }
  int watchdog_ms() const { return timeout_ms > 0 ? timeout_ms + kWatchdogSlackMs : 0; }

  Rows query(const std::string& sql, const std::vector<Param>& params) override {
    return guarded([&] { return bounded(*conn, watchdog_ms(), [&] { return run(sql, params); }); });
  }
  Rows run(const std::string& sql, const std::vector<Param>& params) {
    {
      auto it = names.find(sql);
      if (it == names.end()) {
        std::string name = "s" + std::to_string(names.size());
        conn->prepare(name, numbered(sql));
        it = names.emplace(sql, name).first;
      }
      std::vector<const char*> values;
      std::vector<std::string> texts;
      texts.reserve(params.size());
      for (const Param& p : params) texts.push_back(text_of(p));
      for (size_t k = 0; k < params.size(); ++k)
        values.push_back(params[k].kind == Param::kNull ? nullptr : texts[k].c_str());
      pqxx::result r;
      if (txn) {
        r = txn->exec_prepared(it->second, pqxx::prepare::make_dynamic_params(values));
      } else {
        pqxx::nontransaction nt(*conn);
        r = nt.exec_prepared(it->second, pqxx::prepare::make_dynamic_params(values));
      }
      Rows rows;
      rows.reserve(r.size());
      for (const auto& row : r) {
        Row out(row.size());
        for (size_t c = 0; c < row.size(); ++c)
          if (!row[static_cast<pqxx::row::size_type>(c)].is_null())
            out[c] = row[static_cast<pqxx::row::size_type>(c)].c_str();
        rows.push_back(std::move(out));
      }
      return rows;
    }
  }
  void begin() override {
    guarded([&] { bounded(*conn, watchdog_ms(), [&] { txn = std::make_unique<pqxx::work>(*conn); }); });
  }
  void commit() override {
    guarded([&] {
      auto t = std::move(txn);
      bounded(*conn, watchdog_ms(), [&] { t->commit(); });
    });
  }
  void set_timeout(int ms) override {
    guarded([&] {
      bounded(*conn, watchdog_ms(), [&] {
        std::string sql = "SET statement_timeout = " + std::to_string(std::max(ms, 0));
        if (txn) {
          txn->exec(sql);
        } else {
          pqxx::nontransaction nt(*conn);
          nt.exec(sql);
        }
      });
    });
    timeout_ms = ms;
  }
  int timeout() const override { return timeout_ms; }
  void rollback() override {
    try {
      if (txn) txn->abort();
    } catch (...) {
    }
    txn.reset();
  }
  const char* id_type() const override { return "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"; }
  const char* clustered() const override { return ""; }
  const char* key_type() const override { return "BIGINT PRIMARY KEY"; }
};

}  // namespace

std::string with_connect_timeout(const std::string& url, int timeout_ms) {
  if (timeout_ms <= 0 || url.find("connect_timeout=") != std::string::npos) return url;
  // libpq's connect_timeout is in whole seconds (at least 2 are waited).
  int s = std::max(2, (timeout_ms + 999) / 1000);
  return url + (url.find('?') == std::string::npos ? "?" : "&") + "connect_timeout=" + std::to_string(s);
}

std::unique_ptr<Db> open_postgres(const std::string& url, int timeout_ms) {
  auto d = std::make_unique<PgDb>();
  try {
    d->conn = std::make_unique<pqxx::connection>(with_connect_timeout(url, timeout_ms));
  } catch (const std::exception& e) {
    throw Unavailable(std::string("postgresql: ") + e.what());
  }
  if (timeout_ms > 0) d->set_timeout(timeout_ms);
  // Large values (raw text, packed figures) compressed with lz4 where the
  // server has it: its default compression took a quarter of the server's
  // time per upload.  A server without lz4 keeps its default.
  try {
    bounded(*d->conn, d->watchdog_ms(), [&] {
      pqxx::nontransaction nt(*d->conn);
      nt.exec("SET default_toast_compression = 'lz4'");
    });
  } catch (const pqxx::broken_connection& e) {
    throw Unavailable(std::string("postgresql: ") + e.what());
  } catch (const std::exception&) {
  }
  return d;
}

}  // namespace benchlog::serve
