// make bench's hostile rows against benchlog serve, at full size (the
// test table runs them scaled down).  Each row attacks from loopback
// addresses of 127.0.0.0/24 (or, for the address row, of 127.0.10.0/24 and
// up) while a probe from 127.0.1.1 asks for /api/machines?limit=1 every
// 50 ms; it prints the probe's p50 and p99, the service's peak memory
// (VmHWM, of SERVE_PID) against its size before the row, and its RSS after
// 5 s idle.  Every row ends by itself (bounded in count and time).
//   serve-crowd slow-readers URL N [distinct]
//     N connections ask for /compare of the first 50 machines and read nothing for 15 s;
//     with distinct, each asks with a query of its own (v=I, which the page ignores),
//     so that no two requests are the same and none shares an answer.
//   serve-crowd uploads URL TOKEN_FILE FIXTURE_DIR N
//     N uploads of 15.9 MB at once (the fixture's Hoplog.txt, its runs repeated).
//   serve-crowd rounds URL TOKEN_FILE FIXTURE_DIR ROUNDS N
//     ROUNDS rounds of N uploads of new four-file sets and one GET /; RSS after each.
//   serve-crowd addresses URL N NETWORKS
//     N connections from NETWORKS /24s (addresses of 500) send a header line
//     every 2 s and reconnect when closed, for 25 s.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/bench_client.h"
#include "tools/serve_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// A field of /proc/SERVE_PID/status in MB; -1 without SERVE_PID.
double status_mb(const char* field) {
  const char* pid = getenv("SERVE_PID");
  if (!pid) return -1;
  std::ifstream in(std::string("/proc/") + pid + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field) + 1)) / 1024;
  return -1;
}

void send_text(int fd, const std::string& s) { (void)!send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

// The probe every 50 ms (2 s: a failure) while a row runs.
struct Probe : ServeProbe {
  explicit Probe(int port) : ServeProbe(port, 50, 2000) {}
  std::string finish() {
    stop();
    char out[160];
    std::snprintf(out, sizeof out, "probe p50 %.1f ms, p99 %.1f ms (%zu answered, %d failed)", quantile(0.5),
                  quantile(0.99), ms.size(), failed);
    return out;
  }
};

// The row's memory line: peak against the start, RSS after 5 s idle.
std::string memory_line(double start_rss) {
  double peak = status_mb("VmHWM:");
  std::this_thread::sleep_for(std::chrono::seconds(5));
  char out[160];
  std::snprintf(out, sizeof out, "VmHWM %.0f MB (%.0f MB at the start), RSS %.0f MB after 5 s idle", peak, start_rss,
                status_mb("VmRSS:"));
  return out;
}

int slow_readers(const std::string& url, int n, bool distinct) {
  httplib::Client cli(url);
  auto r = cli.Get("/api/machines?limit=50");
  if (!r || r->status != 200) return fprintf(stderr, "serve-crowd: no machine list\n"), 1;
  std::string path = "/compare?";
  for (const auto& m : nlohmann::json::parse(r->body)) path += "m=" + std::to_string(m["id"].get<int64_t>()) + "&";
  auto one = cli.Get(path.c_str());
  size_t size = one ? one->body.size() : 0;
  double start = status_mb("VmRSS:");
  int port = port_of(url);
  Probe probe(port);
  std::vector<int> fds;
  for (int i = 0; i < n; ++i) {
    int fd = connect_from(port, "127.0.0." + std::to_string(2 + i % 3), 4096);
    if (fd < 0) continue;
    send_text(fd, "GET " + path + (distinct ? "v=" + std::to_string(i) : "") + " HTTP/1.1\r\nHost: t\r\n\r\n");
    fds.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::seconds(15));
  std::string p = probe.finish();
  // What each has been sent by now, from its first bytes (left unread).
  int sent = 0, refused = 0, nothing = 0;
  for (int fd : fds) {
    char head[12];
    ssize_t got = recv(fd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
    if (got == 12 && std::string(head + 9, 3) == "200") ++sent;
    else if (got == 12 && std::string(head + 9, 3) == "503") ++refused;
    else ++nothing;
    close(fd);
  }
  printf("slow readers%s: %zu of %d connected, asking for a %.1f MB answer and reading nothing for 15 s "
         "(%d sent it, %d told 503, %d neither or closed); %s; %s\n",
         distinct ? " (each request its own)" : "", fds.size(), n, size / 1048576.0, sent, refused, nothing, p.c_str(), memory_line(start).c_str());
  return 0;
}

std::string token_of(const std::string& file) {
  std::string t = slurp(file);
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t;
}

int uploads(const std::string& url, const std::string& token_file, const std::string& dir, int n) {
  const std::string hoplog = slurp(dir + "/Hoplog.txt");
  std::string big;
  for (int k = 0; big.size() + hoplog.size() <= 15900000; ++k) {
    std::string t = hoplog;
    replace_all(t, "Measured 2445 MHz", "Measured " + std::to_string(3000 + k) + " MHz");
    big += t;
  }
  std::string token = token_of(token_file);
  double start = status_mb("VmRSS:");
  Probe probe(port_of(url));
  std::vector<int> status(n, 0);
  std::vector<std::thread> ts;
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i)
    ts.emplace_back([&, i] {
      httplib::Client cli(url);
      cli.set_read_timeout(300);
      cli.set_write_timeout(300);
      auto r = cli.Post(("/api/upload?file=Hoplog.txt&host=crowd" + std::to_string(i)).c_str(),
                        httplib::Headers{{"Authorization", "Bearer " + token}}, big, "text/plain");
      status[i] = r ? r->status : 0;
    });
  for (auto& t : ts) t.join();
  double took = ms_since(t0) / 1000;
  std::string p = probe.finish();
  int ok = static_cast<int>(std::count(status.begin(), status.end(), 200));
  int busy = static_cast<int>(std::count(status.begin(), status.end(), 503));
  printf("uploads: %d of %.1f MB at once in %.1f s: %d stored, %d told 503, %d other; %s; %s\n", n,
         big.size() / 1048576.0, took, ok, busy, n - ok - busy, p.c_str(), memory_line(start).c_str());
  return 0;
}

int rounds(const std::string& url, const std::string& token_file, const std::string& dir, int rounds_n, int n) {
  const char* files[] = {"Whets.txt", "Strider.txt", "DUZIdid.txt", "Hoplog.txt"};
  std::string texts[4];
  for (int f = 0; f < 4; ++f) texts[f] = slurp(dir + "/" + files[f]);
  std::string token = token_of(token_file);
  double start = status_mb("VmRSS:");
  Probe probe(port_of(url));
  std::string rss;
  int failed = 0;
  for (int r = 0; r < rounds_n; ++r) {
    std::atomic<int> next{0}, bad{0};
    std::vector<std::thread> ts;
    for (int c = 0; c < 8; ++c)
      ts.emplace_back([&] {
        httplib::Client cli(url);
        for (int k; (k = next++) < n;) {
          std::string body = texts[k % 4];
          replace_all(body, "AMD EPYC", "Round " + std::to_string(r) + " machine " + std::to_string(k / 4));
          auto res = cli.Post((std::string("/api/upload?file=") + files[k % 4]).c_str(),
                              httplib::Headers{{"Authorization", "Bearer " + token}}, body, "text/plain");
          if (!res || res->status != 200) ++bad;
        }
      });
    for (auto& t : ts) t.join();
    httplib::Client cli(url);
    auto index = cli.Get("/");
    if (!index || index->status != 200) ++bad;
    failed += bad;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%.0f", r ? ", " : "", status_mb("VmRSS:"));
    rss += buf;
  }
  std::string p = probe.finish();
  printf("rounds: %d of %d uploads and /, %d failed; RSS after each %s MB; %s; %s\n", rounds_n, n, failed, rss.c_str(),
         p.c_str(), memory_line(start).c_str());
  return 0;
}

int addresses(const std::string& url, int n, int networks) {
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  rl.rlim_cur = rl.rlim_max;
  setrlimit(RLIMIT_NOFILE, &rl);
  int port = port_of(url);
  double start = status_mb("VmRSS:");
  std::vector<std::string> src(n);
  for (int i = 0; i < n; ++i) {
    int net = i % networks, host = 1 + (i / networks) / 500;
    src[i] = "127.0." + std::to_string(10 + net) + "." + std::to_string(host);
  }
  std::vector<int> fds(n, -1);
  int opened = 0, answered = 0, refused = 0, closed = 0;
  auto open_one = [&](int i) {
    fds[i] = connect_from(port, src[i]);
    if (fds[i] < 0) return;
    ++opened;
    fcntl(fds[i], F_SETFL, fcntl(fds[i], F_GETFL) | O_NONBLOCK);
    send_text(fds[i], "GET / HTTP/1.1\r\n");
  };
  for (int i = 0; i < n; ++i) open_one(i);
  Probe probe(port);
  auto t0 = Clock::now(), next_line = t0 + std::chrono::seconds(2);
  while (ms_since(t0) < 25000) {
    std::vector<pollfd> ps;
    std::vector<int> which;
    for (int i = 0; i < n; ++i)
      if (fds[i] >= 0) ps.push_back({fds[i], POLLIN, 0}), which.push_back(i);
    if (poll(ps.data(), ps.size(), 100) > 0)
      for (size_t k = 0; k < ps.size(); ++k)
        if (ps[k].revents) {
          char buf[64];
          ssize_t got = recv(ps[k].fd, buf, sizeof buf, 0);
          if (got > 12 && std::string(buf + 9, 3) == "503") ++refused;
          else if (got > 0) ++answered;
          else ++closed;
          close(ps[k].fd);
          open_one(which[k]);  // straight back, as the attack did
        }
    for (int i = 0; i < n; ++i)
      if (fds[i] < 0) open_one(i);
    if (Clock::now() >= next_line) {
      for (int fd : fds)
        if (fd >= 0) send_text(fd, "X: y\r\n");
      next_line += std::chrono::seconds(2);
    }
  }
  std::string p = probe.finish();
  for (int fd : fds)
    if (fd >= 0) close(fd);
  printf("addresses: %d slow-header connections from %d /24s, reconnecting for 25 s: %d opened, %d answered 503 at "
         "once, %d answered otherwise (408), %d closed without an answer; %s; %s\n",
         n, networks, opened, refused, answered, closed, p.c_str(), memory_line(start).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if ((a.size() == 3 || (a.size() == 4 && a[3] == "distinct")) && a[0] == "slow-readers")
    return slow_readers(a[1], std::stoi(a[2]), a.size() == 4);
  if (a.size() == 5 && a[0] == "uploads") return uploads(a[1], a[2], a[3], std::stoi(a[4]));
  if (a.size() == 6 && a[0] == "rounds") return rounds(a[1], a[2], a[3], std::stoi(a[4]), std::stoi(a[5]));
  if (a.size() == 4 && a[0] == "addresses") return addresses(a[1], std::stoi(a[2]), std::stoi(a[3]));
  fprintf(stderr,
          "usage: serve-crowd slow-readers URL N [distinct]\n"
          "       serve-crowd uploads URL TOKEN_FILE FIXTURE_DIR N\n"
          "       serve-crowd rounds URL TOKEN_FILE FIXTURE_DIR ROUNDS N\n"
          "       serve-crowd addresses URL N NETWORKS\n");
  return 2;
}
