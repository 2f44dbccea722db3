// Blocks' environment records in the store: the env.json an upload sent
// with them, one row a block.  Values reach SQL only as bound parameters.
#include <map>

#include "benchlog/env_json.h"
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

void read_env(Store& s, std::vector<StoredBlock>& blocks) {
  if (blocks.empty()) return;
  std::vector<int64_t> ids;
  std::map<int64_t, std::pair<std::string, std::string>> found;  // env, run
  for (const StoredBlock& b : blocks) ids.push_back(b.id);
  with_db(s, [&](Db& db) {
    found.clear();
    rows_of_blocks(db, ids, "SELECT block_id, env, run FROM block_env WHERE block_id IN (",
                   [&](const Row& r) { found[std::stoll(r[0])] = {r[1], r[2]}; });
  });
  // One record for the blocks of a run: parsed once.
  std::map<std::string, std::shared_ptr<const EnvRecord>> records;
  for (StoredBlock& b : blocks) {
    b.env = nullptr;
    b.run.clear();
    auto it = found.find(b.id);
    if (it == found.end()) continue;
    const auto& [env, run] = it->second;
    b.run = run;
    if (env.empty()) continue;
    auto [at, fresh] = records.emplace(env, nullptr);
    if (fresh) {
      auto r = std::make_shared<EnvRecord>();
      std::string why;
      if (parse_env_json(env, *r, why)) at->second = std::move(r);
    }
    b.env = at->second;
  }
}

}  // namespace benchlog::serve
