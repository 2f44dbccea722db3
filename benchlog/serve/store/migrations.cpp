// The schema and its migrations: each step takes a database one version
// on, in one transaction with the version it reaches, on SQLite and on
// PostgreSQL alike.
#include <map>
#include <stdexcept>

#include "benchlog/model.h"
#include "benchlog/serve/app/app.h"
#include "benchlog/serve/store/store.h"

namespace benchlog::serve {

namespace {

int64_t num(const std::string& s) { return s.empty() ? 0 : std::stoll(s); }

// Migration steps: steps[k] takes the schema from version k to k+1.  "%ID%"
// is the generated-id column type of the database.
const char* const kVersion1[] = {
    "CREATE TABLE machines (id %ID%, key TEXT NOT NULL UNIQUE, vendor TEXT NOT NULL,"
    " features_code TEXT NOT NULL, model_code TEXT NOT NULL, family INTEGER NOT NULL,"
    " model INTEGER NOT NULL, stepping INTEGER NOT NULL, brand TEXT NOT NULL, mhz INTEGER NOT NULL,"
    " architecture TEXT NOT NULL, processors INTEGER NOT NULL, os TEXT NOT NULL,"
    " memory_mb BIGINT NOT NULL, lines TEXT NOT NULL)",
    "CREATE TABLE tokens (id %ID%, name TEXT NOT NULL UNIQUE, hash TEXT NOT NULL,"
    " created TEXT NOT NULL, revoked TEXT)",
    "CREATE TABLE uploads (id %ID%, at TEXT NOT NULL, token_id BIGINT NOT NULL REFERENCES tokens(id),"
    " file TEXT NOT NULL, blocks_added INTEGER NOT NULL, blocks_known INTEGER NOT NULL)",
    "CREATE TABLE blocks (id %ID%, hash TEXT NOT NULL UNIQUE,"
    " machine_id BIGINT NOT NULL REFERENCES machines(id), upload_id BIGINT NOT NULL REFERENCES uploads(id),"
    " file_kind TEXT NOT NULL, program TEXT NOT NULL, build INTEGER NOT NULL, version TEXT NOT NULL,"
    " start_time TEXT NOT NULL, end_time TEXT NOT NULL, status TEXT NOT NULL, options TEXT NOT NULL,"
    " raw TEXT NOT NULL)",
    "CREATE INDEX blocks_machine ON blocks (machine_id, start_time)",
    // Kept in block order (clustered where the database can): a block's
    // figures are stored by appending and read as one range.
    "CREATE TABLE figures (block_id BIGINT NOT NULL REFERENCES blocks(id), seq INTEGER NOT NULL,"
    " test TEXT NOT NULL, threads INTEGER NOT NULL, thread INTEGER NOT NULL, size_bytes BIGINT NOT NULL,"
    " pass INTEGER NOT NULL, value DOUBLE PRECISION NOT NULL, unit TEXT NOT NULL,"
    " PRIMARY KEY (block_id, seq))%CLUSTERED%",
    nullptr};
// Machines get their host; their keys are then made anew (rekey_machines).
const char* const kVersion2[] = {"ALTER TABLE machines ADD COLUMN host TEXT NOT NULL DEFAULT ''", nullptr};

// Every machine's key by machine_id's rule, from the fields kept; machines
// the rule makes one (before it, the architecture word and the processor's
// family, model and stepping counted, the memory size did not) become the
// one with the lowest id, which gets their blocks.
void rekey_machines(Db& db) {
  std::map<std::string, int64_t> kept;
  for (const Row& r : db.query("SELECT id, host, vendor, features_code, model_code, brand, processors, memory_mb,"
                               " lines FROM machines ORDER BY id")) {
    Block b;
    b.host = r[1];
    b.machine.present = !r[8].empty();
    b.machine.vendor = r[2];
    b.machine.features_code = r[3];
    b.machine.model_code = r[4];
    b.machine.brand = r[5];
    b.machine.processors = static_cast<int>(num(r[6]));
    b.machine.memory_mb = num(r[7]);
    std::string key = machine_key(machine_id(b));
    int64_t id = num(r[0]);
    auto [it, fresh] = kept.emplace(key, id);
    if (fresh) {
      db.query("UPDATE machines SET key = ? WHERE id = ?", {Param::of(key), Param::of(id)});
    } else {
      db.query("UPDATE blocks SET machine_id = ? WHERE machine_id = ?", {Param::of(it->second), Param::of(id)});
      db.query("DELETE FROM machines WHERE id = ?", {Param::of(id)});
    }
  }
}

// The change events found in each machine's history, replaced whole after
// each search of it.
const char* const kVersion3[] = {
    "CREATE TABLE change_events (id %ID%, machine_id BIGINT NOT NULL REFERENCES machines(id),"
    " program TEXT NOT NULL, build INTEGER NOT NULL, block_id BIGINT NOT NULL, date TEXT NOT NULL,"
    " event TEXT NOT NULL)",
    "CREATE INDEX change_events_date ON change_events (date, id)",
    "CREATE INDEX change_events_machine ON change_events (machine_id)",
    nullptr};
// The programs of each machine (the machine list) read from an index
// alone, not from the blocks' rows.
const char* const kVersion4[] = {"CREATE INDEX blocks_programs ON blocks (machine_id, program)", nullptr};
// A block's figures packed into one row (pack_figures), moved there from
// the figures table by pack_stored_figures: an upload writes a row a block,
// not one a figure.
const char* const kVersion5[] = {
    "CREATE TABLE block_figures (block_id %KEY% REFERENCES blocks(id), figures TEXT NOT NULL)", nullptr};

// Every block's rows of the figures table, in their order, as its packed
// row; then the table goes.
void pack_stored_figures(Db& db) {
  for (const Row& b : db.query("SELECT id FROM blocks ORDER BY id")) {
    std::vector<FigureRow> figures;
    for (const Row& r : db.query("SELECT test, threads, thread, size_bytes, pass, value, unit FROM figures"
                                 " WHERE block_id = ? ORDER BY seq",
                                 {Param::of(num(b[0]))}))
      figures.push_back({r[0], static_cast<int>(num(r[1])), static_cast<int>(num(r[2])), num(r[3]),
                         static_cast<int>(num(r[4])), std::stod(r[5]), r[6]});
    db.query("INSERT INTO block_figures (block_id, figures) VALUES (?, ?)",
             {Param::of(num(b[0])), Param::of(pack_figures(figures))});
  }
  db.query("DROP TABLE figures");
}
// Each block's contention record, its measurements as the upload's
// contention.jsonl gave them (judged when read), packed into one row.
const char* const kVersion6[] = {
    "CREATE TABLE block_contention (block_id %KEY% REFERENCES blocks(id), measurements TEXT NOT NULL)", nullptr};
// Tokens get their rights (those made before could read and upload, and
// keep both); the login cookie names a session, which reads for its token
// until it expires or the token is revoked.
const char* const kVersion7[] = {
    "ALTER TABLE tokens ADD COLUMN can_read INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE tokens ADD COLUMN can_upload INTEGER NOT NULL DEFAULT 1",
    "CREATE TABLE sessions (id %ID%, hash TEXT NOT NULL UNIQUE, token_id BIGINT NOT NULL REFERENCES tokens(id),"
    " expires TEXT NOT NULL)",
    nullptr};
// The events alerted about, kept for good (an event is alerted once, even
// when later searches move it or lose it for a while), each with the
// targets still to take it: kept across a stop and sent after the next
// start.  The events found before count as alerted.
const char* const kVersion8[] = {
    "CREATE TABLE alerts (id %ID%, machine_id BIGINT NOT NULL REFERENCES machines(id), program TEXT NOT NULL,"
    " build INTEGER NOT NULL, block_id BIGINT NOT NULL, event TEXT NOT NULL, to_command INTEGER NOT NULL,"
    " to_url INTEGER NOT NULL)",
    "CREATE INDEX alerts_machine ON alerts (machine_id)",
    "INSERT INTO alerts (machine_id, program, build, block_id, event, to_command, to_url)"
    " SELECT machine_id, program, build, block_id, event, 0, 0 FROM change_events ORDER BY id",
    nullptr};
// Each host's run records (benchlog upload --run-status): how a suite run
// ended, failed ones too, whether or not it left results.
const char* const kVersion9[] = {
    "CREATE TABLE runs (id %ID%, host TEXT NOT NULL, at TEXT NOT NULL,"
    " token_id BIGINT NOT NULL REFERENCES tokens(id), status TEXT NOT NULL, exit_status INTEGER,"
    " run_json TEXT NOT NULL, stderr_tail TEXT NOT NULL)",
    "CREATE INDEX runs_host ON runs (host, id)", nullptr};
// Each block's environment record (the env.json sent with its upload).
const char* const kVersion10[] = {
    "CREATE TABLE block_env (block_id %KEY% REFERENCES blocks(id), env TEXT NOT NULL)", nullptr};
// Each block's suite run (its run.json's start, sent with the upload), so
// a history groups one run's repeats and nothing else.
const char* const kVersion11[] = {"ALTER TABLE block_env ADD COLUMN run TEXT NOT NULL DEFAULT ''", nullptr};
// Per machine, program and build: how many blocks, the latest start, and
// the text of the latest block with figures' headline (the / page reads
// these rows, not the blocks).  Counted here for the blocks stored before;
// their headlines are made when the service starts (fill_headlines).
const char* const kVersion12[] = {
    "CREATE TABLE machine_programs (machine_id BIGINT NOT NULL REFERENCES machines(id), program TEXT NOT NULL,"
    " build INTEGER NOT NULL, blocks BIGINT NOT NULL, last_start TEXT NOT NULL, headline TEXT NOT NULL,"
    " headline_start TEXT NOT NULL, headline_block BIGINT NOT NULL, PRIMARY KEY (machine_id, program, build))"
    "%CLUSTERED%",
    "INSERT INTO machine_programs (machine_id, program, build, blocks, last_start, headline, headline_start,"
    " headline_block) SELECT machine_id, program, build, COUNT(*), MAX(start_time), '', '', 0 FROM blocks"
    " GROUP BY machine_id, program, build",
    nullptr};
// Per machine its comparison input as last made (the application's text)
// and the block count it was made at: a machine not kept in memory is read
// from one row rather than from its blocks.  Made as machines are compared.
const char* const kVersion13[] = {
    "CREATE TABLE compare_inputs (machine_id %KEY% REFERENCES machines(id), blocks BIGINT NOT NULL,"
    " input TEXT NOT NULL)",
    nullptr};
const char* const* const kSteps[] = {kVersion1, kVersion2,  kVersion3,  kVersion4,  kVersion5,
                                     kVersion6, kVersion7,  kVersion8,  kVersion9,  kVersion10,
                                     kVersion11, kVersion12, kVersion13};

std::string for_db(const char* sql, const Db& db) {
  std::string s = sql;
  size_t p = s.find("%ID%");
  if (p != std::string::npos) s.replace(p, 4, db.id_type());
  p = s.find("%CLUSTERED%");
  if (p != std::string::npos) s.replace(p, 11, db.clustered());
  p = s.find("%KEY%");
  if (p != std::string::npos) s.replace(p, 5, db.key_type());
  return s;
}

}  // namespace

int migrate(Db& db, int upto) {
  // Migrating a large database may take longer than any statement should.
  struct Unbounded {
    Db& db;
    int was;
    ~Unbounded() {
      try {
        if (was > 0) db.set_timeout(was);
      } catch (...) {
      }
    }
  } unbounded{db, 0};
  int bound = db.timeout();
  db.begin();
  try {
    db.query("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    Rows v = db.query("SELECT MAX(version) FROM schema_version");
    int found = v.empty() ? 0 : static_cast<int>(num(v[0][0]));
    if (found > kSchemaVersion)
      throw std::runtime_error("the database has schema version " + std::to_string(found) +
                               ", newer than this benchlog's " + std::to_string(kSchemaVersion));
    if (found < upto && bound > 0) {
      db.set_timeout(0);
      unbounded.was = bound;
    }
    for (int k = found; k < upto; ++k) {
      for (const char* const* sql = kSteps[k]; *sql; ++sql) db.query(for_db(*sql, db));
      if (k + 1 == 2) rekey_machines(db);
      if (k + 1 == 5) pack_stored_figures(db);
      db.query("DELETE FROM schema_version");
      db.query("INSERT INTO schema_version (version) VALUES (?)", {Param::of(k + 1)});
    }
    db.commit();
    return found;
  } catch (...) {
    db.rollback();
    throw;
  }
}

}  // namespace benchlog::serve
