// The probe of the hostile rows, shared by make bench's serve-crowd and the
// hostile test: while a row attacks from 127.0.0.0/24, a client from
// 127.0.1.1 (another /24) asks for /api/machines?limit=1 on a connection of
// its own every period, and keeps each answer's time; an answer that is not
// a 200 within the timeout is a failure.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline int port_of(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

// A connection to 127.0.0.1:port from the loopback address src (rcvbuf: its
// receive buffer, 0 for the default); -1 on failure.
inline int connect_from(int port, const std::string& src = "127.0.0.1", int rcvbuf = 0) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (rcvbuf) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, src.c_str(), &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return close(fd), -1;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return close(fd), -1;
  return fd;
}

struct ServeProbe {
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> run{true};
  std::mutex mu;
  std::vector<double> ms;  // each answer's time
  int failed = 0;
  std::thread t;

  ServeProbe(int port, int every_ms, int timeout_ms) {
    t = std::thread([this, port, every_ms, timeout_ms] {
      do {  // at least once, however short the row
        auto t0 = Clock::now();
        bool ok = ask(port, timeout_ms);
        double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        {
          std::lock_guard<std::mutex> lock(mu);
          if (ok) ms.push_back(took);
          else ++failed;
        }
        for (int slept = 0; run && slept < every_ms; slept += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } while (run);
    });
  }
  ~ServeProbe() { stop(); }

  // Ends the probe (the answers are final after it).
  void stop() {
    run = false;
    if (t.joinable()) t.join();
  }

  // The q quantile of the answers' times in ms (0 without any); call after stop.
  double quantile(double q) {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))];
  }

  // One request: true when a 200's status line came within timeout_ms.
  static bool ask(int port, int timeout_ms) {
    int fd = connect_from(port, "127.0.1.1");
    if (fd < 0) return false;
    static const char kAsk[] = "GET /api/machines?limit=1 HTTP/1.1\r\nHost: probe\r\nConnection: close\r\n\r\n";
    bool ok = send(fd, kAsk, sizeof kAsk - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kAsk - 1);
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string got;
    while (ok && got.size() < 12) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
      pollfd p{fd, POLLIN, 0};
      char buf[64];
      ssize_t n = left > 0 && poll(&p, 1, left) > 0 ? recv(fd, buf, sizeof buf, 0) : -1;
      if (n <= 0) ok = false;
      else got.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return ok && got.compare(0, 12, "HTTP/1.1 200") == 0;
  }
};
