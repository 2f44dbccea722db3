// The SQLite connection: WAL journal, prepared statements cached per
// connection, a busy timeout instead of immediate lock errors.  The one
// writing connection leaves checkpoints to a thread of its own.
#include <sqlite3.h>
#include <sys/stat.h>

#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "benchlog/serve/store/store.h"

namespace benchlog::serve {

namespace {

// SQLite maps the wal-index (the -shm file) into memory; a file cut or
// removed under that mapping would end the process with SIGBUS at the
// next read.  So each connection's transaction first looks at the file:
// smaller than this process has seen it while its connections were open
// means it was cut, and the statement fails as Unavailable (503, a log
// line) without touching the mapping.  Once every connection of the path
// is closed (the pool drops those that failed) the next one builds the
// file anew.
struct ShmWatch {
  std::mutex mu;
  struct Seen {
    off_t most = 0;
    int open = 0;
    bool cut = false;  // found cut: its connections close without a checkpoint
  };
  std::map<std::string, Seen> paths;

  void opened(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu);
    ++paths[path].open;
  }
  // Before a connection of path closes: closing the last one would
  // checkpoint, reading the cut index.
  void closing(sqlite3* db, const std::string& path) {
    std::lock_guard<std::mutex> lock(mu);
    auto it = paths.find(path);
    if (it != paths.end() && it->second.cut) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  void closed(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu);
    auto it = paths.find(path);
    if (it != paths.end() && --it->second.open == 0) paths.erase(it);
  }
  // "" when the file is whole, else what is wrong with it.  learn: take
  // its size as seen (not before a new connection's first statement: when
  // it is the process's only one, SQLite may cut a file left by others and
  // make it anew).
  std::string check(const std::string& path, bool learn = true) {
    struct stat st;
    bool there = stat((path + "-shm").c_str(), &st) == 0;
    std::lock_guard<std::mutex> lock(mu);
    Seen& seen = paths[path];
    // Not made yet (a new database, or none of its connections has read
    // it), or as large as ever: whole.
    if (there ? st.st_size >= seen.most : seen.most == 0) {
      if (there && learn) seen.most = st.st_size;
      return "";
    }
    seen.cut = true;
    return path + "-shm was " + (there ? "cut" : "removed") +
           " under the service (SQLite's shared index); answering 503 until its connections are reopened";
  }
};

ShmWatch& shm_watch() {
  static ShmWatch* w = new ShmWatch;  // used by connections closed as the process ends
  return *w;
}

// The errors of a disk or file that fails under the service: the store
// answers 503 (and logs) rather than 500.
bool unavailable_code(int rc) {
  switch (rc & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL:
    case SQLITE_PERM:
      return true;
    default:
      return false;
  }
}

// Copies the write-ahead log back into the database file (a passive
// checkpoint, which never stops the writer) in its own thread and
// connection, whenever the writer's log has grown by kPages; a commit then
// waits for no copying and no fsync.  Should the log still reach kMost
// (the thread cannot keep up), the writer checkpoints itself, as SQLite
// would by default.
struct Checkpointer {
  static constexpr int kPages = 1000, kMost = 10000;
  sqlite3* db = nullptr;
  std::string path;
  std::mutex mu;
  std::condition_variable wake;
  bool due = false, stopping = false;
  std::thread thread;

  static int on_commit(void* self, sqlite3* writer, const char* name, int pages) {
    auto* c = static_cast<Checkpointer*>(self);
    if (pages >= kMost && shm_watch().check(c->path).empty()) {
      sqlite3_wal_checkpoint_v2(writer, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (pages >= kPages) {
      std::lock_guard<std::mutex> lock(c->mu);
      c->due = true;
      c->wake.notify_one();
    }
    return SQLITE_OK;
  }
  void run() {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      wake.wait(lock, [&] { return due || stopping; });
      if (stopping) return;
      due = false;
      lock.unlock();
      if (shm_watch().check(path).empty())
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
    }
  }
  ~Checkpointer() {
    if (thread.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mu);
        stopping = true;
        wake.notify_one();
      }
      thread.join();
    }
    shm_watch().closing(db, path);
    sqlite3_close(db);
  }
};

struct SqliteDb : Db {
  sqlite3* db = nullptr;
  std::string path;  // watched in shm_watch() while set
  std::map<std::string, sqlite3_stmt*> cache;
  std::unique_ptr<Checkpointer> checkpointer;  // the writer's

  ~SqliteDb() override {
    for (auto& [sql, st] : cache) sqlite3_finalize(st);
    if (checkpointer) sqlite3_wal_hook(db, nullptr, nullptr);
    checkpointer.reset();
    if (!path.empty()) shm_watch().closing(db, path);
    sqlite3_close(db);
    if (!path.empty()) shm_watch().closed(path);
  }

  [[noreturn]] void fail(const std::string& what) {
    int rc = sqlite3_extended_errcode(db);
    if ((rc & 0xff) == SQLITE_FULL) throw DiskFull("sqlite: " + what + ": " + sqlite3_errmsg(db));
    if (unavailable_code(rc)) throw Unavailable("sqlite: " + what + ": " + sqlite3_errmsg(db));
    throw std::runtime_error("sqlite: " + what + ": " + sqlite3_errmsg(db));
  }

  // Before a transaction (or a statement outside one) reads the index.
  void check_shm(bool learn = true) {
    if (path.empty() || !sqlite3_get_autocommit(db)) return;
    std::string wrong = shm_watch().check(path, learn);
    if (!wrong.empty()) throw Unavailable("sqlite: " + wrong);
  }

  sqlite3_stmt* prepare(const std::string& sql) {
    auto it = cache.find(sql);
    if (it != cache.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
      fail("prepare");
    cache.emplace(sql, st);
    return st;
  }

  Rows query(const std::string& sql, const std::vector<Param>& params) override {
    check_shm();
    sqlite3_stmt* st = prepare(sql);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (size_t k = 0; k < params.size(); ++k) {
      const Param& p = params[k];
      int i = static_cast<int>(k) + 1, rc = SQLITE_OK;
      switch (p.kind) {
        case Param::kNull: rc = sqlite3_bind_null(st, i); break;
        case Param::kInt: rc = sqlite3_bind_int64(st, i, p.i); break;
        case Param::kReal: rc = sqlite3_bind_double(st, i, p.d); break;
        case Param::kText:
          rc = sqlite3_bind_text(st, i, p.s.data(), static_cast<int>(p.s.size()), SQLITE_TRANSIENT);
          break;
      }
      if (rc != SQLITE_OK) fail("bind");
    }
    Rows rows;
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        sqlite3_reset(st);
        fail("step");
      }
      int n = sqlite3_column_count(st);
      Row row(n);
      for (int c = 0; c < n; ++c) {
        // Numbers are written here: shortest exact text, no printf.
        char buf[32];
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_INTEGER: {
            auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(sqlite3_column_int64(st, c)));
            row[c].assign(buf, r.ptr);
            break;
          }
          case SQLITE_FLOAT: {
            auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_column_double(st, c));
            row[c].assign(buf, r.ptr);
            break;
          }
          case SQLITE_NULL: break;
          default: {
            const unsigned char* t = sqlite3_column_text(st, c);
            if (t) row[c].assign(reinterpret_cast<const char*>(t), sqlite3_column_bytes(st, c));
          }
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_reset(st);
    return rows;
  }

  void exec(const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  }
  // IMMEDIATE takes the write lock at once, so two writers never deadlock
  // upgrading read locks.
  void begin() override {
    check_shm();
    exec("BEGIN IMMEDIATE");
  }
  void commit() override { exec("COMMIT"); }
  void rollback() override { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }
  const char* id_type() const override { return "INTEGER PRIMARY KEY"; }
  const char* clustered() const override { return " WITHOUT ROWID"; }
  const char* key_type() const override { return "INTEGER PRIMARY KEY"; }
};

}  // namespace

namespace {

sqlite3* open_file(const std::string& path, sqlite3*& db) {
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    db = nullptr;
    std::string why = "sqlite: cannot open " + path + ": " + msg;
    if (unavailable_code(rc)) throw Unavailable(why);
    throw std::runtime_error(why);
  }
  return db;
}

}  // namespace

std::unique_ptr<Db> open_sqlite_writer(const std::string& path) {
  std::unique_ptr<Db> d = open_sqlite(path);
  auto* w = static_cast<SqliteDb*>(d.get());
  auto c = std::make_unique<Checkpointer>();
  open_file(path, c->db);
  c->path = path;
  sqlite3_busy_timeout(c->db, 10000);
  c->thread = std::thread([p = c.get()] { p->run(); });
  // A log grown under load is cut back to this size once it restarts.
  w->exec("PRAGMA journal_size_limit=" + std::to_string(Checkpointer::kMost * 4096));
  // Replaces SQLite's own checkpoint after each commit.
  sqlite3_wal_hook(w->db, Checkpointer::on_commit, c.get());
  w->checkpointer = std::move(c);
  return d;
}

std::unique_ptr<Db> open_sqlite(const std::string& path) {
  auto d = std::make_unique<SqliteDb>();
  open_file(path, d->db);
  if (path != ":memory:" && !path.empty()) {
    shm_watch().opened(path);
    d->path = path;
    d->check_shm(false);  // before the first statement reads the index
  }
  sqlite3_busy_timeout(d->db, 10000);
  // WAL with NORMAL sync: a commit is whole or absent after the process is
  // killed at any point.
  d->exec("PRAGMA journal_mode=WAL");
  d->exec("PRAGMA synchronous=NORMAL");
  d->exec("PRAGMA foreign_keys=ON");
  d->exec("PRAGMA cache_size=-8192");  // 8 MB a connection
  return d;
}

}  // namespace benchlog::serve
