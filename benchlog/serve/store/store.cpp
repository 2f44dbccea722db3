// Every statement the service runs (its schema and migrations are in
// migrations.cpp), shared by the SQLite and PostgreSQL connections.  Values
// reach SQL only as bound parameters.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>

#include "benchlog/model.h"
#include "benchlog/serve/store/machine_fields.h"
#include "benchlog/serve/store/store.h"

namespace benchlog::serve {

namespace {

int64_t num(const std::string& s) { return s.empty() ? 0 : std::stoll(s); }

}  // namespace

std::string now_utc(int64_t plus_seconds) {
  time_t t = time(nullptr) + plus_seconds;
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

namespace {

void run_transaction(Db& db, const std::function<void(Db&)>& fn) {
  db.begin();
  try {
    fn(db);
    db.commit();
  } catch (...) {
    db.rollback();
    throw;
  }
}

void migrate_once(Store& s, Db& db) {
  std::lock_guard<std::mutex> lock(s.migrate_mu);
  if (!s.migrated) {
    migrate(db);
    s.migrated = true;
  }
}

}  // namespace

// SQLite writes go one at a time through one connection, whose page cache
// then stays valid.
void in_transaction(Store& s, const std::function<void(Db&)>& fn) {
  if (!s.serial_writes) return with_db(s, [&](Db& db) { run_transaction(db, fn); });
  std::lock_guard<std::mutex> serial(s.write_mu);
  try {
    if (!s.writer) {
      s.writer = s.connect_writer();
      migrate_once(s, *s.writer);
    }
    run_transaction(*s.writer, fn);
  } catch (const Unavailable&) {
    s.writer.reset();
    throw;
  }
}

namespace {

const std::string& machine_select() {
  static const std::string columns = machine_columns("m.");
  return columns;
}
constexpr size_t kAfterMachine = 1 + kMachineFieldCount;  // the first column after a machine's

}  // namespace

void with_db(Store& s, const std::function<void(Db&)>& fn) {
  std::unique_ptr<Db> db;
  {
    std::unique_lock<std::mutex> lock(s.mu);
    auto ready = [&] { return !s.idle.empty() || s.open < s.max_connections; };
    // Every connection busy past the timeout: the database is as good as
    // unreachable for this request.
    if (s.timeout_ms <= 0) s.freed.wait(lock, ready);
    else if (!s.freed.wait_for(lock, std::chrono::milliseconds(s.timeout_ms), ready))
      throw Unavailable("every database connection stayed busy for " + std::to_string(s.timeout_ms) + " ms");
    if (!s.idle.empty()) {
      db = std::move(s.idle.back());
      s.idle.pop_back();
    } else {
      ++s.open;
    }
  }
  auto give_back = [&](bool keep) {
    std::lock_guard<std::mutex> lock(s.mu);
    if (keep && db) s.idle.push_back(std::move(db));
    else --s.open;
    s.freed.notify_one();
  };
  try {
    if (!db) {
      db = s.connect();
      migrate_once(s, *db);
    }
    fn(*db);
  } catch (const Unavailable&) {
    // The idle connections go too: they are as likely broken (a server
    // gone, a file cut under SQLite's mapping), and opened anew when needed.
    give_back(false);
    {
      std::lock_guard<std::mutex> lock(s.mu);
      s.open -= s.idle.size();
      s.idle.clear();
      s.freed.notify_all();
    }
    // So does SQLite's writer when no write holds it (one that does fails
    // the same way and drops it).
    std::unique_lock<std::mutex> writing(s.write_mu, std::try_to_lock);
    if (writing.owns_lock()) s.writer.reset();
    throw;
  } catch (...) {
    give_back(true);
    throw;
  }
  give_back(true);
}

std::unique_ptr<Store> open_store(const std::string& db, int timeout_ms) {
  auto s = std::make_unique<Store>();
  s->timeout_ms = timeout_ms;
  if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0) {
    s->connect = [db, timeout_ms] { return open_postgres(db, timeout_ms); };
  } else {
    s->connect = [db] { return open_sqlite(db); };
    s->connect_writer = [db] { return open_sqlite_writer(db); };
    s->serial_writes = true;
  }
  return s;
}


namespace {

// The id of a machine a committed upload stored or found, 0 when not
// known here (machines are never removed or renumbered once migrated).
int64_t known_machine(Store& s, const std::string& key) {
  std::lock_guard<std::mutex> lock(s.machines_mu);
  auto it = s.machine_ids.find(key);
  return it == s.machine_ids.end() ? 0 : it->second;
}

}  // namespace

namespace {

const char kCountProgram[] =
    "INSERT INTO machine_programs (machine_id, program, build, blocks, last_start, headline, headline_start,"
    " headline_block) VALUES (?, ?, ?, 1, ?, ?, ?, ?) ON CONFLICT (machine_id, program, build) DO UPDATE SET"
    " blocks = machine_programs.blocks + 1,"
    " last_start = CASE WHEN excluded.last_start > machine_programs.last_start THEN excluded.last_start"
    " ELSE machine_programs.last_start END,"
    " headline = CASE WHEN excluded.headline_block <> 0 AND (excluded.headline_start, excluded.headline_block) >"
    " (machine_programs.headline_start, machine_programs.headline_block) THEN excluded.headline"
    " ELSE machine_programs.headline END,"
    " headline_start = CASE WHEN excluded.headline_block <> 0 AND (excluded.headline_start, excluded.headline_block)"
    " > (machine_programs.headline_start, machine_programs.headline_block) THEN excluded.headline_start"
    " ELSE machine_programs.headline_start END,"
    " headline_block = CASE WHEN excluded.headline_block <> 0 AND (excluded.headline_start, excluded.headline_block)"
    " > (machine_programs.headline_start, machine_programs.headline_block) THEN excluded.headline_block"
    " ELSE machine_programs.headline_block END";

// The machine's row as a new upload stores it, and the fields its latest
// run replaces (only_latest), in the table's order.
std::vector<Param> machine_params(const MachineRow& m, bool only_latest) {
  std::vector<Param> out;
  for (const MachineField& f : kMachineFields)
    if (!only_latest || f.latest) out.push_back(machine_param(m, f));
  return out;
}

const std::string& machine_insert() {
  static const std::string sql = [] {
    std::string names, marks;
    for (const MachineField& f : kMachineFields) {
      names += std::string(names.empty() ? "" : ", ") + f.name;
      marks += marks.empty() ? "?" : ", ?";
    }
    return "INSERT INTO machines (" + names + ") VALUES (" + marks + ") ON CONFLICT (key) DO NOTHING";
  }();
  return sql;
}

// The machine's description is its latest run's (a later system line,
// clock or name); an older run uploaded later changes nothing.
const std::string& machine_update() {
  static const std::string sql = [] {
    std::string set;
    for (const MachineField& f : kMachineFields)
      if (f.latest) set += std::string(set.empty() ? "" : ", ") + f.name + " = ?";
    return "UPDATE machines SET " + set +
           " WHERE id = ? AND NOT EXISTS (SELECT 1 FROM blocks WHERE machine_id = ? AND start_time > ?)";
  }();
  return sql;
}

}  // namespace

UploadCounts store_upload(Store& s, int64_t token_id, const std::string& file,
                          const std::vector<Incoming>& blocks) {
  // The figures come packed: nothing is computed while writes wait.
  UploadCounts c;
  std::vector<std::pair<std::string, int64_t>> found;  // machines' ids read
  in_group_transaction(s, [&](Db& db) {
    c = UploadCounts();
    found.clear();
    Rows u = db.query(
        "INSERT INTO uploads (at, token_id, file, blocks_added, blocks_known) VALUES (?, ?, ?, 0, 0) RETURNING id",
        {Param::of(now_utc()), Param::of(token_id), Param::of(file)});
    int64_t upload_id = num(u.at(0).at(0));
    // A known block keeps its row; it gains the contention record it had
    // none of.
    auto known = [&](const Incoming& in) {
      ++c.known;
      if (in.block.contention.empty() && in.block.env.empty() && in.block.run.empty()) return;
      Rows id = db.query("SELECT id FROM blocks WHERE hash = ?", {Param::of(in.block.hash)});
      insert_contention(db, num(id.at(0).at(0)), in.block.contention);
      insert_env(db, num(id.at(0).at(0)), in.block.env, in.block.run);
    };
    for (size_t k = 0; k < blocks.size(); ++k) {
      const Incoming& in = blocks[k];
      const MachineRow& m = in.machine;
      int64_t machine_id = known_machine(s, m.key);
      if (machine_id == 0) {
        // Made with its first block: a known block names none (it may be
        // sent again with another host).
        if (!db.query("SELECT id FROM blocks WHERE hash = ?", {Param::of(in.block.hash)}).empty()) {
          known(in);
          continue;
        }
        db.query(machine_insert(), machine_params(m, false));
        machine_id = num(db.query("SELECT id FROM machines WHERE key = ?", {Param::of(m.key)}).at(0).at(0));
        found.emplace_back(m.key, machine_id);
      }
      const BlockRow& b = in.block;
      Rows added = db.query(
          "INSERT INTO blocks (hash, machine_id, upload_id, file_kind, program, build, version, start_time,"
          " end_time, status, options, raw) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
          " ON CONFLICT (hash) DO NOTHING RETURNING id",
          {Param::of(b.hash), Param::of(machine_id), Param::of(upload_id), Param::of(b.file_kind),
           Param::of(b.program), Param::of(b.build), Param::of(b.version), Param::of(b.start),
           Param::of(b.end), Param::of(b.status), Param::of(b.options), Param::of(b.raw)});
      if (added.empty()) {  // stored before, or twice in this upload
        known(in);
        continue;
      }
      ++c.added;
      c.figures += in.figures;
      // The machine's description is its latest run's (a later system
      // line, clock or name); an older run uploaded later changes nothing.
      std::vector<Param> latest = machine_params(m, true);
      for (const Param& p : {Param::of(machine_id), Param::of(machine_id), Param::of(b.start)}) latest.push_back(p);
      db.query(machine_update(), latest);
      db.query("INSERT INTO block_figures (block_id, figures) VALUES (?, ?)",
               {Param::of(num(added[0][0])), Param::of(in.packed)});
      // The / page's row of its program and build; the headline follows
      // the latest block with figures.
      bool figured = in.figures > 0;
      db.query(kCountProgram, {Param::of(machine_id), Param::of(b.program), Param::of(b.build), Param::of(b.start),
                               Param::of(figured ? b.headline : std::string()), Param::of(figured ? b.start : std::string()),
                               Param::of(figured ? num(added[0][0]) : int64_t{0})});
      insert_contention(db, num(added[0][0]), b.contention);
      insert_env(db, num(added[0][0]), b.env, b.run);
    }
    db.query("UPDATE uploads SET blocks_added = ?, blocks_known = ? WHERE id = ?",
             {Param::of(c.added), Param::of(c.known), Param::of(upload_id)});
  });
  // Committed: those ids are the machines' for good.
  std::lock_guard<std::mutex> lock(s.machines_mu);
  for (auto& [key, id] : found) s.machine_ids.emplace(std::move(key), id);
  return c;
}

std::vector<StoredMachine> list_machines(Store& s, Page* page) {
  std::vector<StoredMachine> out;
  // One row more than the page: whether another page follows.
  int64_t after = page ? page->after : 0;
  int64_t want = page ? static_cast<int64_t>(page->limit) + 1 : INT64_MAX;
  with_db(s, [&](Db& db) {
    out.clear();
    // The last run and the count of each machine from the blocks' index.
    Rows rows = db.query("SELECT " + machine_select() +
                             ", (SELECT MAX(b.start_time) FROM blocks b WHERE b.machine_id = m.id),"
                             " (SELECT COUNT(*) FROM blocks b WHERE b.machine_id = m.id)"
                             " FROM machines m WHERE m.id > ? ORDER BY m.id LIMIT ?",
                         {Param::of(after), Param::of(want)});
    if (page) {
      page->next = 0;
      if (rows.size() > page->limit) {
        rows.resize(page->limit);
        page->next = num(rows.back()[0]);
      }
    }
    for (const Row& r : rows) {
      StoredMachine m = stored_machine(machine_of_columns(r));
      m.last_run = r[kAfterMachine];
      m.blocks = num(r[kAfterMachine + 1]);
      out.push_back(std::move(m));
    }
    if (out.empty()) return;
    // The programs each machine of the page has blocks of.
    std::map<int64_t, std::string> programs;
    for (const Row& r : db.query("SELECT DISTINCT machine_id, program FROM blocks WHERE machine_id > ? AND"
                                 " machine_id <= ? ORDER BY machine_id, program",
                                 {Param::of(after), Param::of(out.back().id)})) {
      std::string& p = programs[num(r[0])];
      p += (p.empty() ? "" : " ") + r[1];
    }
    for (StoredMachine& m : out) m.programs = programs[m.id];
  });
  return out;
}

bool get_machine(Store& s, int64_t id, StoredMachine& out) {
  bool found = false;
  with_db(s, [&](Db& db) {
    Rows r = db.query("SELECT " + machine_select() + " FROM machines m WHERE m.id = ?",
                      {Param::of(id)});
    if (!r.empty()) {
      out = stored_machine(machine_of_columns(r[0]));
      found = true;
    }
  });
  return found;
}

namespace {

// "(?, ?, ...)" with one placeholder per id, the ids appended to params
// (ids not empty).
std::string id_list(const std::vector<int64_t>& ids, std::vector<Param>& params) {
  std::string list = "(?";
  params.push_back(Param::of(ids[0]));
  for (size_t i = 1; i < ids.size(); ++i) {
    list += ", ?";
    params.push_back(Param::of(ids[i]));
  }
  return list + ")";
}

}  // namespace

std::vector<StoredMachine> get_machines(Store& s, const std::vector<int64_t>& ids) {
  std::vector<StoredMachine> out;
  if (ids.empty()) return out;
  std::vector<Param> params;
  std::string sql = "SELECT " + machine_select() +
                    ", (SELECT COUNT(*) FROM blocks b WHERE b.machine_id = m.id) FROM machines m WHERE m.id IN " +
                    id_list(ids, params) + " ORDER BY m.id";
  with_db(s, [&](Db& db) {
    out.clear();
    for (const Row& r : db.query(sql, params)) {
      out.push_back(stored_machine(machine_of_columns(r)));
      out.back().blocks = num(r[kAfterMachine]);
    }
  });
  return out;
}

namespace {

// A block's row with its packed figures (read with it: figures are only
// ever wanted a block at a time); the columns block_of reads, no others.
const char kBlockColumns[] =
    "SELECT id, hash, file_kind, program, build, version, start_time, end_time, status,"
    " CASE WHEN ? = 1 THEN raw ELSE '' END, f.figures FROM blocks LEFT JOIN block_figures f ON f.block_id = id";
constexpr size_t kBlockFigures = 10;  // the column of the packed figures

// The row as benchlog's block (its status as stored; a text that names
// none reads as cut).
StoredBlock block_of(const Row& r, bool whole_only) {
  StoredBlock s;
  s.id = num(r[0]);
  s.hash = r[1];
  s.raw = r[9];
  Block& b = s.block;
  b.file = r[2];
  b.program = r[3];
  b.build = static_cast<int>(num(r[4]));
  b.version = r[5];
  b.start = r[6];
  b.end = r[7];
  status_of(r[8], b.status);
  if (!r[kBlockFigures].empty()) unpack_figures(r[kBlockFigures], whole_only, b.figures);
  return s;
}

}  // namespace

std::vector<StoredBlock> machine_blocks(Store& s, int64_t machine_id, bool with_raw, bool whole_only) {
  std::vector<StoredBlock> out;
  with_db(s, [&](Db& db) {
    out.clear();
    for (const Row& r : db.query(std::string(kBlockColumns) + " WHERE machine_id = ? ORDER BY start_time, id",
                                 {Param::of(with_raw ? 1 : 0), Param::of(machine_id)}))
      out.push_back(block_of(r, whole_only));
  });
  return out;
}

std::vector<StoredBlock> machine_blocks_page(Store& s, int64_t machine_id, bool with_raw, bool newest_first,
                                             Page& page, size_t max_figures) {
  std::vector<StoredBlock> out;
  with_db(s, [&](Db& db) {
    out.clear();
    page.next = 0;
    // The cursor is a block of this machine; the page goes on from its
    // place in (start, id) order.
    std::string start;
    if (page.after) {
      Rows at = db.query("SELECT start_time FROM blocks WHERE id = ? AND machine_id = ?",
                         {Param::of(page.after), Param::of(machine_id)});
      if (at.empty()) return;
      start = at[0][0];
    }
    std::string sql = std::string(kBlockColumns) + " WHERE machine_id = ?";
    std::vector<Param> params{Param::of(with_raw ? 1 : 0), Param::of(machine_id)};
    if (page.after) {
      sql += newest_first ? " AND (start_time < ? OR (start_time = ? AND id < ?))"
                          : " AND (start_time > ? OR (start_time = ? AND id > ?))";
      params.push_back(Param::of(start));
      params.push_back(Param::of(start));
      params.push_back(Param::of(page.after));
    }
    sql += newest_first ? " ORDER BY start_time DESC, id DESC LIMIT ?" : " ORDER BY start_time, id LIMIT ?";
    params.push_back(Param::of(static_cast<int64_t>(page.limit) + 1));
    Rows rows = db.query(sql, params);
    size_t figures = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i == page.limit || (!out.empty() && figures >= max_figures)) {
        page.next = out.back().id;
        break;
      }
      out.push_back(block_of(rows[i], false));
      figures += out.back().block.figures.size();
    }
  });
  return out;
}

bool get_block(Store& s, int64_t id, StoredBlock& out) {
  bool found = false;
  with_db(s, [&](Db& db) {
    Rows r = db.query(std::string(kBlockColumns) + " WHERE id = ?", {Param::of(1), Param::of(id)});
    if (r.empty()) return;
    out = block_of(r[0], false);
    found = true;
  });
  return found;
}

int64_t machine_block_count(Store& s, int64_t machine_id) {
  int64_t n = 0;
  with_db(s, [&](Db& db) {
    n = num(db.query("SELECT COUNT(*) FROM blocks WHERE machine_id = ?", {Param::of(machine_id)}).at(0).at(0));
  });
  return n;
}

int64_t machine_figure_bytes(Store& s, int64_t machine_id) {
  int64_t n = 0;
  with_db(s, [&](Db& db) {
    n = num(db.query("SELECT COALESCE(SUM(LENGTH(f.figures)), 0) FROM blocks b JOIN block_figures f"
                     " ON f.block_id = b.id WHERE b.machine_id = ?",
                     {Param::of(machine_id)})
                .at(0)
                .at(0));
  });
  return n;
}

std::map<int64_t, int64_t> machine_block_counts(Store& s, const std::vector<int64_t>& machine_ids) {
  std::map<int64_t, int64_t> out;
  if (machine_ids.empty()) return out;
  std::vector<Param> params;
  std::string sql = "SELECT machine_id, COUNT(*) FROM blocks WHERE machine_id IN " + id_list(machine_ids, params) +
                    " GROUP BY machine_id";
  with_db(s, [&](Db& db) {
    out.clear();
    for (const Row& r : db.query(sql, params)) out[num(r[0])] = num(r[1]);
  });
  return out;
}

int64_t block_total(Store& s) {
  int64_t n = 0;
  with_db(s, [&](Db& db) { n = num(db.query("SELECT COUNT(*) FROM blocks").at(0).at(0)); });
  return n;
}

int64_t index_generation(Store& s) {
  int64_t n = 0;
  with_db(s, [&](Db& db) { n = num(db.query("SELECT COALESCE(SUM(blocks), 0) FROM machine_programs").at(0).at(0)); });
  return n;
}

std::vector<StoredMachine> index_machines(Store& s, std::map<int64_t, std::vector<std::string>>& headlines,
                                          int64_t& generation, std::map<int64_t, int64_t>* newest,
                                          std::map<int64_t, std::map<std::string, int64_t>>* heads) {
  std::vector<StoredMachine> out;
  with_db(s, [&](Db& db) {
    out.clear();
    headlines.clear();
    generation = 0;
    if (heads) heads->clear();
    std::map<int64_t, std::pair<std::string, int64_t>> latest;  // per machine: start and block
    std::map<int64_t, size_t> at;
    for (const Row& r : db.query("SELECT " + machine_select() + " FROM machines m ORDER BY m.id")) {
      at[num(r[0])] = out.size();
      out.push_back(stored_machine(machine_of_columns(r)));
    }
    for (const Row& r : db.query("SELECT machine_id, program, blocks, last_start, headline, headline_start,"
                                 " headline_block, build FROM machine_programs ORDER BY machine_id, program, build")) {
      auto it = at.find(num(r[0]));
      if (it == at.end()) continue;
      StoredMachine& m = out[it->second];
      int64_t n = num(r[2]);
      m.blocks += n;
      generation += n;
      if (r[3] > m.last_run) m.last_run = r[3];
      if ((" " + m.programs + " ").find(" " + r[1] + " ") == std::string::npos)
        m.programs += (m.programs.empty() ? "" : " ") + r[1];
      if (!r[4].empty()) headlines[m.id].push_back(r[4]);
      if (heads && num(r[6]) != 0) (*heads)[m.id][r[1] + r[7]] = num(r[6]);
      std::pair<std::string, int64_t> here{r[5], num(r[6])};
      if (here.second != 0 && (!latest.count(m.id) || latest[m.id] < here)) latest[m.id] = here;
    }
    if (newest) {
      newest->clear();
      for (const auto& [id, at_block] : latest) (*newest)[id] = at_block.second;
    }
  });
  return out;
}

size_t fill_headlines(Store& s, const std::function<std::string(const Block&)>& headline_of) {
  std::vector<Row> missing;
  with_db(s, [&](Db& db) {
    missing = db.query("SELECT machine_id, program, build FROM machine_programs WHERE headline_block = 0");
  });
  size_t filled = 0;
  for (const Row& p : missing) {
    // The latest block with figures of the program and build.
    StoredBlock found;
    with_db(s, [&](Db& db) {
      for (const Row& r : db.query(std::string(kBlockColumns) +
                                       " WHERE machine_id = ? AND program = ? AND build = ?"
                                       " ORDER BY start_time DESC, id DESC",
                                   {Param::of(0), Param::of(num(p[0])), Param::of(p[1]), Param::of(num(p[2]))})) {
        if (r[kBlockFigures].empty()) continue;
        found = block_of(r, false);
        if (!found.block.figures.empty()) break;
      }
    });
    if (found.block.figures.empty()) continue;
    std::string text = headline_of(found.block);
    in_transaction(s, [&](Db& db) {
      db.query("UPDATE machine_programs SET headline = ?, headline_start = ?, headline_block = ? WHERE"
               " machine_id = ? AND program = ? AND build = ? AND headline_block = 0",
               {Param::of(text), Param::of(found.block.start), Param::of(found.id), Param::of(num(p[0])), Param::of(p[1]),
                Param::of(num(p[2]))});
    });
    ++filled;
  }
  return filled;
}

}  // namespace benchlog::serve
