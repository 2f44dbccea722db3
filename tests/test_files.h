// Reading what the code under test wrote (a whole stream or a whole file),
// a scratch folder for a test to write in, and full disks for write
// failures (a small tmpfs, a file-size limit).
#pragma once
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Everything in f from its start.
inline std::string read_stream(FILE* f) {
  std::string text;
  rewind(f);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

// The whole file at path; empty when it cannot be opened.
inline std::string read_file(const std::string& path) {
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) return "";
  std::string text = read_stream(f);
  fclose(f);
  return text;
}

// text split at its line ends (a last line without one is kept).
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The exit status of child pid once it ended; 128 + N after signal N.
inline int wait_status(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// text without the start warning a program prints when the machine is
// already busy ("... figures may be low and will be marked"), which this
// shared machine may or may not show at any run.
inline std::string without_busy_warning(const std::string& text) {
  std::string kept;
  for (const std::string& line : split_lines(text))
    if (line.find("figures may be low and will be marked") == std::string::npos) kept += line + "\n";
  return kept;
}

// A fresh folder /tmp/PREFIX-XXXXXX, removed with everything in it.
struct Scratch {
  std::string dir;
  explicit Scratch(const char* prefix = "suite-test") {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    dir = mkdtemp(name.data()) ? name.data() : "";
  }
  ~Scratch() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string path(const std::string& name) const { return dir + "/" + name; }
};

// A 64 KB tmpfs mounted on the folder path (made here); needs root, else
// mounted stays 0 and why tells the reason.  Unmounted when this goes.
struct SmallTmpfs {
  std::string path;
  int mounted = 0;
  std::string why;
  explicit SmallTmpfs(const std::string& at) : path(at) {
    mkdir(path.c_str(), 0755);
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!mounted) why = std::strerror(errno);
  }
  ~SmallTmpfs() {
    if (mounted) umount(path.c_str());
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  // Takes every free page with a file of its own: files already there can
  // grow only within the pages they hold.
  void fill() const {
    FILE* filler = std::fopen((path + "/filler").c_str(), "w");
    if (!filler) return;
    setvbuf(filler, nullptr, _IONBF, 0);
    while (std::fputc('x', filler) != EOF) {
    }
    std::fclose(filler);
  }
};

// While this lives, no file of the process grows past bytes (writes beyond
// fail with EFBIG; SIGXFSZ is ignored).
struct FileSizeLimit {
  rlimit saved{};
  int set = 0;
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {bytes, saved.rlim_max};
    set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};
