// Change events in the store, and the two look-ups the watcher makes
// before it searches a machine.  Values reach SQL only as bound parameters.
#include "benchlog/serve/store/store.h"

namespace benchlog::serve {

namespace {

// An empty column counts as 0. Other text must start with a number, or std::stoll throws and the
// read fails.
int64_t num(const std::string& s) { return s.empty() ? 0 : std::stoll(s); }

// Columns are taken by position, so every SELECT read through here must give seven in the order of
// kEventColumns, as alerted_events does with '' in the date's place.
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

// Deleting and inserting in one transaction means a failed insert leaves the old list standing. An
// empty list just clears the machine. The machine_id argument is stored on each row; the id and
// machine_id inside the events are ignored, and the new rows get ids of their own.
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

// Gives one page, newest first. An after of 0 or less starts at the top; otherwise it is the id of
// the last event already shown. If that row has since been replaced, the date look-ups give NULL,
// no row matches and the page is empty.
std::vector<StoredEvent> recent_events(Store& s, size_t limit, int64_t after, bool& more) {
  std::vector<StoredEvent> out;
  with_db(s, [&](Db& db) {
    std::string sql = std::string("SELECT ") + kEventColumns + " FROM change_events";
    std::vector<Param> params;
    if (after > 0) {
      // After the row `after` in newest-first order.
      sql += " WHERE date < (SELECT date FROM change_events WHERE id = ?) OR"
             " (date = (SELECT date FROM change_events WHERE id = ?) AND id < ?)";
      // One value for each placeholder above. The limit's placeholder comes last in the SQL, so
      // its value must be pushed after these.
      params = {Param::of(after), Param::of(after), Param::of(after)};
    }
    sql += " ORDER BY date DESC, id DESC LIMIT ?";
    // One row beyond the page tells whether more follow: with a limit of 20, 21 rows back set more
    // and the last is cut off, while 20 or fewer are the end.
    params.push_back(Param::of(static_cast<int64_t>(limit + 1)));
    for (const Row& r : db.query(sql, params)) out.push_back(event_of(r));
  });
  more = out.size() > limit;
  if (more) out.resize(limit);
  return out;
}

std::map<int64_t, StoredEvent> latest_events(Store& s) {
  std::map<int64_t, StoredEvent> out;
  with_db(s, [&](Db& db) {
    for (const Row& r : db.query(std::string("SELECT ") + kEventColumns + " FROM change_events ORDER BY date DESC, id DESC")) {
      StoredEvent e = event_of(r);
      // Rows come newest first and emplace keeps the entry already there, so each machine ends
      // with its latest event; on equal dates the higher id wins.
      out.emplace(e.machine_id, std::move(e));
    }
  });
  return out;
}

// A cheap mark to compare with an earlier one. The highest id is there because a replaced list may
// have the same count as before. An empty table gives {0, 0}.
std::pair<int64_t, int64_t> events_version(Store& s) {
  std::pair<int64_t, int64_t> v{0, 0};
  with_db(s, [&](Db& db) {
    Rows r = db.query("SELECT COUNT(*), MAX(id) FROM change_events");
    if (!r.empty()) v = {num(r[0][0]), num(r[0][1])};
  });
  return v;
}

int64_t machine_by_key(Store& s, const std::string& key) {
  int64_t id = 0;
  with_db(s, [&](Db& db) {
    Rows r = db.query("SELECT id FROM machines WHERE key = ?", {Param::of(key)});
    if (!r.empty()) id = num(r[0][0]);
  });
  return id;
}

// Builds are counted per program: counts of 3, 8 and 5 blocks give 8. A machine without blocks has
// no group, hence no row, and gives 0.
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

// The ids returned are those of the alerts rows, not of change_events, and the oldest alert comes
// first.
std::vector<StoredEvent> alerted_events(Store& s, int64_t machine_id) {
  std::vector<StoredEvent> out;
  with_db(s, [&](Db& db) {
    out.clear();
    // (alerts keep no date: an empty one reads in its place)
    for (const Row& r : db.query("SELECT id, machine_id, program, build, block_id, '', event FROM alerts"
                                 " WHERE machine_id = ? ORDER BY id",
                                 {Param::of(machine_id)}))
      out.push_back(event_of(r));
  });
  return out;
}

// Nothing here looks for duplicates, so the caller must leave out events that alerted_events
// already holds. With both targets off the rows are still written, which marks the events as
// alerted with nothing left to send.
std::vector<PendingAlert> add_alerts(Store& s, const std::vector<StoredEvent>& events, bool command, bool url) {
  std::vector<PendingAlert> out;
  in_transaction(s, [&](Db& db) {
    // Ids collected by a run that was rolled back must not remain if this callback is run again.
    out.clear();
    for (const StoredEvent& e : events) {
      Rows r = db.query("INSERT INTO alerts (machine_id, program, build, block_id, event, to_command, to_url)"
                        " VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id",
                        {Param::of(e.machine_id), Param::of(e.program), Param::of(e.build), Param::of(e.block_id),
                         Param::of(e.json), Param::of(command ? 1 : 0), Param::of(url ? 1 : 0)});
      out.push_back({num(r.at(0).at(0)), e.json, command, url});
    }
  });
  return out;
}

// A target is reported only if it is both asked for and still owed. An alert owed to both, asked
// for with command alone, comes back with url false, and its to_url stays 1 in the table for a
// later call.
std::vector<PendingAlert> pending_alerts(Store& s, bool command, bool url) {
  std::vector<PendingAlert> out;
  with_db(s, [&](Db& db) {
    out.clear();
    for (const Row& r : db.query("SELECT id, event, to_command, to_url FROM alerts WHERE (to_command = 1 AND ? = 1)"
                                 " OR (to_url = 1 AND ? = 1) ORDER BY id",
                                 {Param::of(command ? 1 : 0), Param::of(url ? 1 : 0)}))
      out.push_back({num(r[0]), r[1], command && r[2] == "1", url && r[3] == "1"});
  });
  return out;
}

// Clears one target's flag and leaves the other. The row itself stays, so the event still counts
// as alerted.
void alert_done(Store& s, int64_t id, bool command) {
  in_transaction(s, [&](Db& db) {
    db.query(command ? "UPDATE alerts SET to_command = 0 WHERE id = ?" : "UPDATE alerts SET to_url = 0 WHERE id = ?",
             {Param::of(id)});
  });
}

}  // namespace benchlog::serve
