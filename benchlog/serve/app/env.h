// The environment record of an upload: the env.json part of the form that
// benchlog upload sends with each results file of a folder, kept with the
// blocks of the folder's latest suite run.
#pragma once
#include <string>
#include <vector>

#include "benchlog/serve/app/app.h"
#include "benchlog/serve/httpd/forms.h"

namespace benchlog::serve {

// The largest env.json kept (a record is about 2 KB).
constexpr size_t kMaxUploadEnv = size_t(64) << 10;

// Takes the parts named env.json out of files: the last one's record in
// env (as parsed and written again, so the store keeps one JSON object);
// one that is too large or no JSON object becomes a problem.
void take_env(std::vector<FormFile>& files, std::string& env, std::vector<std::string>& problems);
// Gives env, and run (the suite run's recorded start; empty when unknown),
// to the last runs blocks of each build of up (the latest suite run's, as
// many as its run.json's "repeat").
void give_env(Upload& up, const std::string& env, int runs, const std::string& run = "");

}  // namespace benchlog::serve
