// What a path names: a results file, or a folder whose results files
// (those of the program table) are read in the table's order; the host of
// the folder's run.json goes with every block.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "benchlog/contention.h"
#include "benchlog/names.h"
#include "benchlog/read/internal.h"
#include "benchlog/run_json.h"

namespace benchlog {

namespace {

bool same_name(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

void read_path_alone(const std::string& path, BlockSink& sink) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    fail_file(sink, path, std::string("cannot open: ") + std::strerror(errno));
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    size_t slash = path.rfind('/');
    read_file(path, sink, folder_host(slash == std::string::npos ? "." : path.substr(0, slash + 1)));
    return;
  }
  std::vector<std::string> names;
  if (!folder_results_files(path, names)) {
    fail_file(sink, path, std::string("cannot read directory: ") + std::strerror(errno));
    return;
  }
  std::string dir = path;
  if (dir.empty() || dir.back() != '/') dir += '/';
  std::string host = folder_host(dir);
  for (const std::string& n : names) read_file(dir + n, sink, host);
  bool any = !names.empty();
  // A fleet host's folder says how that host's run went; anything but
  // "complete" is a problem of that host, named by the folder's own file,
  // and explains a folder without results.
  std::string status = folder_status(dir);
  if (!status.empty() && status.rfind("complete", 0) != 0) sink.diagnostic({dir + "status", 1, status});
  if (!any && status.empty())
    fail_file(sink, path, "expected " + results_files_text("or") + " in the directory, found none");
}

}  // namespace

bool folder_results_files(const std::string& dir, std::vector<std::string>& names) {
  const std::vector<ProgramInfo>& table = programs();
  std::vector<std::vector<std::string>> found(table.size());
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    for (size_t k = 0; k < table.size(); ++k)
      if (same_name(n, table[k].results_file)) found[k].push_back(n);
  }
  closedir(d);
  names.clear();
  for (auto& f : found) {
    std::sort(f.begin(), f.end());
    names.insert(names.end(), f.begin(), f.end());
  }
  return true;
}

// The blocks get the contention records kept beside them.
void read_path(const std::string& path, BlockSink& sink) {
  BlockSink joined = with_contention(path, sink);
  read_path_alone(path, joined);
}

void read_path(const std::string& path, ParseResult& out) {
  BlockSink sink = collect(out);
  read_path(path, sink);
}

}  // namespace benchlog
