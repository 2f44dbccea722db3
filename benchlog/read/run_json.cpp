// Reading a results folder's run.json.
#include "benchlog/run_json.h"

#include "benchlog/infile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace benchlog {

// Sets path even when the read fails, so the caller can still name the file. An empty dir gives
// the bare name, relative to the working directory. The reason for a failure is not passed on.
bool read_folder_file(const std::string& dir, const char* name, size_t max, std::string& path, std::string& text) {
  path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
  std::string why;
  return read_bounded(path, max, text, why);
}

bool read_run_json(const std::string& dir, std::string& path, std::string& text) {
  return read_folder_file(dir, "run.json", 1 << 20, path, text);
}

// Returns "" for text that is no JSON object and for a host that is missing or not a string.
// Control characters are dropped before the cut at 255 bytes.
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

std::string folder_status(const std::string& dir) {
  std::string path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + "status";
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st;
  char buf[1000];
  // Only a regular file is read, and at most its first 1000 bytes. A failed read gives -1, so the
  // loop below does not run and the status is empty.
  ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, buf, sizeof buf) : 0;
  close(fd);
  std::string line;
  for (ssize_t i = 0; i < n && buf[i] != '\n'; ++i)
    if (static_cast<unsigned char>(buf[i]) >= 0x20 && buf[i] != 0x7f) line += buf[i];
  return line;
}

}  // namespace benchlog
