// The alert senders: the operator's command, run by /bin/sh with the
// event on its standard input, and the operator's URL, sent the event as a
// POST; each retried a few times with a pause, and cut short when the
// service stops.
#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <ostream>
#include <thread>

#include "benchlog/serve/alerts/watch.h"

extern char** environ;

namespace benchlog::serve {

namespace {

std::mutex log_mu;

// The command run with the event on its standard input, in a process
// group of its own; false with why when it could not start, failed, or
// outlived the timeout or the service (then its whole group is killed,
// whatever it started).
bool run_command(const std::string& command, const std::string& json, int timeout_s, SendControl* control,
                 std::string& why) {
  int fd[2];
  if (pipe2(fd, O_CLOEXEC) != 0) return why = std::string("no pipe: ") + std::strerror(errno), false;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, fd[0], 0);
  posix_spawn_file_actions_adddup2(&files, 2, 1);  // its output goes to the service's log
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The service blocks its stop signals and ignores SIGPIPE; the command
  // gets the ordinary dispositions.
  sigset_t none, reset;
  sigemptyset(&none);
  sigemptyset(&reset);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM}) sigaddset(&reset, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &reset);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/bin/sh", &files, &attr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  close(fd[0]);
  if (rc != 0) {
    close(fd[1]);
    return why = std::string("cannot start /bin/sh: ") + std::strerror(rc), false;
  }
  // A command that does not read its input only loses it: SIGPIPE is held
  // back in this thread while writing, and taken back if it came.
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  bool broken = false;
  for (size_t at = 0; at < json.size();) {
    ssize_t n = write(fd[1], json.data() + at, json.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = errno == EPIPE;
      break;
    }
    at += static_cast<size_t>(n);
  }
  close(fd[1]);
  if (broken) {
    struct timespec now = {0, 0};
    sigtimedwait(&pipe_signal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return why = "lost the command", false;
    bool stopped = control && control->stop;
    if (stopped || std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return why = stopped ? "the service stopped" : "did not end within " + std::to_string(timeout_s) + " s", false;
    }
    usleep(20000);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  why = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                          : "ended by signal " + std::to_string(WTERMSIG(status));
  return false;
}

bool post(const std::string& url, const std::string& json, int timeout_s, SendControl* control, std::string& why) {
  size_t scheme = url.find("://");
  std::string kind = scheme == std::string::npos ? "" : url.substr(0, scheme);
  if (kind != "http" && kind != "https") return why = "the URL must start with http:// or https://", false;
  size_t slash = url.find('/', scheme + 3);
  std::string base = url.substr(0, slash), path = slash == std::string::npos ? "/" : url.substr(slash);
  httplib::Client cli(base);
  cli.set_connection_timeout(timeout_s);
  cli.set_read_timeout(timeout_s);
  cli.set_write_timeout(timeout_s);
  if (kind == "https") cli.enable_server_certificate_verification(true);
  // Stopping the service shuts the connection (SendControl::stop_all).
  struct Current {
    SendControl* c;
    httplib::Client* cli;
    Current(SendControl* c, httplib::Client* cli) : c(c), cli(cli) {
      if (!c) return;
      std::lock_guard<std::mutex> lock(c->mu);
      c->client = cli;
    }
    ~Current() {
      if (!c) return;
      std::lock_guard<std::mutex> lock(c->mu);
      c->client = nullptr;
    }
  } current{control, &cli};
  if (control && control->stop) return why = "the service stopped", false;
  auto res = cli.Post(path, json, "application/json");
  if (control && control->stop) return why = "the service stopped", false;
  if (!res) return why = "cannot reach " + base + " (" + httplib::to_string(res.error()) + ")", false;
  if (res->status < 200 || res->status > 299) return why = "answered " + std::to_string(res->status), false;
  return true;
}

}  // namespace

void log_line(std::ostream* log, const std::string& line) {
  if (!log) return;
  std::lock_guard<std::mutex> lock(log_mu);
  *log << "benchlog serve: " << line << std::endl;
}

void SendControl::stop_all() {
  stop = true;
  std::lock_guard<std::mutex> lock(mu);
  if (client) client->stop();
}

Sent send_alert_to(const AlertOptions& opt, bool command, const std::string& json, std::ostream& log,
                   SendControl* control) {
  const std::string& where = command ? opt.command : opt.url;
  const char* what = command ? "alert command" : "alert URL";
  int pause = opt.pause_ms;
  for (int attempt = 1; attempt <= opt.attempts; ++attempt) {
    std::string why;
    bool sent = command ? run_command(where, json, opt.timeout_s, control, why)
                        : post(where, json, opt.timeout_s, control, why);
    if (sent) return Sent::sent;
    if (control && control->stop) {
      log_line(&log, std::string(what) + " cut short: the service stopped; the alert is kept and sent after the next start");
      return Sent::stopped;
    }
    log_line(&log, std::string(what) + " failed (" + why + "), try " + std::to_string(attempt) + " of " +
                       std::to_string(opt.attempts) + (attempt < opt.attempts ? "" : "; the alert is dropped"));
    if (attempt < opt.attempts) {
      // The pause ends early when the service stops.
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(pause);
      while (std::chrono::steady_clock::now() < until && !(control && control->stop))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pause *= 2;
    }
  }
  return Sent::dropped;
}

bool send_alert(const AlertOptions& opt, const std::string& json, std::ostream& log) {
  bool all = true;
  if (!opt.command.empty()) all = send_alert_to(opt, true, json, log) == Sent::sent && all;
  if (!opt.url.empty()) all = send_alert_to(opt, false, json, log) == Sent::sent && all;
  return all;
}

}  // namespace benchlog::serve
