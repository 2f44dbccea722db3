// Each machine's comparison input as last made (a text the application
// packs), with the block count it was made at: blocks are only ever added,
// so it is current while the machine's count is.  One row a machine.
#include "benchlog/serve/store/store.h"

namespace benchlog::serve {

bool read_compare_input(Store& s, int64_t machine_id, int64_t blocks, std::string& input) {
  bool found = false;
  with_db(s, [&](Db& db) {
    Rows r = db.query("SELECT input FROM compare_inputs WHERE machine_id = ? AND blocks = ?",
                      {Param::of(machine_id), Param::of(blocks)});
    found = !r.empty();
    if (found) input = std::move(r[0][0]);
  });
  return found;
}

void write_compare_input(Store& s, int64_t machine_id, int64_t blocks, const std::string& input) {
  // A later count is never replaced by an earlier one (two services, or a
  // request that read before an upload, may write at once).
  in_transaction(s, [&](Db& db) {
    db.query("INSERT INTO compare_inputs (machine_id, blocks, input) VALUES (?, ?, ?) ON CONFLICT (machine_id)"
             " DO UPDATE SET blocks = excluded.blocks, input = excluded.input"
             " WHERE compare_inputs.blocks <= excluded.blocks",
             {Param::of(machine_id), Param::of(blocks), Param::of(input)});
  });
}

}  // namespace benchlog::serve
