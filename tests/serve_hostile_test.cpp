// Hostile clients against the running service, on SQLite and PostgreSQL.
// The service runs with --memory 64M, and an answer must be taken within
// 1 s plus its size at 256 KB/s (so that a client reading slower is closed
// within seconds, not the default's minutes).  Each row of the table attacks one
// way while a probe asks for a page every 100 ms; the row must get its
// status, every probe must be answered within 1 s, and the service's peak
// memory (VmHWM) must stay within 256 MB of its size before the attacks
// (the rows against the memory budget: within the budget).  At the end
// SIGTERM must stop it within 2 s with attackers still connected.
// Everything goes to loopback addresses only; the attackers come from
// 127.0.0.0/24, the probe from 127.0.1.1, so it also shows that one address
// or one network cannot crowd out another.  The full-size rows (1,500 slow
// readers, 16 uploads of 15.9 MB, ...) are make bench's.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/serve_fixture.h"
#include "tools/serve_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

bool send_all(int fd, const std::string& s) {
  for (size_t at = 0; at < s.size();) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the whole test process.
    ssize_t n = send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// The status of the answer arriving on fd within timeout_ms: 0 when the
// connection closed without one, -1 when nothing came in time.
int read_status(int fd, int timeout_ms, std::string* rest = nullptr) {
  std::string got;
  auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (got.find("\r\n") == std::string::npos) {
    // Recomputed on each pass from one deadline, so an answer trickling in cannot stretch the wait
    // beyond timeout_ms.
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) return -1;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    got.append(buf, static_cast<size_t>(n));
  }
  if (rest) *rest = got;
  // "HTTP/1.1 " is 9 characters, so the status digits sit at 9 to 11 and a usable line has at
  // least 12.
  if (got.rfind("HTTP/1.1 ", 0) != 0 || got.size() < 12) return 0;
  return std::stoi(got.substr(9, 3));
}

// Sends head, then chunk after chunk (up to max_bytes or seconds) until the
// service answers; returns the answer's status (0: closed without one).
int flood(int port, const std::string& head, const std::string& chunk, size_t max_bytes, int seconds = 20) {
  int fd = connect_from(port, "127.0.0.2");
  if (fd < 0 || !send_all(fd, head)) return close(fd), -2;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  size_t sent = 0, at = 0;
  auto until = Clock::now() + std::chrono::seconds(seconds);
  int status = -1;
  while (Clock::now() < until) {
    pollfd p{fd, static_cast<short>(POLLIN | (sent < max_bytes ? POLLOUT : 0)), 0};
    if (poll(&p, 1, 200) <= 0) continue;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      status = read_status(fd, 2000);
      break;
    }
    ssize_t n = send(fd, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      at = (at + static_cast<size_t>(n)) % chunk.size();
    }
  }
  close(fd);
  return status;
}

// A whole answer read: its status and body.
int get_whole(int port, const std::string& request, std::string& body) {
  // Reads until the service closes, so the request should carry "Connection: close"; otherwise the
  // call ends only after 20 s of silence. The body is kept as it came over the wire, without
  // decoding any transfer encoding, and is left untouched when the answer is malformed.
  int fd = connect_from(port);
  if (fd < 0 || !send_all(fd, request)) return close(fd), -2;
  std::string got;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  size_t end = got.find("\r\n\r\n");
  if (got.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return 0;
  body = got.substr(end + 4);
  return std::stoi(got.substr(9, 3));
}

// The kernel's high-water mark of resident memory, in kB; std::stoll skips the padding before the
// number and stops at the unit. Gives -1 when the process or the line is not there.
int64_t vm_hwm_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

// n connections from src held by one thread; each sends first, then every
// `every` seconds sends line (nothing when empty), for seconds; returns how
// each ended: the status it got, 0 closed without one, -1 still open.
// With rcvbuf, each reads only its answer's first bytes and then nothing.
std::vector<int> crowd(int port, const char* src, int n, const std::string& first, const std::string& line,
                       int every, int seconds, int rcvbuf = 0) {
  std::vector<int> fds, result(n, -1);
  for (int i = 0; i < n; ++i) {
    int fd = connect_from(port, src, rcvbuf);
    fds.push_back(fd);
    if (fd < 0) {
      result[i] = -2;
      continue;
    }
    if (!first.empty()) send_all(fd, first);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  auto start = Clock::now(), next = start + std::chrono::seconds(every);
  while (seconds_since(start) < seconds) {
    std::vector<pollfd> ps;
    std::vector<int> which;
    for (int i = 0; i < n; ++i)
      if (result[i] == -1) ps.push_back({fds[i], POLLIN, 0}), which.push_back(i);
    if (ps.empty()) break;
    if (poll(ps.data(), ps.size(), 100) > 0)
      for (size_t k = 0; k < ps.size(); ++k)
        if (ps[k].revents) {
          char buf[512];
          ssize_t got = recv(ps[k].fd, buf, rcvbuf ? 12 : sizeof buf - 1, 0);
          if (got <= 0) {
            result[which[k]] = 0;
          } else {
            std::string s(buf, static_cast<size_t>(got));
            result[which[k]] = s.rfind("HTTP/1.1 ", 0) == 0 && s.size() >= 12 ? std::stoi(s.substr(9, 3)) : 0;
          }
        }
    if (!line.empty() && Clock::now() >= next) {
      for (int i = 0; i < n; ++i)
        if (result[i] == -1) (void)!send(fds[i], line.data(), line.size(), MSG_NOSIGNAL);
      next += std::chrono::seconds(every);
    }
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
  return result;
}

// "408 x512, 503 x488" for a message.
std::string tally(const std::vector<int>& r) {
  // The map sorts by status: {503, 408, 408} gives "408 x2, 503 x1, ", with the separator left at
  // the end.
  std::map<int, int> c;
  for (int s : r) ++c[s];
  std::string out;
  for (auto [s, k] : c) out += std::to_string(s) + " x" + std::to_string(k) + ", ";
  return out;
}

bool all_in(const std::vector<int>& r, std::initializer_list<int> ok) {
  for (int s : r)
    if (std::find(ok.begin(), ok.end(), s) == ok.end()) return false;
  return true;
}

// A suite name of its own, so the instantiation at the end of the file runs these tests apart from
// ServeTest's.
struct HostileTest : ServeTest {};

TEST_P(HostileTest, EveryAttackIsAnsweredAndTheServiceStaysUp) {
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  rl.rlim_cur = rl.rlim_max;
  setrlimit(RLIMIT_NOFILE, &rl);
  ASSERT_GE(rl.rlim_cur, 2300u) << "the test needs 2,300 descriptors";
  std::string token = add_token("lab");
  Server s;
  const int64_t kBudgetMB = 64;
  ASSERT_TRUE(s.start({"--db", db, "--listen", "127.0.0.1:0", "--memory", std::to_string(kBudgetMB) + "M",
                       "--send-timeout", "1", "--send-rate", "256K"},
                      scratch.dir))
      << s.err();
  int port = port_of(s.url);
  std::string dir = std::string(BENCHLOG_FIXTURES) + "/machineA";
  ASSERT_EQ(run({BENCHLOG_BIN, "upload", s.url, dir, "--token-file", scratch.dir + "/token-lab"}), 0);
  // 20 more machines, so that /compare of them is an answer of about 1 MB.
  const std::string hoplog = fixture("machineA/Hoplog.txt");
  for (int k = 0; k < 20; ++k) {
    std::string text = hoplog;
    replace_all(text, "AMD EPYC", "Crowd machine " + std::to_string(k));
    auto r = post(s.url, token, "Hoplog.txt", text);
    ASSERT_TRUE(r && r->status == 200);
  }
  auto all = get(s.url, "/api/machines?limit=100");
  ASSERT_TRUE(all);
  std::string compare_all = "/compare?";
  for (const auto& m : nlohmann::json::parse(all->body)) compare_all += "m=" + std::to_string(m["id"].get<int64_t>()) + "&";
  // An upload of about 1 MB: many runs in one file.  Read it takes some
  // 16 times its size: 8 read at once would pass the budget.
  std::string many_runs;
  for (int k = 0; many_runs.size() < (1u << 20); ++k) {
    std::string text = hoplog;
    replace_all(text, "Measured 2445 MHz", "Measured " + std::to_string(3000 + k) + " MHz");
    many_runs += text;
  }
  auto machines = get(s.url, "/api/machines");
  ASSERT_TRUE(machines);
  std::string id = std::to_string(nlohmann::json::parse(machines->body).at(0)["id"].get<int64_t>());
  std::string plain;
  ASSERT_EQ(get_whole(port, "GET /api/machines/" + id + "/blocks?raw=1 HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n",
                      plain),
            200);
  const int64_t idle_kb = vm_hwm_kb(s.pid);
  ASSERT_GT(idle_kb, 0);

  const std::string auth = "Authorization: Bearer " + token + "\r\n";
  const std::string a64k(65536, 'a');
  std::string lines;
  for (int i = 0; i < 8192; ++i) lines += "X-N: v\r\n";
  std::string ranges = "bytes=0-";
  for (int i = 1; i < 2600; ++i) ranges += ",0-";
  const size_t kMB = 1u << 20;
  const std::string upload_head = "POST /api/upload HTTP/1.1\r\nHost: t\r\n" + auth;
  std::string trailers = "1\r\na\r\n0\r\n";
  for (int i = 0; i < 200; ++i) trailers += "T: v\r\n";
  trailers += "\r\n";

  struct Attack {
    const char* name;
    std::vector<int> expect;
    std::function<int()> run;
    bool within_budget = false;  // peak memory within --memory
  };
  // The sum of the service's counters named (each "\nNAME ").
  auto counters = [&](std::initializer_list<const char*> names) {
    auto m = get(s.url, "/metrics");
    int64_t n = 0;
    for (const char* name : names) {
      size_t at = m ? m->body.find(name) : std::string::npos;
      if (at != std::string::npos) n += std::stoll(m->body.substr(at + strlen(name)));
    }
    return n;
  };
  // Requests refused for want of memory and clients closed as too slow.
  auto budget_acted = [&] {
    return counters({"\nbenchlog_memory_refusals_total ", "\nbenchlog_slow_clients_closed_total "});
  };
  auto exchange = [&](const std::vector<std::string>& pieces, int timeout_ms = 3000) {
    int fd = connect_from(port, "127.0.0.2");
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    for (const std::string& p : pieces) {
      send_all(fd, p);
      if (pieces.size() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int st = read_status(fd, timeout_ms);
    close(fd);
    return st;
  };
  const Attack table[] = {
      {"endless header line", {431},
       [&] { return flood(port, "GET / HTTP/1.1\r\nHost: t\r\nX: ", a64k, 1000 * kMB); }},
      {"endless request line", {414}, [&] { return flood(port, "GET /", a64k, 1000 * kMB); }},
      {"100,000 header lines", {431},
       [&] { return flood(port, "GET / HTTP/1.1\r\nHost: t\r\n", lines, 100000 * 8); }},
      {"chunked upload without a token, answered before any body", {401},
       [&] {
         int fd = connect_from(port);
         send_all(fd, "POST /api/upload HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n");
         int st = read_status(fd, 2000);
         close(fd);
         return st;
       }},
      {"endless chunked body", {413},
       [&] {
         return flood(port, "POST /api/upload HTTP/1.1\r\nHost: t\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n",
                      "10000\r\n" + a64k + "\r\n", 1000 * kMB);
       }},
      {"Content-Length over 16 MB, answered before any body", {413},
       [&] {
         int fd = connect_from(port);
         send_all(fd, "POST /api/upload HTTP/1.1\r\nHost: t\r\n" + auth + "Content-Length: 16777217\r\n\r\n");
         int st = read_status(fd, 2000);
         close(fd);
         return st;
       }},
      {"unsized body", {411},
       [&] { return flood(port, "POST /api/upload HTTP/1.1\r\nHost: t\r\n" + auth + "\r\n", a64k, 1000 * kMB); }},
      {"unsized body to another path", {404},
       [&] { return flood(port, "POST /nowhere HTTP/1.1\r\nHost: t\r\n\r\n", std::string(65536, '\0'), 1000 * kMB); }},
      {"gzip bomb", {415},
       [&] {
         return flood(port,
                      "POST /api/upload HTTP/1.1\r\nHost: t\r\n" + auth +
                          "Content-Encoding: gzip\r\nContent-Length: 1048576\r\n\r\n",
                      std::string(65536, '\x1f'), kMB);
       }},
      {"Range multiplication", {200},
       [&] {
         std::string body;
         int st = get_whole(port,
                            "GET /api/machines/" + id + "/blocks?raw=1 HTTP/1.1\r\nHost: t\r\nRange: " + ranges +
                                "\r\nConnection: close\r\n\r\n",
                            body);
         return body == plain ? st : -3;  // the whole answer, once
       }},
      {"1,000 slow-header clients from one address", {408},
       [&] {
         auto r = crowd(port, "127.0.0.2", 1000, "GET / HTTP/1.1\r\n", "X: y\r\n", 2, 14);
         // Those beyond the address's share are refused at once, the others
         // when their head is not in after 10 s.
         EXPECT_TRUE(all_in(r, {408, 503})) << tally(r);
         return std::count(r.begin(), r.end(), 408) > 0 ? 408 : -3;
       }},
      {"1,000 idle connections", {0},
       [&] {
         auto r = crowd(port, "127.0.0.3", 1000, "", "", 1, 13);
         EXPECT_TRUE(all_in(r, {0, 503})) << tally(r);
         return std::count(r.begin(), r.end(), 0) > 0 ? 0 : -3;  // closed by the service
       }},
      {"a client reading its answer a byte a second", {200},
       [&] {
         int fd = connect_from(port, "127.0.0.1", 1024);
         send_all(fd, "GET /api/machines/" + id + "/blocks?raw=1 HTTP/1.1\r\nHost: t\r\n\r\n");
         char head[12];
         ssize_t n = recv(fd, head, sizeof head, MSG_WAITALL);
         for (int i = 0; i < 5; ++i) {
           std::this_thread::sleep_for(std::chrono::seconds(1));
           char c;
           (void)!recv(fd, &c, 1, 0);
         }
         close(fd);
         return n == 12 ? std::stoi(std::string(head + 9, 3)) : 0;
       }},
      {"300 slow readers of a 1 MB answer (reading nothing), against the memory budget", {503},
       [&] {
         int64_t before = budget_acted();
         auto r = crowd(port, "127.0.0.4", 300, "GET " + compare_all + " HTTP/1.1\r\nHost: t\r\n\r\n", "", 1, 6, 1024);
         // Those that fit are sent their answer; the others are told to come
         // back, or closed as the slowest when later ones came.
         EXPECT_TRUE(all_in(r, {200, 503, 0, -1})) << tally(r);
         return budget_acted() > before ? 503 : -3;
       },
       true},
      {"a client reading a 1 MB answer at 10 KB/s is closed at its send deadline", {1},
       [&] {
         int64_t before = counters({"\nbenchlog_slow_clients_closed_total "});
         int fd = connect_from(port, "127.0.0.5", 4096);
         send_all(fd, "GET " + compare_all + " HTTP/1.1\r\nHost: t\r\n\r\n");
         auto t0 = Clock::now();
         size_t got = 0;
         char buf[1024];
         for (ssize_t n; seconds_since(t0) < 15 && (n = recv(fd, buf, sizeof buf, 0)) > 0;) {
           got += static_cast<size_t>(n);
           std::this_thread::sleep_for(std::chrono::milliseconds(100));
         }
         double took = seconds_since(t0);
         close(fd);
         // Its deadline: 1 s plus 1 MB at 256 KB/s, once the answer is made.
         EXPECT_GT(took, 3) << "closed too early";
         EXPECT_LT(took, 10) << "closed too late";
         bool closed = got < (1u << 20) && counters({"\nbenchlog_slow_clients_closed_total "}) > before;
         return closed ? 1 : -3;
       },
       true},
      {"8 uploads of 1 MB at once", {200},
       [&] {
         std::vector<int> got(8, -1);
         std::vector<std::thread> ts;
         for (int i = 0; i < 8; ++i)
           ts.emplace_back([&, i] {
             got[i] = exchange({upload_head + "Content-Length: " + std::to_string(many_runs.size()) + "\r\n\r\n",
                                many_runs},
                               60000);
           });
         for (auto& t : ts) t.join();
         // Read a few at a time as memory allows; the rest wait, or are told
         // to come back.
         EXPECT_TRUE(all_in(got, {200, 503})) << tally(got);
         return std::count(got.begin(), got.end(), 200) > 0 ? 200 : -3;
       },
       true},
      {"1,600 connections from 16 addresses of one /24", {503},
       [&] {
         std::vector<std::vector<int>> r(16);
         std::vector<std::thread> ts;
         for (int a = 0; a < 16; ++a)
           ts.emplace_back([&, a] {
             std::string src = "127.0.0." + std::to_string(10 + a);
             r[a] = crowd(port, src.c_str(), 100, "GET / HTTP/1.1\r\n", "X: y\r\n", 2, 4);
           });
         for (auto& t : ts) t.join();
         std::vector<int> all;
         for (auto& v : r) all.insert(all.end(), v.begin(), v.end());
         // The network's 1,024 are held to their 10 s; the others refused.
         EXPECT_TRUE(all_in(all, {503, -1})) << tally(all);
         return std::count(all.begin(), all.end(), 503) > 0 ? 503 : -3;
       }},
      {"a NUL in a header name", {400},
       [&] {
         std::string nul(1, '\0');
         return exchange({"POST /favicon.ico HTTP/1.1\r\nHost: t\r\nContent-Length" + nul +
                          ": 40\r\n\r\nGET /favicon.ico HTTP/1.1\r\nHost: t\r\n\r\n"});
       }},
      {"200 trailers in one write", {400}, [&] { return exchange({upload_head + "Transfer-Encoding: chunked\r\n\r\n" + trailers}); }},
      {"200 trailers in 200 writes", {400},
       [&] {
         std::vector<std::string> pieces{upload_head + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n"};
         for (int i = 0; i < 201; ++i) pieces.push_back(i < 200 ? "T: v\r\n" : "\r\n");
         return exchange(pieces);
       }},
      {"chunk extensions past the body limit", {413},
       [&] {
         return flood(port, upload_head + "Transfer-Encoding: chunked\r\n\r\n",
                      "1;" + std::string(4000, 'e') + "\r\na\r\n", 1000 * kMB);
       }},
      {"a head ending in \\n\\r\\n", {200},
       [&] { return exchange({"GET /api/machines?limit=1 HTTP/1.1\nHost: t\r\n\r\n"}, 1000); }},
      {"HTTP/1.0 asking for 100 Continue gets none, then its answer", {200},
       [&] {
         const std::string whets = fixture("machineA/Whets.txt");
         int fd = connect_from(port, "127.0.0.2");
         send_all(fd, "POST /api/upload?file=Whets.txt HTTP/1.0\r\nHost: t\r\n" + auth + "Content-Length: " +
                          std::to_string(whets.size()) + "\r\nExpect: 100-continue\r\n\r\n");
         int early = read_status(fd, 500);
         send_all(fd, whets);
         int st = early == -1 ? read_status(fd, 3000) : -3;
         close(fd);
         return st;
       }},
  };

  for (const Attack& a : table) {
    // A probe every 100 ms, each answered within 1 s.
    ServeProbe probe(port, 100, 1000);
    int status = a.run();
    probe.stop();
    const double slowest = probe.quantile(1);
    EXPECT_NE(std::find(a.expect.begin(), a.expect.end(), status), a.expect.end()) << a.name << ": " << status;
    ASSERT_EQ(kill(s.pid, 0), 0) << a.name << ": the service is gone\n" << s.err();
    EXPECT_EQ(probe.failed, 0) << a.name << ": probes unanswered";
    int64_t grown_mb = (vm_hwm_kb(s.pid) - idle_kb) / 1024;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(grown_mb, a.within_budget ? kBudgetMB : 256) << a.name << ": peak memory above the idle size, MB";
#endif
    std::cout << a.name << ": " << status << ", peak +" << grown_mb << " MB, slowest probe "
              << static_cast<int>(slowest) << " ms\n";
  }

  // SIGTERM with slow, idle and half-sent clients connected: gone in 2 s.
  std::atomic<bool> done{false};
  std::thread slow([&] { crowd(port, "127.0.0.2", 200, "GET / HTTP/1.1\r\n", "X: y\r\n", 1, 6); });
  std::thread idle([&] { crowd(port, "127.0.0.3", 200, "", "", 1, 6); });
  int half = connect_from(port);
  send_all(half, "POST /api/upload HTTP/1.1\r\nHost: t\r\n" + auth + "Content-Length: 100000\r\n\r\nWhetstone");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto t0 = Clock::now();
  kill(s.pid, SIGTERM);
  int status = -1;
  while (seconds_since(t0) < 5) {
    int st = 0;
    if (waitpid(s.pid, &st, WNOHANG) == s.pid) {
      status = st;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  double took = seconds_since(t0);
  EXPECT_LT(took, 2.0) << "seconds to stop";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s.err();
  if (status != -1) s.pid = -1;
  std::cout << "stopped by SIGTERM in " << static_cast<int>(took * 1000) << " ms\n";
  close(half);
  slow.join();
  idle.join();
}

// The parameter itself becomes the test's suffix, so a failure names the database and not an
// index.
INSTANTIATE_TEST_SUITE_P(Databases, HostileTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
