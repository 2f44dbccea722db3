// Reading a results folder's run.json.
#include "benchlog/run_json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace benchlog {

bool read_run_json(const std::string& dir, std::string& path, std::string& text) {
  path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + "run.json";
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (1 << 20);
  text.clear();
  char buf[8192];
  ssize_t n;
  while (ok && (n = read(fd, buf, sizeof buf)) > 0 && text.size() <= (1 << 20)) text.append(buf, n);
  close(fd);
  return ok;
}

std::string run_json_host(const std::string& text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return "";
  auto it = j.find("host");
  if (it == j.end() || !it->is_string()) return "";
  std::string host;
  for (char c : it->get<std::string>())
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) host += c;
  if (host.size() > 255) host.resize(255);
  return host;
}

std::string folder_host(const std::string& dir) {
  std::string path, text;
  return read_run_json(dir, path, text) ? run_json_host(text) : "";
}

}  // namespace benchlog
