// The HTTP server's worker pool, shared by its files (not for callers):
// the loop hands it whole requests and takes back whole answers, woken
// through an eventfd.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "benchlog/serve/httpd/httpd.h"

namespace benchlog::serve {

using HttpClock = std::chrono::steady_clock;

// s with its ASCII letters in lower case.
std::string http_lower(std::string s);

// A request for a worker: the whole request, or only its head to decide
// whether the body is read.
struct HttpJob {
  uint64_t id;  // the connection's
  HttpRequest req;
  HttpClock::time_point began;
  bool check_only;
  bool shared = false;  // others wait for the same answer: it comes back with its head's fields (meta)
};

// Whether job is a read with no body (GET, HEAD, OPTIONS; not a head
// check): it goes before its network's other jobs, in a worker they leave.
bool http_quick(const HttpJob& job);

// A network's jobs waiting.  A read never waits for the rest to end; when
// both may start they take turns, so a crowd of reads does not stop the
// network's uploads either.
struct HttpQueue {
  std::deque<HttpJob> quick, rest;
  bool rest_next = false;
  bool empty() const { return quick.empty() && rest.empty(); }
};
// A network's jobs running: all of them, and those not quick.
struct HttpRunning {
  int all = 0, rest = 0;
};
// What a worker gives back: the answer as sent (its head and body), or (a
// check passed) the request, whose body the loop then reads.
struct HttpDone {
  uint64_t id;
  std::string out;  // the status line and headers
  bool close;
  bool proceed = false;
  HttpRequest req;
  std::shared_ptr<const std::string> body;  // sent after out (null: none)
  HttpResponse meta;  // of a shared job: the answer without its body, for the others' heads
};

struct HttpPool {
  const std::vector<std::pair<std::string, std::string>>& defaults;
  const HeadCheck& check;
  const Handler& handler;
  HttpEvents& events;
  int wake = -1;  // an eventfd, readable when answers are done

  std::mutex mu;
  std::condition_variable cv;
  // Jobs waiting, a queue per client network (/24, /64), taken in turn: a
  // crowd from one network waits behind itself, not before everyone.
  // Within a network, reads without a body go first.
  std::map<std::string, HttpQueue> jobs;
  std::deque<std::string> turns;  // the networks with jobs, next first
  size_t waiting = 0;
  // Jobs running per network: one network takes at most per_network
  // workers, so two stay free for everyone else; its jobs other than quick
  // reads take at most per_rest, so one of its own is left for a read
  // (uploads hold theirs through a commit).
  std::map<std::string, HttpRunning> running;
  int per_network = 1, per_rest = 1;
  std::vector<HttpDone> done;
  bool quit = false;
  std::atomic<int> busy{0};  // jobs given and not yet done
  // Requests answered that may have changed what the service holds (any
  // method but GET, HEAD and OPTIONS), counted before their answer is
  // given back: an answer built before the count moved may be stale.
  std::atomic<uint64_t> writes{0};
  std::vector<std::thread> threads;

  HttpPool(const std::vector<std::pair<std::string, std::string>>& d, const HeadCheck& c, const Handler& h,
           HttpEvents& e)
      : defaults(d), check(c), handler(h), events(e) {}

  void start(int workers);
  void submit(HttpJob job);
  // The answers done since the last call (empties the eventfd).
  std::vector<HttpDone> take();
  // Drops the jobs not started and ends the workers.  False when a handler
  // is still running after wait_ms: its thread is left running.
  bool stop(int wait_ms);

  void run();  // one worker
  void finish(HttpDone d);
  void done_with(const std::string& net, bool quick);  // a job of net's ended
  // The next job that may start (false: none), its network and kind.
  bool next_job(HttpJob& job, std::string& net, bool& quick);
};

// Whether the connection stays open after res answers req.
bool http_keep_alive(const HttpRequest& req, const HttpResponse& res);

// Reports an answer to the events' callback.
void http_answered(HttpEvents& events, const HttpRequest& req, const HttpResponse& res,
                   HttpClock::time_point began);

}  // namespace benchlog::serve
