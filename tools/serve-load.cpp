// make bench's load client for benchlog serve.
//   serve-load upload URL TOKEN_FILE FIXTURE_DIR SETS CLIENTS
//     CLIENTS connections upload SETS different four-file sets (the fixture
//     set with its brand and clock changed per set); prints the sets per second.
//   serve-load read URL REQUESTS CLIENTS
//     CLIENTS connections read /compare of 10 machines picked at random among
//     the uploaded ones; prints the p50 and p99 latency.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}



int upload(const std::string& url, const std::string& token_file, const std::string& dir, int sets, int clients) {
  std::string token = slurp(token_file);
  while (!token.empty() && isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
  const char* files[] = {"Whets.txt", "Hoplog.txt", "Strider.txt", "DUZIdid.txt"};
  std::string texts[4];
  for (int f = 0; f < 4; ++f) texts[f] = slurp(dir + "/" + files[f]);
  std::atomic<int> next{0}, failed{0}, added{0};
  auto t0 = Clock::now();
  std::vector<std::thread> ts;
  for (int c = 0; c < clients; ++c)
    ts.emplace_back([&] {
      httplib::Client cli(url);
      cli.set_read_timeout(60);
      httplib::Headers h{{"Authorization", "Bearer " + token}};
      for (int k; (k = next++) < sets;) {
        for (int f = 0; f < 4; ++f) {
          std::string body = texts[f];
          replace_all(body, "AMD EPYC", "Load machine " + std::to_string(k));
          replace_all(body, "Measured 2445 MHz", "Measured " + std::to_string(1000 + k) + " MHz");
          auto r = cli.Post((std::string("/api/upload?file=") + files[f]).c_str(), h, body, "text/plain");
          if (!r || r->status != 200) {
            ++failed;
            continue;
          }
          added += nlohmann::json::parse(r->body).value("blocks_added", 0);
        }
      }
    });
  for (auto& t : ts) t.join();
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  printf("%d sets (%d files, %d blocks added, %d failed) in %.2f s: %.0f sets/s\n", sets, 4 * sets, added.load(),
         failed.load(), s, sets / s);
  return failed ? 1 : 0;
}

int read(const std::string& url, int requests, int clients) {
  httplib::Client cli(url);
  auto r = cli.Get("/api/machines");
  if (!r || r->status != 200) {
    fprintf(stderr, "serve-load: cannot list the machines\n");
    return 1;
  }
  std::vector<int64_t> ids;
  for (const auto& m : nlohmann::json::parse(r->body))
    if (m["brand"].get<std::string>().rfind("Load machine ", 0) == 0) ids.push_back(m["id"].get<int64_t>());
  if (ids.size() < 10) {
    fprintf(stderr, "serve-load: fewer than 10 machines stored\n");
    return 1;
  }
  std::atomic<int> next{0}, failed{0};
  std::vector<double> ms;
  std::mutex mu;
  std::vector<std::thread> ts;
  auto t0 = Clock::now();
  for (int c = 0; c < clients; ++c)
    ts.emplace_back([&, c] {
      httplib::Client cl(url);
      cl.set_read_timeout(60);
      std::mt19937_64 rng(c + 1);
      std::vector<double> mine;
      while (next++ < requests) {
        std::string path = "/compare?";
        for (int i = 0; i < 10; ++i) path += (i ? "&m=" : "m=") + std::to_string(ids[rng() % ids.size()]);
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
  if (ms.empty()) return 1;
  std::sort(ms.begin(), ms.end());
  auto pct = [&](double p) { return ms[std::min(ms.size() - 1, static_cast<size_t>(p * ms.size()))]; };
  printf("%zu reads of /compare (10 of %zu machines, %d failed) in %.2f s: p50 %.1f ms, p99 %.1f ms\n", ms.size(),
         ids.size(), failed.load(), s, pct(0.50), pct(0.99));
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 6 && a[0] == "upload") return upload(a[1], a[2], a[3], std::stoi(a[4]), std::stoi(a[5]));
  if (a.size() == 4 && a[0] == "read") return read(a[1], std::stoi(a[2]), std::stoi(a[3]));
  fprintf(stderr,
          "usage: serve-load upload URL TOKEN_FILE FIXTURE_DIR SETS CLIENTS\n"
          "       serve-load read URL REQUESTS CLIENTS\n");
  return 2;
}
