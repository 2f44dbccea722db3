// Blocks' environment records in the store: the env.json an upload sent
// with them, one row a block.  Values reach SQL only as bound parameters.
#include <map>

#include "benchlog/serve/store/store.h"

namespace benchlog::serve {

void insert_env(Db& db, int64_t block_id, const std::string& env, const std::string& run) {
  if (env.empty() && run.empty()) return;
  // A block keeps the first record it was given.
  db.query("INSERT INTO block_env (block_id, env, run) VALUES (?, ?, ?) ON CONFLICT (block_id) DO NOTHING",
           {Param::of(block_id), Param::of(env), Param::of(run)});
}

std::map<int64_t, std::string> machine_runs(Store& s, int64_t machine_id) {
  std::map<int64_t, std::string> out;
  with_db(s, [&](Db& db) {
    for (const Row& r : db.query("SELECT e.block_id, e.run FROM block_env e JOIN blocks b ON b.id = e.block_id"
                                 " WHERE b.machine_id = ? AND e.run <> ''",
                                 {Param::of(machine_id)}))
      out[std::stoll(r[0])] = r[1];
  });
  return out;
}

void read_env(Store& s, std::vector<BlockRow>& blocks) {
  if (blocks.empty()) return;
  std::map<int64_t, BlockRow*> by_id;
  for (BlockRow& b : blocks) by_id[b.id] = &b;
  with_db(s, [&](Db& db) {
    for (auto& [id, b] : by_id) {
      b->env.clear();
      b->run.clear();
    }
    rows_of_blocks(db, by_id, "SELECT block_id, env, run FROM block_env WHERE block_id IN (",
                   [](BlockRow& b, const Row& r) {
                     b.env = r[1];
                     b.run = r[2];
                   });
  });
}

}  // namespace benchlog::serve
