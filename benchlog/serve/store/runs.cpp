// Hosts' run records and the list of hosts with their latest report.
// Values reach SQL only as bound parameters.
#include <map>

#include "benchlog/serve/store/store.h"

namespace benchlog::serve {

void store_run(Store& s, int64_t token_id, const RunRecord& r) {
  in_transaction(s, [&](Db& db) {
    db.query("INSERT INTO runs (host, at, token_id, status, exit_status, run_json, stderr_tail)"
             " VALUES (?, ?, ?, ?, ?, ?, ?)",
             {Param::of(r.host), Param::of(r.at), Param::of(token_id), Param::of(r.status),
              r.exit_status < 0 ? Param{} : Param::of(r.exit_status), Param::of(r.run_json),
              Param::of(r.stderr_tail)});
  });
}

std::vector<HostRow> list_hosts(Store& s) {
  std::map<std::string, HostRow> hosts;
  with_db(s, [&](Db& db) {
    for (const Row& r : db.query("SELECT r.host, r.at, r.status, r.exit_status, r.run_json, r.stderr_tail FROM runs r"
                                 " JOIN (SELECT host, MAX(id) AS id FROM runs GROUP BY host) l ON r.id = l.id")) {
      RunRecord& rec = hosts[r[0]].latest;
      rec.host = r[0];
      rec.at = r[1];
      rec.status = r[2];
      rec.exit_status = r[3].empty() ? -1 : std::stoi(r[3]);
      rec.run_json = r[4];
      rec.stderr_tail = r[5];
    }
    // Hosts that sent blocks, with or without records; a host's blocks may
    // be filed under several machines (its hardware changed).
    for (const Row& r : db.query("SELECT m.host, MAX(b.start_time) FROM machines m JOIN blocks b ON b.machine_id = m.id"
                                 " WHERE m.host <> '' GROUP BY m.host")) {
      HostRow& h = hosts[r[0]];
      h.latest.host = r[0];
      h.last_block = r[1];
    }
  });
  std::vector<HostRow> out;
  for (auto& [name, h] : hosts) out.push_back(std::move(h));
  return out;
}

}  // namespace benchlog::serve
