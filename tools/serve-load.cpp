// make bench's load client for benchlog serve.
//   serve-load upload URL TOKEN_FILE FIXTURE_DIR SETS CLIENTS [RUN]
//     CLIENTS connections upload SETS different four-file sets (the fixture
//     set with its brand and clock changed per set, and its figures varied
//     as below); prints the sets per second.
//     RUN (default 0) changes the clock once more: the same SETS machines
//     get another run each.
//   serve-load make URL TOKEN_FILE FIXTURE_DIR MACHINES RUNS CLIENTS
//     the database at scale: runs 0 .. RUNS-1 of MACHINES sets, run after
//     run, each set one form of its four files (a quarter of the requests).
//   serve-load show FIXTURE_DIR FILE K R
//     prints FILE (Whets.txt, ...) of set K's run R with its figures varied.
//   serve-load read URL REQUESTS CLIENTS
//     CLIENTS connections read /compare of 10 machines picked at random among
//     the uploaded ones; prints the p50 and p99 latency.
//   serve-load keepalive URL compare|index REQUESTS [MACHINES [FROM]]
//     one kept-alive connection asks REQUESTS times, one after the other,
//     for /compare of MACHINES (default 10) random machines or for the / page (after one
//     request that is not counted); prints the p50 and p99 latency.  FROM: the
//     loopback address it connects from (another network than the uploads'
//     is another client's turn for a worker).  With SERVE_WHILE=PID it stops
//     early once process PID has ended: only reads made while it ran count.  The
//     answers are read as a browser reads them, in large reads (httplib's
//     client polls and reads 4 KB at a time: some 320 system calls of the
//     client's own for a 650 KB page).
//   The figures of set k's run r, as tools/make-compare-inputs.sh varies
//   its inputs: machine k has its own level (0.6 to 1.0 of the fixture's)
//   and its own noise (1 to 6 %); run r of it its own level within that
//   noise, and each figure of the run its own noise on top.  All from
//   SERVE_SEED (default 1), k, r and the figure's place, so a database is
//   the same whatever the clients' order.  Figures only shrink, so they keep
//   their column widths; zeros stay zero.
//   Given the service's process id as SERVE_PID, each also prints the
//   service's CPU time per set or per request.
//   Each also says how busy the machine was during the run, by the
//   contention record's rule, with the CPU time of serve-load, of the
//   service and of SERVE_ALSO's processes and their children (the
//   database server) counted as the run's own, not as others': "machine
//   quiet" or "machine busy (MARKS; ...)", with the others' processors.  With
//   SERVE_CONTENTION=FILE the record is appended to FILE as well.
#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "tools/bench_client.h"
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/contention.h"

namespace {

using Clock = std::chrono::steady_clock;

// User and system CPU seconds of process pid so far (0 when unknown).
double cpu_seconds(const char* pid) {
  if (!pid) return 0;
  std::string stat = [&] {
    std::ifstream in(std::string("/proc/") + pid + "/stat");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  double ticks = 0;
  for (int i = 3; fields >> f && i <= 15; ++i)
    if (i == 14 || i == 15) ticks += std::stod(f);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// User and system ticks of pid and of its children, those it has reaped
// included (a database server's workers that exit during a run); 0 when
// unknown.
uint64_t tree_ticks(long pid) {
  if (pid <= 0) return 0;
  uint64_t ticks = 0;
  DIR* d = opendir("/proc");
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    char* end;
    long p = strtol(e->d_name, &end, 10);
    if (*end || p <= 0) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    long parent = 0;
    uint64_t t = 0;
    uint64_t reaped = 0;
    for (int i = 3; fields >> f && i <= 17; ++i) {
      if (i == 4) parent = std::stol(f);
      if (i == 14 || i == 15) t += std::stoull(f);
      if (i == 16 || i == 17) reaped += std::stoull(f);
    }
    if (p == pid) ticks += t + reaped;
    if (parent == pid) ticks += t;
  }
  closedir(d);
  return ticks;
}

// CLOCK_MONOTONIC seconds, the samples' clock.
double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The processors this process may run on; n of them.
int allowed_cpus(int* cpus) {
  cpu_set_t set;
  int n = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < kContentionMaxCpus && c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cpus[n++] = c;
  return n;
}

// How busy the machine was while a run of serve-load went on: samples at
// its start and end, the service's and the database's time counted as the
// run's own.  Interrupt time is not: with tick accounting a tick in an
// interrupt is charged to the task it interrupted as well, so the run's
// own share of it is already in its tasks' time (the rest, the ticks that
// found a processor idle or in ksoftirqd, cannot be told apart from other
// work's).  used: the processors the run keeps busy.
struct Quiet {
  ContentionSample a{};
  bool ok = false;
  static uint64_t processes() {
    uint64_t t = 0;
    for (const char* v : {getenv("SERVE_PID"), getenv("SERVE_ALSO")})
      if (v) t += tree_ticks(atol(v));
    return t;
  }
  void start() {
    uint64_t extra = processes();
    ok = contention_sample(&a, 0);
    a.own_ticks += extra;
  }
  // ", machine quiet (others 0.12 processors)" or ", machine busy (others;
  // others 2.50 processors)"; the record goes to SERVE_CONTENTION too.
  std::string finish(const char* what, int threads, int used) const {
    ContentionSample b{};
    // A run shorter than the rule judges alone (20 quick reads) is watched
    // on for the rest of that time.
    double left = kContentionDefaults.min_wall_s * 1.25 - (now_seconds() - a.seconds);
    if (ok && left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
    uint64_t extra = processes();
    if (!ok || !contention_sample(&b, 0)) return ", machine not sampled";
    b.own_ticks += extra;
    int allowed[kContentionMaxCpus];
    int n = allowed_cpus(allowed);
    used = std::min(used, n);
    ContentionFigures f = contention_between(a, b, used, allowed, n, allowed, n, sysconf(_SC_CLK_TCK));
    int marks = contention_marks(f, kContentionDefaults);
    char words[64] = "";
    contention_mark_words(marks, words, sizeof words);
    char out[160];
    snprintf(out, sizeof out, ", machine %s%s%sothers %.2f processors)", marks ? "busy (" : "quiet (", words,
             marks ? "; " : "", f.others_cpus);
    if (const char* file = getenv("SERVE_CONTENTION")) {
      char line[1024], start[32];
      time_t now = time(nullptr);
      strftime(start, sizeof start, "%Y-%m-%dT%H:%M:%S", localtime(&now));
      ContentionKey key{"serve-load", 64, "serve", start, static_cast<long>(getpid()), what, threads};
      size_t len = format_contention_line(key, f, line, sizeof line);
      if (FILE* o = fopen(file, "a")) {
        fwrite(line, 1, len, o);
        fclose(o);
      }
    }
    return out;
  }
};

double percentile(std::vector<double>& ms, double p) {
  std::sort(ms.begin(), ms.end());
  return ms[std::min(ms.size() - 1, static_cast<size_t>(p * ms.size()))];
}



// A well-mixed 64-bit function of x (splitmix64's finish).
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// A number in [0, 1) made from the seed and the given places.
double unit(uint64_t seed, uint64_t a, uint64_t b = 0, uint64_t c = 0) {
  uint64_t h = mix(mix(mix(mix(seed) ^ a) ^ b) ^ c);
  return static_cast<double>(h >> 11) * 0x1.0p-53;
}

// text (one fixture file, number file) with its table figures varied as
// set k's run r: the rule of tools/make-compare-inputs.sh.  Table figures
// are the run of three or more whole numbers that ends a line; not the
// size that starts a line of numbers only (the Kbytes column of the bus
// speed tables, 7 or 8 numbers) and not the number after "Thread".
std::string varied(const std::string& text, uint64_t seed, int file, int k, int r) {
  const double level = 0.6 + 0.4 * unit(seed, 1, k);
  const double noise = 0.01 + 0.05 * unit(seed, 2, k);
  const double run_level = level * (1 - noise * unit(seed, 3, k, r));
  const uint64_t run_key = (static_cast<uint64_t>(k) << 32) ^ static_cast<uint64_t>(r) ^
                           (static_cast<uint64_t>(file) << 60);
  std::string out;
  out.reserve(text.size());
  uint64_t figure = 0;  // the figure's place in the file
  std::vector<std::pair<size_t, size_t>> words;  // each word's start and length
  for (size_t at = 0; at < text.size();) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    words.clear();
    for (size_t i = at; i < eol;) {
      while (i < eol && text[i] == ' ') ++i;
      size_t j = i;
      while (j < eol && text[j] != ' ') ++j;
      if (j > i) words.emplace_back(i, j - i);
      i = j;
    }
    auto whole = [&](size_t w) {
      return std::all_of(text.begin() + static_cast<long>(words[w].first),
                         text.begin() + static_cast<long>(words[w].first + words[w].second),
                         [](char c) { return c >= '0' && c <= '9'; });
    };
    size_t n = words.size(), tail = 0;
    while (tail < n && whole(n - 1 - tail)) ++tail;
    size_t first = n - tail;  // 0-based place of the first table figure
    if (tail >= 3) {
      if (first == 0 && n <= 8) first = 1;
      if (first > 0 && text.compare(words[first - 1].first, words[first - 1].second, "Thread") == 0) ++first;
    } else {
      first = n;
    }
    size_t from = at;
    for (size_t w = first; w < n; ++w) {
      auto [start, len] = words[w];
      out.append(text, from, start - from);
      double v = std::stod(text.substr(start, len)) * run_level * (1 - noise * unit(seed, 4, run_key, figure++));
      char buf[32];
      snprintf(buf, sizeof buf, "%*lld", static_cast<int>(len), static_cast<long long>(v + 0.5));
      out += buf;
      from = start + len;
    }
    out.append(text, from, eol - from);
    if (eol < text.size()) out += '\n';
    at = eol + 1;
  }
  return out;
}

// sets four-file sets, each uploaded as four requests or, with form, as
// one form of the four files; runs > 1 uploads runs run .. run + runs - 1
// of every set, one run after the other.
int upload(const std::string& url, const std::string& token_file, const std::string& dir, int sets, int clients,
           int run, int runs = 1, bool form = false) {
  std::string token = slurp(token_file);
  while (!token.empty() && isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
  const char* files[] = {"Whets.txt", "Hoplog.txt", "Strider.txt", "DUZIdid.txt"};
  std::string texts[4];
  for (int f = 0; f < 4; ++f) texts[f] = slurp(dir + "/" + files[f]);
  const char* seed_text = getenv("SERVE_SEED");
  const uint64_t seed = seed_text ? strtoull(seed_text, nullptr, 10) : 1;
  std::atomic<int> next{0}, failed{0}, added{0};
  const char* serve_pid = getenv("SERVE_PID");
  double cpu0 = cpu_seconds(serve_pid);
  Quiet quiet;
  quiet.start();
  auto t0 = Clock::now();
  std::vector<std::thread> ts;
  for (int c = 0; c < clients; ++c)
    ts.emplace_back([&] {
      httplib::Client cli(url);
      cli.set_read_timeout(60);
      httplib::Headers h{{"Authorization", "Bearer " + token}};
      auto count = [&](const httplib::Result& r) {
        if (!r || r->status != 200) return false;
        added += nlohmann::json::parse(r->body).value("blocks_added", 0);
        return true;
      };
      for (int n; (n = next++) < sets * runs;) {
        // Set k of run r: the fixture with its figures varied, its brand and
        // clock changed.
        int k = n % sets, r = run + n / sets;
        httplib::MultipartFormDataItems items;
        for (int f = 0; f < 4; ++f) {
          std::string body = varied(texts[f], seed, f, k, r);
          replace_all(body, "AMD EPYC", "Load machine " + std::to_string(k));
          replace_all(body, "Measured 2445 MHz", "Measured " + std::to_string(1000 + k + 3000 * r) + " MHz");
          if (form) items.push_back({"file", std::move(body), files[f], "text/plain"});
          else if (!count(cli.Post((std::string("/api/upload?file=") + files[f]).c_str(), h, body, "text/plain")))
            ++failed;
        }
        if (form && !count(cli.Post("/api/upload", h, items))) ++failed;
      }
    });
  for (auto& t : ts) t.join();
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  double cpu = cpu_seconds(serve_pid) - cpu0;
  int total = sets * runs;
  printf("%d sets (%d files%s, %d blocks added, %d failed, %d clients) in %.2f s: %.0f sets/s", total, 4 * total,
         form ? " in forms of four" : "", added.load(), failed.load(), clients, s, total / s);
  if (serve_pid) printf(", service CPU %.2f ms a set", 1000 * cpu / total);
  printf("%s\n", quiet.finish("upload", clients, kContentionMaxCpus).c_str());
  return failed ? 1 : 0;
}

// The uploaded machines' ids, page by page; empty (with a message) when
// fewer than 10.
std::vector<int64_t> load_machines(const std::string& url) {
  httplib::Client cli(url);
  std::vector<int64_t> ids;
  std::string next = "/api/machines?limit=1000";
  while (!next.empty()) {
    auto r = cli.Get(next.c_str());
    if (!r || r->status != 200) break;
    for (const auto& m : nlohmann::json::parse(r->body))
      if (m["brand"].get<std::string>().rfind("Load machine ", 0) == 0) ids.push_back(m["id"].get<int64_t>());
    std::string link = r->get_header_value("Link");
    next = link.empty() ? "" : link.substr(1, link.find('>') - 1);
  }
  if (ids.size() < 10) {
    fprintf(stderr, "serve-load: fewer than 10 machines stored\n");
    ids.clear();
  }
  return ids;
}

std::string compare_path(const std::vector<int64_t>& ids, std::mt19937_64& rng, int machines = 10) {
  std::string path = "/compare?";
  for (int i = 0; i < machines; ++i) path += (i ? "&m=" : "m=") + std::to_string(ids[rng() % ids.size()]);
  return path;
}

// One kept-alive HTTP/1.1 connection to http://HOST:PORT (an IPv4
// address), each answer read whole by its Content-Length in large reads.
struct KeptAlive {
  int fd = -1;
  std::string host, in;  // in: bytes read and not yet taken
  std::vector<char> buf = std::vector<char>(1 << 20);
  bool open(const std::string& url, const std::string& from = "") {
    size_t at = url.find("://"), colon = url.rfind(':');
    if (at == std::string::npos || colon <= at) return false;
    host = url.substr(at + 3);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(atoi(url.c_str() + colon + 1)));
    if (inet_pton(AF_INET, url.substr(at + 3, colon - at - 3).c_str(), &a.sin_addr) != 1) return false;
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!from.empty()) {
      sockaddr_in src{};
      src.sin_family = AF_INET;
      if (inet_pton(AF_INET, from.c_str(), &src.sin_addr) != 1 ||
          bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0)
        return false;
    }
    return fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  bool fill() {
    ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) return false;
    in.append(buf.data(), static_cast<size_t>(n));
    return true;
  }
  // The answer's status (0 when the connection broke or the answer has no
  // Content-Length); its body in body.
  int get(const std::string& path, std::string& body) {
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return 0;
    size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return 0;
    std::string head = in.substr(0, end + 2);
    for (char& ch : head) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    size_t len = head.find("\r\ncontent-length:");
    if (head.compare(0, 9, "http/1.1 ") != 0 || len == std::string::npos) return 0;
    size_t length = std::stoul(head.substr(len + 17));
    while (in.size() < end + 4 + length)
      if (!fill()) return 0;
    body.assign(in, end + 4, length);
    in.erase(0, end + 4 + length);
    return atoi(head.c_str() + 9);
  }
  ~KeptAlive() {
    if (fd >= 0) close(fd);
  }
};

// Whether process pid runs (an ended child its parent has not reaped yet
// does not).
bool running(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

int keepalive(const std::string& url, const std::string& kind, int requests, int machines, const std::string& from) {
  std::vector<int64_t> ids = load_machines(url);
  if (ids.empty()) return 1;
  KeptAlive cli;  // one connection, kept alive between requests
  if (!cli.open(url, from)) {
    fprintf(stderr, "serve-load: cannot connect to %s%s%s\n", url.c_str(), from.empty() ? "" : " from ", from.c_str());
    return 1;
  }
  std::string body;
  std::mt19937_64 rng(7);
  std::vector<double> ms;
  int failed = 0;
  const char* serve_pid = getenv("SERVE_PID");
  double cpu0 = 0;
  Quiet quiet;
  const long during = getenv("SERVE_WHILE") ? atol(getenv("SERVE_WHILE")) : 0;
  for (int i = 0; i <= requests; ++i) {
    if (i == 1) cpu0 = cpu_seconds(serve_pid), quiet.start();
    if (during > 0 && !running(during)) break;
    std::string path = kind == "index" ? "/" : compare_path(ids, rng, machines);
    auto a = Clock::now();
    int status = cli.get(path, body);
    double t = std::chrono::duration<double, std::milli>(Clock::now() - a).count();
    if (status != 200) ++failed;
    else if (i > 0) ms.push_back(t);
    if (status == 0) break;  // the connection is gone
  }
  double cpu = cpu_seconds(serve_pid) - cpu0;
  if (ms.empty()) return 1;
  double p50 = percentile(ms, 0.50), p99 = percentile(ms, 0.99);
  printf("%zu kept-alive reads of %s (%zu machines, %d failed): p50 %.1f ms, p99 %.1f ms", ms.size(),
         kind == "index" ? "/" : ("/compare of " + std::to_string(machines)).c_str(), ids.size(), failed, p50, p99);
  if (serve_pid) printf(", service CPU %.2f ms a request", 1000 * cpu / static_cast<double>(ms.size()));
  // The client, the loop and a worker: about two processors at a time.
  printf("%s\n", quiet.finish(kind == "index" ? "keepalive /" : "keepalive /compare", 1, 2).c_str());
  return failed ? 1 : 0;
}

int read(const std::string& url, int requests, int clients) {
  std::vector<int64_t> ids = load_machines(url);
  if (ids.empty()) return 1;
  std::atomic<int> next{0}, failed{0};
  std::vector<double> ms;
  std::mutex mu;
  std::vector<std::thread> ts;
  const char* serve_pid = getenv("SERVE_PID");
  double cpu0 = cpu_seconds(serve_pid);
  Quiet quiet;
  quiet.start();
  auto t0 = Clock::now();
  for (int c = 0; c < clients; ++c)
    ts.emplace_back([&, c] {
      httplib::Client cl(url);
      cl.set_read_timeout(60);
      std::mt19937_64 rng(c + 1);
      std::vector<double> mine;
      while (next++ < requests) {
        std::string path = compare_path(ids, rng);
        auto a = Clock::now();
        auto res = cl.Get(path.c_str());
        double t = std::chrono::duration<double, std::milli>(Clock::now() - a).count();
        if (!res || res->status != 200) ++failed;
        else mine.push_back(t);
      }
      std::lock_guard<std::mutex> l(mu);
      ms.insert(ms.end(), mine.begin(), mine.end());
    });
  for (auto& t : ts) t.join();
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  double cpu = cpu_seconds(serve_pid) - cpu0;
  if (ms.empty()) return 1;
  double p50 = percentile(ms, 0.50), p99 = percentile(ms, 0.99);
  printf("%zu reads of /compare (10 of %zu machines, %d failed, %d clients) in %.2f s: p50 %.1f ms, p99 %.1f ms",
         ms.size(), ids.size(), failed.load(), clients, s, p50, p99);
  if (serve_pid) printf(", service CPU %.2f ms a request", 1000 * cpu / static_cast<double>(ms.size()));
  printf("%s\n", quiet.finish("read /compare", clients, kContentionMaxCpus).c_str());
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if ((a.size() == 6 || a.size() == 7) && a[0] == "upload")
    return upload(a[1], a[2], a[3], std::stoi(a[4]), std::stoi(a[5]), a.size() == 7 ? std::stoi(a[6]) : 0);
  if (a.size() == 7 && a[0] == "make")
    return upload(a[1], a[2], a[3], std::stoi(a[4]), std::stoi(a[6]), 0, std::stoi(a[5]), true);
  if (a.size() == 5 && a[0] == "show") {  // one file of set K's run R, as uploaded
    const char* files[] = {"Whets.txt", "Hoplog.txt", "Strider.txt", "DUZIdid.txt"};
    for (int f = 0; f < 4; ++f)
      if (a[2] == files[f]) {
        const char* seed = getenv("SERVE_SEED");
        fputs(varied(slurp(a[1] + "/" + files[f]), seed ? strtoull(seed, nullptr, 10) : 1, f, std::stoi(a[3]),
                     std::stoi(a[4]))
                  .c_str(),
              stdout);
        return 0;
      }
  }
  if (a.size() == 4 && a[0] == "read") return read(a[1], std::stoi(a[2]), std::stoi(a[3]));
  if (a.size() >= 4 && a.size() <= 6 && a[0] == "keepalive" && (a[2] == "compare" || a[2] == "index"))
    return keepalive(a[1], a[2], std::stoi(a[3]), a.size() >= 5 ? std::stoi(a[4]) : 10, a.size() == 6 ? a[5] : "");
  fprintf(stderr,
          "usage: serve-load upload URL TOKEN_FILE FIXTURE_DIR SETS CLIENTS [RUN]\n"
          "       serve-load make URL TOKEN_FILE FIXTURE_DIR MACHINES RUNS CLIENTS\n"
          "       serve-load read URL REQUESTS CLIENTS\n"
          "       serve-load show FIXTURE_DIR FILE K R\n"
          "       serve-load keepalive URL compare|index REQUESTS [MACHINES [FROM]]\n");
  return 2;
}
