// The SQLite connection: WAL journal, prepared statements cached per
// connection, a busy timeout instead of immediate lock errors.
#include <sqlite3.h>

#include <charconv>
#include <map>

#include "benchlog/serve/store.h"

namespace benchlog::serve {

namespace {

struct SqliteDb : Db {
  sqlite3* db = nullptr;
  std::map<std::string, sqlite3_stmt*> cache;

  ~SqliteDb() override {
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    for (auto& [sql, st] : cache) sqlite3_finalize(st);
    sqlite3_close(db);
  }

  // Reads the connection's last error, so call it before another SQLite call replaces that. A full
  // disk gets its own exception type, which lets callers tell it from other failures.
  [[noreturn]] void fail(const std::string& what) {
    if (sqlite3_errcode(db) == SQLITE_FULL) throw DiskFull("sqlite: " + what + ": " + sqlite3_errmsg(db));
    throw std::runtime_error("sqlite: " + what + ": " + sqlite3_errmsg(db));
  }

  // Entries are not evicted, so values belong in params; SQL with values spliced in would add a
  // statement for each new text.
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
    sqlite3_stmt* st = prepare(sql);
    // A cached statement may still be mid-run or hold old bindings after an earlier throw, and
    // SQLite refuses to bind to one that has not been reset.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (size_t k = 0; k < params.size(); ++k) {
      const Param& p = params[k];
      // SQLite numbers parameters from 1, so params[0] binds to index 1.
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
            // Covers text and blobs. The text call comes before sqlite3_column_bytes, so that the
            // length is that of the converted text.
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

  void exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  }
  // IMMEDIATE takes the write lock at once, so two writers never deadlock
  // upgrading read locks.
  void begin() override { exec("BEGIN IMMEDIATE"); }
  void commit() override { exec("COMMIT"); }
  // Ignores the result, so it does not throw when no transaction is open or while another error is
  // being handled.
  void rollback() override { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }
  const char* id_type() const override { return "INTEGER PRIMARY KEY"; }
  const char* clustered() const override { return " WITHOUT ROWID"; }
  const char* key_type() const override { return "INTEGER PRIMARY KEY"; }
};

}  // namespace

std::unique_ptr<Db> open_sqlite(const std::string& path) {
  auto d = std::make_unique<SqliteDb>();
  int rc = sqlite3_open_v2(path.c_str(), &d->db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite usually leaves a handle even when opening fails; d's destructor closes it as the
  // exception unwinds.
  if (rc != SQLITE_OK) {
    std::string msg = d->db ? sqlite3_errmsg(d->db) : "out of memory";
    throw std::runtime_error("sqlite: cannot open " + path + ": " + msg);
  }
  sqlite3_busy_timeout(d->db, 10000);
  // WAL with NORMAL sync: a commit is whole or absent after the process is
  // killed at any point.
  d->exec("PRAGMA journal_mode=WAL");
  d->exec("PRAGMA synchronous=NORMAL");
  // SQLite keeps this setting per connection, so each newly opened one must turn it on again.
  d->exec("PRAGMA foreign_keys=ON");
  d->exec("PRAGMA cache_size=-8192");  // 8 MB a connection
  return d;
}

}  // namespace benchlog::serve
