// What the tests of the running service share: a benchlog serve process
// on a free loopback port, a throw-away PostgreSQL cluster, and the test
// fixture that runs a test on SQLite and on PostgreSQL.
#pragma once
#include <fcntl.h>
#include <glob.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchlog/serve/app/app.h"
#include "tests/test_files.h"

namespace {

using namespace benchlog::serve;

// An empty text fails the test here but does not stop it; the caller goes on with the empty
// string.
inline std::string fixture(const std::string& rel) {
  std::string text = read_file(std::string(BENCHLOG_FIXTURES) + "/" + rel);
  EXPECT_FALSE(text.empty()) << rel;
  return text;
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" turns "aba" into "aabaa". The searched text must not be empty,
// as it would match at every position and the loop would not end.
inline void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

// Runs argv with stdout and stderr to files; returns the exit status.
inline int run(const std::vector<std::string>& argv, const std::string& out_file = "/dev/null",
        const std::string& err_file = "/dev/null") {
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    // exec wants a null-terminated array of pointers; these point into argv's strings, which live
    // until the exec.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when the exec failed. _exit skips the exit handlers and the stdio buffers
    // copied from the test process; 127 is the shell's status for a command not found.
    _exit(127);
  }
  return wait_status(pid);
}

// One benchlog serve process; url is where it listens.
struct Server {
  pid_t pid = -1;
  std::string url, err_file;

  // Gives the child a pipe as stdout and blocks until its first line or its end. That line carries
  // the address, so the caller need not know the port beforehand; without it the result is false
  // and the reason is in err().
  bool start(const std::vector<std::string>& args, const std::string& dir) {
    err_file = dir + "/serve-" + std::to_string(time(nullptr)) + "-" + std::to_string(rand()) + ".err";
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      int e = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(e, 2);
      close(fds[0]);
      std::vector<std::string> all{BENCHLOG_BIN, "serve"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // The parent's copy of the write end must go, or the read below would never see the end of the
    // pipe if the child died before printing a line.
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    size_t at = line.find(" on http://");
    if (at == std::string::npos) return false;
    url = line.substr(at + 4);
    if (!url.empty() && url.back() == '/') url.pop_back();
    return true;
  }
  std::string err() const { return read_file(err_file); }
  // Stops the service; stopped with SIGTERM or SIGINT it ends cleanly, and a
  // sanitizer build reports nothing either way.
  void stop(int sig = SIGTERM) {
    // With no child there is nothing to do, and kill(-1) would signal every process the user may
    // signal. Resetting pid below lets a test call stop() itself before the destructor does.
    if (pid > 0) {
      kill(pid, sig);
      int status = wait_status(pid);
      if (sig == SIGTERM || sig == SIGINT) {
        EXPECT_EQ(status, 0) << err();
      }
      EXPECT_EQ(err().find("Sanitizer"), std::string::npos) << err();
    }
    pid = -1;
  }
  ~Server() { stop(); }
};

// An empty token sends no Authorization header at all. The name goes into the query as it stands,
// so it must already be fit for a URL.
inline httplib::Result post(const std::string& url, const std::string& token, const std::string& name,
                     const std::string& body) {
  httplib::Client cli(url);
  cli.set_read_timeout(30);
  httplib::Headers h;
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  return cli.Post(("/api/upload?file=" + name).c_str(), h, body, "text/plain");
}

inline httplib::Result get(const std::string& url, const std::string& path, const std::string& token = "") {
  httplib::Client cli(url);
  cli.set_read_timeout(30);
  httplib::Headers h;
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  return cli.Get(path.c_str(), h);
}

// A PostgreSQL cluster of its own in dir, on a free loopback port, run as
// nobody when the test runs as root.
struct PgCluster {
  // An empty why means the cluster is running; otherwise it tells which step of the constructor
  // failed, and the fixture skips the test with it.
  std::string bin, dir, why;
  std::vector<std::string> as_user;
  // Stays 0 until the cluster is about to be made, which tells the destructor whether there may be
  // a server to stop.
  int port = 0;

  explicit PgCluster(const std::string& scratch) : dir(scratch + "/pg") {
    glob_t g;
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) != 0 || g.gl_pathc == 0) {
      why = "PostgreSQL is not installed (package postgresql)";
      return;
    }
    // glob sorts its matches, so with several versions installed the last in text order is taken.
    bin = g.gl_pathv[g.gl_pathc - 1];
    globfree(&g);
    bin.resize(bin.size() - strlen("/initdb"));
    mkdir(dir.c_str(), 0700);
    // initdb and the server refuse to run as root.
    if (geteuid() == 0) {
      if (access("/usr/sbin/runuser", X_OK) != 0 && access("/sbin/runuser", X_OK) != 0) {
        why = "running as root without runuser: no ordinary user to run PostgreSQL";
        return;
      }
      if (chown(dir.c_str(), 65534, 65534) != 0) {
        why = "cannot give the cluster folder to nobody";
        return;
      }
      // Lets nobody pass through the scratch folder to reach the cluster folder inside it.
      chmod(scratch.c_str(), 0755);
      as_user = {"runuser", "-u", "nobody", "--"};
    }
    port = free_port();
    if (cmd({bin + "/initdb", "-D", dir + "/data", "-A", "trust", "-U", "benchlog", "-E", "UTF8",
             "--locale=C", "--no-sync"}) != 0) {
      why = "initdb failed: " + read_file(dir + "/cmd.err");
      return;
    }
    if (!start()) why = "the cluster did not start: " + read_file(dir + "/log");
  }
  ~PgCluster() {
    if (port) stop();
  }
  // The prefix is empty unless the test runs as root. Each call overwrites cmd.err, so it holds
  // the errors of the latest command only.
  int cmd(std::vector<std::string> argv) {
    argv.insert(argv.begin(), as_user.begin(), as_user.end());
    return run(argv, "/dev/null", dir + "/cmd.err");
  }
  // -w waits until the server is ready, so true means it can be used at once. -k keeps its socket
  // in the cluster's own folder, and fsync=off suits data that is thrown away.
  bool start() {
    return cmd({bin + "/pg_ctl", "-D", dir + "/data", "-l", dir + "/log", "-w", "-o",
                "-p " + std::to_string(port) + " -c listen_addresses=127.0.0.1 -k " + dir +
                    " -c fsync=off -c max_connections=200",
                "start"}) == 0;
  }
  // An immediate stop skips the shutdown checkpoint, so a later start() goes through crash
  // recovery.
  void stop() { cmd({bin + "/pg_ctl", "-D", dir + "/data", "-m", "immediate", "-w", "stop"}); }
  // Stops (SIGSTOP) or resumes (SIGCONT) the server and all its processes:
  // a server that takes connections and answers nothing.
  void freeze(bool on) {
    // The first line of postmaster.pid is the server's process id. Without a number there atol
    // gives 0, and kill(0) would signal the test's own process group.
    std::string pid_text = read_file(dir + "/data/postmaster.pid");
    pid_t server = static_cast<pid_t>(atol(pid_text.c_str()));
    if (server <= 0) return;
    std::vector<pid_t> all{server};
    glob_t g;
    if (glob("/proc/[0-9]*/stat", 0, nullptr, &g) == 0) {
      for (size_t i = 0; i < g.gl_pathc; ++i) {
        std::string st = read_file(g.gl_pathv[i]);
        // The command name stands in parentheses and may itself hold spaces or parentheses, so the
        // fields are read after the last one: "12 (a) b) S 7" gives state S and parent 7. The id
        // is taken from the path, past "/proc/".
        size_t close = st.rfind(')');
        int ppid = 0;
        char state = 0;
        if (close != std::string::npos && sscanf(st.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == server)
          all.push_back(static_cast<pid_t>(atol(g.gl_pathv[i] + 6)));
      }
      globfree(&g);
    }
    for (pid_t p : all) kill(p, on ? SIGSTOP : SIGCONT);
  }
  std::string url() const { return "postgresql://benchlog@127.0.0.1:" + std::to_string(port) + "/postgres"; }

  // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
  // socket is closed before the return, so the port is not reserved; 0 means failure.
  static int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int p = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      p = ntohs(a.sin_port);
    close(fd);
    return p;
  }
};

struct ServeTest : ::testing::TestWithParam<std::string> {
  // Declared before pg and so destroyed after it: the cluster's destructor still runs pg_ctl on
  // files in this folder.
  Scratch scratch{"serve-process"};
  std::unique_ptr<PgCluster> pg;
  std::string db;

  void SetUp() override {
    if (GetParam() == "sqlite") {
      db = scratch.dir + "/results.sqlite";
    } else {
      pg = std::make_unique<PgCluster>(scratch.dir);
      // Skipping in SetUp also keeps the test body from running, so no test sees an empty db.
      if (!pg->why.empty()) GTEST_SKIP() << "PostgreSQL test skipped: " << pg->why;
      db = pg->url();
    }
  }

  // The token also stays in the file token-<name>, which tests hand to benchlog upload as
  // --token-file. The newline is cut because the returned text goes into a header.
  std::string add_token(const std::string& name) {
    std::string out = scratch.dir + "/token-" + name;
    EXPECT_EQ(run({BENCHLOG_BIN, "token", "add", name, "--db", db}, out), 0);
    std::string t = read_file(out);
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  }

  // A connection of the test's own, beside the service's, to prepare or inspect the same database.
  std::unique_ptr<Db> open_db() { return GetParam() == "sqlite" ? open_sqlite(db) : open_postgres(db); }
};

}  // namespace
