// The results store of benchlog serve: one schema, kept in SQLite or in
// PostgreSQL.  Db is the one interface (a connection of either database);
// the Store functions run the same prepared SQL on both.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "benchlog/model.h"
#include "platform/contention.h"

namespace benchlog {
struct ContentionStop;  // benchlog/contention.h
struct EnvRecord;       // benchlog/env_json.h
}

namespace benchlog::serve {

// The database cannot be reached (the service answers 503 and retries on
// the next request).
struct Unavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The database's disk is full: nothing of the write was kept (507).
struct DiskFull : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A bound parameter: SQL text never holds a value, only '?' marks.
struct Param {
  enum Kind { kNull, kInt, kReal, kText } kind = kNull;
  int64_t i = 0;
  double d = 0;
  std::string s;
  static Param of(int64_t v) { Param p; p.kind = kInt; p.i = v; return p; }
  static Param of(int v) { return of(static_cast<int64_t>(v)); }
  static Param of(double v) { Param p; p.kind = kReal; p.d = v; return p; }
  static Param of(std::string v) { Param p; p.kind = kText; p.s = std::move(v); return p; }
  static Param of(const char* v) { return of(std::string(v)); }
};
using Row = std::vector<std::string>;  // NULL reads as ""
using Rows = std::vector<Row>;

// One connection.  query() prepares sql once per connection (cached) and
// binds params; DDL goes through it too.
struct Db {
  virtual ~Db() = default;
  virtual Rows query(const std::string& sql, const std::vector<Param>& params = {}) = 0;
  virtual void begin() = 0;  // a write transaction
  virtual void commit() = 0;
  virtual void rollback() = 0;
  // The column type of generated row ids in this database.
  virtual const char* id_type() const = 0;
  // What follows CREATE TABLE (...) for a table kept in key order.
  virtual const char* clustered() const = 0;
  // The column type of a key given by the writer (another table's id).
  virtual const char* key_type() const = 0;
  // The most a statement may take, in ms (0: no limit); PostgreSQL only
  // (a SQLite statement waits at most its busy timeout for a lock).
  virtual void set_timeout(int /*ms*/) {}
  virtual int timeout() const { return 0; }
};

std::unique_ptr<Db> open_sqlite(const std::string& path);
// The connection that does a service's writes: the same, with checkpoints
// in a thread of its own.
std::unique_ptr<Db> open_sqlite_writer(const std::string& path);
// timeout_ms bounds connecting and every statement (0: no bound); past it
// the call fails as Unavailable.
std::unique_ptr<Db> open_postgres(const std::string& url, int timeout_ms = 0);
// The timeouts of benchlog serve's PostgreSQL connections by default.
constexpr int kDbTimeoutMs = 5000;

// --- records ---------------------------------------------------------------
struct FigureRow {
  std::string test;
  int threads = 0, thread = 0;
  int64_t size_bytes = -1;
  int pass = 0;
  double value = 0;
  std::string unit;
};

// A block's figures as they are stored: one text a block (figures are only
// ever read a block at a time).  unpack_figures keeps only those of whole
// measurements (thread 0) when whole_only, and throws on a text that is
// not a packing; as benchlog's figures, their names are the program
// table's (a name no reader gives is left out).
std::string pack_figures(const std::vector<FigureRow>& figures);
void unpack_figures(const std::string& packed, bool whole_only, std::vector<FigureRow>& out);
void unpack_figures(const std::string& packed, bool whole_only, std::vector<Figure>& out);

// One measurement of a block's contention record (test empty: every test
// of the thread set).
struct ContentionRow {
  std::string test;
  int threads = 0;
  ContentionFigures figures{};
  // A stopped run's stop line (no test, threads or figures), else null.
  std::shared_ptr<const ContentionStop> stop;
};

struct MachineRow {
  int64_t id = 0;
  std::string key;  // machine_key of the block's machine_id (serve.h)
  std::string host;  // the host the upload named; empty when it named none
  std::string vendor, features_code, model_code, brand, architecture, os;
  int family = -1, model = -1, stepping = -1, mhz = -1, processors = -1;
  int64_t memory_mb = -1;
  std::string lines;  // the description lines of its latest run
  // Filled by the listing: date of the last run, blocks held, programs.
  std::string last_run;
  int64_t blocks = 0;
  std::string programs;
};

struct BlockRow {
  int64_t id = 0, machine_id = 0;
  std::string hash, file_kind, program;
  int build = 0;
  std::string version, start, end, status, options;  // options: a JSON object
  std::string raw;
  std::vector<FigureRow> figures;
  std::vector<ContentionRow> contention;  // read by read_contention
  std::string headline;  // the / page's text of its headline figure (read_upload sets it)
  std::string env;  // the environment record sent with it (JSON text), read by read_env; empty when none
  std::string run;  // its suite run (the run's recorded start), read by read_env; empty when unknown
};

// A block to store: its block.figures left empty, the figures as stored
// (pack_figures) in packed instead, a large upload's held once as text.
struct Incoming {
  MachineRow machine;
  BlockRow block;
  std::string packed;
  int64_t figures = 0;  // how many packed holds
};

// The rows above are what the store writes.  What it reads back is
// benchlog's own records, made once here, so that the pages and the
// watcher use the same record, labels and rules as the rest of benchlog.

// A machine as read: benchlog's description (its latest run's fields and
// lines) and host, under the store's id.
struct StoredMachine {
  int64_t id = 0;
  std::string host;  // empty when its uploads named none
  Machine machine;
  // Filled by the listings: date of the last run, blocks held, programs.
  std::string last_run;
  int64_t blocks = 0;
  std::string programs;
};

// A block as read: benchlog's Block with what the store keeps of it (file:
// its kind, "Strider.txt"; program, build, version, dates, status; the
// figures, named from the program table, a name no reader gives left out;
// the contention record, judged, once read_contention has read it), under
// the store's id, with its hash and, when asked, its text.  Its machine
// and host are the machine's record, not copied into each block; its
// options and notes are in its text, which the JSON reads again.
struct StoredBlock {
  int64_t id = 0;
  std::string hash;
  std::string raw;
  Block block;
  // Read by read_env: its environment record (null when none was sent)
  // and its suite run (the run's recorded start; empty when unknown).
  std::shared_ptr<const EnvRecord> env;
  std::string run;
};

struct TokenRow {
  int64_t id = 0;
  std::string name, created, revoked;
  bool read = true, upload = true;  // its rights
};

struct UploadCounts {
  int added = 0, known = 0;
  int64_t figures = 0;  // stored with the added blocks
};

// A write waiting in a group (in_group_transaction).
struct GroupedWrite {
  const std::function<void(Db&)>* fn = nullptr;
  bool done = false;
  std::exception_ptr error;
  std::condition_variable wake;  // done, or its turn to lead
};

// A pool of connections to one database, migrated on the first connect.
struct Store {
  std::function<std::unique_ptr<Db>()> connect;
  std::function<std::unique_ptr<Db>()> connect_writer;  // the writer, when serial_writes
  bool serial_writes = false;  // SQLite: one writer at a time
  size_t max_connections = 16;
  // The longest wait for a connection of the pool, and PostgreSQL's
  // connect and statement timeout (0: none).
  int timeout_ms = 0;
  std::mutex mu;
  std::condition_variable freed;
  std::vector<std::unique_ptr<Db>> idle;
  size_t open = 0;
  bool migrated = false;
  std::mutex write_mu;
  std::unique_ptr<Db> writer;  // the one writing connection when serial_writes
  std::mutex migrate_mu;
  // Writes waiting for a group, and whether one runs (serial_writes).
  std::mutex group_mu;
  std::vector<GroupedWrite*> queued;
  bool leading = false;
  // Machine ids by key, as committed uploads found them.
  std::mutex machines_mu;
  std::unordered_map<std::string, int64_t> machine_ids;
};

// "postgresql://..." or "postgres://..." opens PostgreSQL, anything else is
// a SQLite file.  Nothing connects until the first use.
std::unique_ptr<Store> open_store(const std::string& db, int timeout_ms = 0);
// Runs fn with a connection; a connection that failed is dropped and the
// failure reported as Unavailable.
void with_db(Store& s, const std::function<void(Db&)>& fn);
// Runs fn in one write transaction (rolled back on any error).
void in_transaction(Store& s, const std::function<void(Db&)>& fn);
// The same, with the writes waiting meanwhile in one transaction (group
// commit): fn may run with others' writes before and after it, and again
// alone when one of them failed, so it sets its results anew each run.
// Returns once its transaction has committed; throws what fn threw alone.
void in_group_transaction(Store& s, const std::function<void(Db&)>& fn);

constexpr int kSchemaVersion = 13;
// Brings a connection's database to kSchemaVersion; returns the version found.
// (Only as far as upto: the tests make an older database to migrate.)
int migrate(Db& db, int upto = kSchemaVersion);

// Now in UTC as the store writes times ("2027-01-03T04:05:06Z"), plus
// some seconds.
std::string now_utc(int64_t plus_seconds = 0);

// A token and what it may do: read (pages and API with --read-token, and
// log in), upload, or both.  false: the name is taken.
bool add_token(Store& s, const std::string& name, const std::string& hash, bool read = true, bool upload = true);
std::vector<TokenRow> list_tokens(Store& s);
bool revoke_token(Store& s, const std::string& name);  // false: no such live token
// Id of the live token whose hash matches (compared in constant time), or
// 0; its rights in rights when given.
struct TokenRights {
  bool read = false, upload = false;
};
int64_t find_token(Store& s, const std::string& token_hash, TokenRights* rights = nullptr);
// Login sessions, by the hash of the id the cookie holds: each reads for
// its token until it expires or the token is revoked or loses its read
// right.  find_session gives that token's id, or 0.
void add_session(Store& s, const std::string& session_hash, int64_t token_id, int64_t seconds);
int64_t find_session(Store& s, const std::string& session_hash);
void drop_session(Store& s, const std::string& session_hash);

// Stores one upload in one transaction: each block once, by hash.
UploadCounts store_upload(Store& s, int64_t token_id, const std::string& file,
                          const std::vector<Incoming>& blocks);

// A page of a list: at most limit rows after the row whose id is after (0:
// from the first).  The reader sets next to the cursor of the following
// page, 0 when there is none.
constexpr size_t kPageDefault = 100, kPageMax = 1000;
struct Page {
  size_t limit = kPageDefault;
  int64_t after = 0;
  int64_t next = 0;
};
// Machines by id: all of them, or one page.
std::vector<StoredMachine> list_machines(Store& s, Page* page = nullptr);
bool get_machine(Store& s, int64_t id, StoredMachine& out);
// The machines of ids that exist, by id, each with its block count (blocks).
std::vector<StoredMachine> get_machines(Store& s, const std::vector<int64_t>& ids);
// The machine's blocks by start date, with their figures (only those of
// whole measurements, thread 0, when whole_only); raw text on request.
std::vector<StoredBlock> machine_blocks(Store& s, int64_t machine_id, bool with_raw, bool whole_only = false);
// One page of them, oldest or newest first; the page also ends once it
// holds max_figures figures (always at least one block), so no page is
// large whatever the blocks hold.
std::vector<StoredBlock> machine_blocks_page(Store& s, int64_t machine_id, bool with_raw, bool newest_first, Page& page,
                                             size_t max_figures = 20000);
// One block with its raw text and figures; false when there is none.
bool get_block(Store& s, int64_t id, StoredBlock& out);

// How many blocks the machine has (blocks are only ever added).
int64_t machine_block_count(Store& s, int64_t machine_id);
// The bytes of its blocks' figures as stored (packed): what reading them
// all costs is about in proportion.
int64_t machine_figure_bytes(Store& s, int64_t machine_id);
// The same for machines at once, by id: those without blocks (or unknown)
// are not in it.  Reads only the blocks' index.
std::map<int64_t, int64_t> machine_block_counts(Store& s, const std::vector<int64_t>& machine_ids);
// The / page's machines: every machine with its blocks, last run and
// programs, and per machine the headline texts of its programs and builds
// (from machine_programs, not the blocks); generation changes with every
// block added (index_generation reads it alone).
// newest, when given, gets per machine its newest block with figures;
// heads, per machine and program with build ("strider64"), the block its
// headline came from.
std::vector<StoredMachine> index_machines(Store& s, std::map<int64_t, std::vector<std::string>>& headlines,
                                          int64_t& generation, std::map<int64_t, int64_t>* newest = nullptr,
                                          std::map<int64_t, std::map<std::string, int64_t>>* heads = nullptr);
int64_t index_generation(Store& s);
// Makes the headlines of the programs that have none yet (blocks stored
// before machine_programs) with headline_of; returns how many.
size_t fill_headlines(Store& s, const std::function<std::string(const Block&)>& headline_of);
// How many blocks the store holds.
int64_t block_total(Store& s);

// Runs select_in ("SELECT block_id, ... WHERE block_id IN (") over the
// blocks' ids in statements of up to 100 ids, giving each row to row_of.
void rows_of_blocks(Db& db, const std::vector<int64_t>& ids, const std::string& select_in,
                    const std::function<void(const Row&)>& row_of);

// A machine's comparison input as last made, when it was made at this
// block count (false: none, or made at another count); written at its
// count, never over one made at a later count.
bool read_compare_input(Store& s, int64_t machine_id, int64_t blocks, std::string& input);
void write_compare_input(Store& s, int64_t machine_id, int64_t blocks, const std::string& input);

// A block's measurements as they are stored: one text a block.
std::string pack_contention(const std::vector<ContentionRow>& rows);
std::vector<ContentionRow> unpack_contention(const std::string& packed);  // throws on a text that is not one
// Stores the rows of block_id, unless it has a record already (a block
// known from an upload without its record gets one from a later upload).
void insert_contention(Db& db, int64_t block_id, const std::vector<ContentionRow>& rows);
// The contention records of blocks, by id, judged by the thresholds in
// force (a block without one is not in it).
std::map<int64_t, std::shared_ptr<const BlockContention>> contention_of(Store& s, const std::vector<int64_t>& ids);
// Fills each block's contention record from the store.
void read_contention(Store& s, std::vector<StoredBlock>& blocks);
void read_contention(Store& s, StoredBlock& block);

// A block's environment record (env.json's text) and suite run, unless it
// has them.
void insert_env(Db& db, int64_t block_id, const std::string& env, const std::string& run);
// Fills each block's env and run from the store (blocks with the same
// record share it).
void read_env(Store& s, std::vector<StoredBlock>& blocks);
// The suite run of each of a machine's blocks that has one.
std::map<int64_t, std::string> machine_runs(Store& s, int64_t machine_id);

// An event as the service keeps it.
struct StoredEvent {
  int64_t id = 0;  // its row
  int64_t machine_id = 0;
  std::string program;
  int build = 0;
  int64_t block_id = 0;  // the first run after the change
  std::string date;      // that run's start
  std::string json;      // event_json with machine_id and link
};

// The events of a machine, replaced whole after each search.
void store_events(Store& s, int64_t machine_id, const std::vector<StoredEvent>& events);
std::vector<StoredEvent> machine_events(Store& s, int64_t machine_id);
// Every machine's events, newest first (by date, then row), at most limit
// of them after the row `after` (0: from the newest); more tells whether
// further ones exist.
std::vector<StoredEvent> recent_events(Store& s, size_t limit, int64_t after, bool& more);
// Each machine's newest event (by date).
std::map<int64_t, StoredEvent> latest_events(Store& s);
// What changes when any machine's events are stored again: their count and
// highest id (a search stores its machine's events anew).
std::pair<int64_t, int64_t> events_version(Store& s);

// An event alerted about, with the targets that have still to take it.
struct PendingAlert {
  int64_t id = 0;
  std::string json;
  bool command = false, url = false;
};
// The events of a machine alerted about so far (each as it was found).
std::vector<StoredEvent> alerted_events(Store& s, int64_t machine_id);
// Keeps events as alerted, to be sent to the command and URL as given;
// returns them as kept.
std::vector<PendingAlert> add_alerts(Store& s, const std::vector<StoredEvent>& events, bool command, bool url);
// The alerts still to send to the command or the URL, oldest first.
std::vector<PendingAlert> pending_alerts(Store& s, bool command, bool url);
// The target took the alert, or gave up on it.
void alert_done(Store& s, int64_t id, bool command);

// How one host's suite run ended, as the host (or make fleet) sent it.
struct RunRecord {
  std::string host, at;  // at: when the service received it (UTC)
  std::string status;    // "complete", an exit status, or fleet's line
  int exit_status = -1;  // -1: none given
  std::string run_json;  // the run's run.json, "" when it left none
  std::string stderr_tail;
};
void store_run(Store& s, int64_t token_id, const RunRecord& r);
// Every host known to the store, by name: its latest run record (at empty
// when it sent none) and the start of its latest block (empty: none).
struct HostRow {
  RunRecord latest;
  std::string last_block;
};
std::vector<HostRow> list_hosts(Store& s);

// The id of the machine filed under key; 0 when there is none.
int64_t machine_by_key(Store& s, const std::string& key);
// The most blocks of one program and build the machine holds.
int64_t most_runs_of_a_build(Store& s, int64_t machine_id);

}  // namespace benchlog::serve
