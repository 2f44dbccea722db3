// The environment record of an upload (see env.h).
#include "benchlog/serve/app/env.h"

#include <map>

#include "benchlog/env_json.h"

namespace benchlog::serve {

// A bad part is reported and leaves env as it was, so an earlier good record survives it; a later
// good one replaces it.
void take_env(std::vector<FormFile>& files, std::string& env, std::vector<std::string>& problems) {
  std::vector<FormFile> kept;
  for (FormFile& f : files) {
    std::string n = upload_name(f.name);
    for (char& c : n) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (n != "env.json") {
      kept.push_back(std::move(f));
      continue;
    }
    EnvRecord r;
    std::string why;
    if (f.text.size() > kMaxUploadEnv) problems.push_back("env.json: larger than 64 KB; not kept");
    else if (!parse_env_json(f.text, r, why)) problems.push_back("env.json: " + why + "; not kept");
    else env = r.text;
  }
  files = std::move(kept);
}

void give_env(Upload& up, const std::string& env, int runs, const std::string& run) {
  if (env.empty() && run.empty()) return;
  std::map<int, int> given;  // per build
  // Walks from the last block back, so blocks must be in run order, latest last.
  for (size_t k = up.blocks.size(); k-- > 0;) {
    BlockRow& b = up.blocks[k].block;
    // Counted per build: with runs 2, each build's last two blocks pass (counts 0 and 1) and its
    // earlier ones are skipped.
    if (given[b.build]++ >= runs) continue;
    b.env = env;
    b.run = run;
  }
}

}  // namespace benchlog::serve
