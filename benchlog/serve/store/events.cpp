// Change events in the store, and the two look-ups the watcher makes
// before it searches a machine.  Values reach SQL only as bound parameters.
#include "benchlog/serve/store/store.h"

namespace benchlog::serve {

namespace {

int64_t num(const std::string& s) { return s.empty() ? 0 : std::stoll(s); }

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

int64_t machine_by_key(Store& s, const std::string& key) {
  int64_t id = 0;
  with_db(s, [&](Db& db) {
    Rows r = db.query("SELECT id FROM machines WHERE key = ?", {Param::of(key)});
    if (!r.empty()) id = num(r[0][0]);
  });
  return id;
}

int64_t most_runs_of_a_build(Store& s, int64_t machine_id) {
  int64_t most = 0;
  with_db(s, [&](Db& db) {
    Rows r = db.query("SELECT COUNT(*) FROM blocks WHERE machine_id = ? GROUP BY program, build"
                      " ORDER BY 1 DESC LIMIT 1",
                      {Param::of(machine_id)});
    if (!r.empty()) most = num(r[0][0]);
  });
  return most;
}

}  // namespace benchlog::serve
