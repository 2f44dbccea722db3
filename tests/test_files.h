// Reading what the code under test wrote (a whole stream or a whole file),
// a scratch folder for a test to write in (also as the working folder),
// programs started as child processes in a folder with their output in
// files, and full disks for write failures (a small tmpfs, a file-size
// limit).
#pragma once
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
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

// What a shell command prints on standard output (empty when it cannot run).
inline std::string command_output(const std::string& command) {
  FILE* f = popen(command.c_str(), "r");
  if (f == nullptr) return "";
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  pclose(f);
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

// A scratch folder that is the working folder while this lives (the
// earlier one comes back before the folder is removed).
struct ScratchCwd : Scratch {
  std::string previous;
  int entered = 0;
  explicit ScratchCwd(const char* prefix = "suite-test") : Scratch(prefix) {
    char here[4096];
    previous = getcwd(here, sizeof here) ? here : "/";
    entered = !dir.empty() && chdir(dir.c_str()) == 0;
  }
  ~ScratchCwd() { (void)!chdir(previous.c_str()); }
};

// How a test starts a program as a child process.
struct ChildSpec {
  std::vector<std::string> argv;  // argv[0]: the program's path, or a name in PATH
  std::string dir;                // its working folder ("": the test's)
  // Standard output and error into these files, relative to dir ("":
  // inherited; the same name twice: one file for both).
  std::string out, err;
  int null_input = 0;             // 1: standard input from /dev/null
  std::vector<std::pair<std::string, std::string>> set_env;
  std::vector<std::string> unset_env;
  rlim_t address_space = 0;       // RLIMIT_AS when not 0
};

// Starts the child; its pid (-1 when fork failed).  The child ends with
// 126 when its folder or files cannot be set up, 127 when the program
// cannot be run.
inline pid_t start_child(const ChildSpec& child_spec) {
  std::vector<char*> argv;
  for (const std::string& word : child_spec.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const std::string& name : child_spec.unset_env) unsetenv(name.c_str());
  for (const auto& [name, value] : child_spec.set_env) setenv(name.c_str(), value.c_str(), 1);
  if (!child_spec.dir.empty() && chdir(child_spec.dir.c_str()) != 0) _exit(126);
  auto redirect = [](const std::string& name, int fd) {
    const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0 || dup2(file, fd) < 0) _exit(126);
    close(file);
  };
  if (!child_spec.out.empty()) redirect(child_spec.out, 1);
  if (!child_spec.err.empty() && child_spec.err == child_spec.out)
    dup2(1, 2);
  else if (!child_spec.err.empty())
    redirect(child_spec.err, 2);
  if (child_spec.null_input) {
    const int none = open("/dev/null", O_RDONLY);
    if (none < 0 || dup2(none, 0) < 0) _exit(126);
    close(none);
  }
  if (child_spec.address_space) {
    rlimit limit = {child_spec.address_space, child_spec.address_space};
    setrlimit(RLIMIT_AS, &limit);
  }
  execvp(argv[0], argv.data());
  _exit(127);
}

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
