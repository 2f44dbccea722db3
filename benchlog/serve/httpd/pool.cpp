// The HTTP server's worker pool: handlers run here, never in the loop, and
// only ever on a whole request.
#include "benchlog/serve/httpd/pool.h"

#include "platform/priority.h"

#include <malloc.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace benchlog::serve {

void http_answered(HttpEvents& events, const HttpRequest& req, const HttpResponse& res,
                   HttpClock::time_point began) {
  if (events.answered) events.answered(req, res, std::chrono::duration<double>(HttpClock::now() - began).count());
}

// HTTP/1.1 stays open unless one side says close; HTTP/1.0 closes unless the client asks for
// keep-alive. close wins if the client's header names both.
bool http_keep_alive(const HttpRequest& req, const HttpResponse& res) {
  const std::string* conn = req.header("connection");
  std::string how = conn ? http_lower(*conn) : "";
  return !res.close && how.find("close") == std::string::npos &&
         (req.minor == 1 || how.find("keep-alive") != std::string::npos);
}

bool http_quick(const HttpJob& job) {
  const std::string& m = job.req.method;
  // length is negative without a Content-Length, so <= 0 takes in both no header and a length of
  // zero.
  return !job.check_only && job.req.body.empty() && !job.req.chunked && job.req.length <= 0 &&
         (m == "GET" || m == "HEAD" || m == "OPTIONS");
}

void HttpPool::start(int workers) {
  // Non-blocking, so take() returns at once even when no answer has been signalled.
  wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // With 8 workers a network gets at most 6, and at most 5 of them for jobs that are not quick.
  // The lower bound of 1 keeps small pools working: with 2 workers both limits are 1.
  per_network = std::max(1, workers - 2);
  per_rest = std::max(1, per_network - 1);
  for (int i = 0; i < workers; ++i)
    threads.emplace_back([this] {
      // The connection loop goes first: with every worker busy, a crowd's
      // handlers cannot starve the thread that takes everyone's requests.
      set_thread_nice(current_thread_id(), std::min(current_nice() + 2, 19));
      run();
    });
}

void HttpPool::submit(HttpJob job) {
  // Raised before the job can be seen by a worker, so finish cannot lower the count first and stop
  // cannot take the pool for idle.
  ++busy;
  {
    std::lock_guard<std::mutex> lock(mu);
    std::string net = network_of(job.req.client.empty() ? job.req.peer : job.req.client);
    HttpQueue& q = jobs[net];
    // Tested before the job is added: a network stands in turns once, however many jobs it has
    // waiting.
    if (q.empty()) turns.push_back(net);
    (http_quick(job) ? q.quick : q.rest).push_back(std::move(job));
    ++waiting;
  }
  cv.notify_one();
}

std::vector<HttpDone> HttpPool::take() {
  // The eventfd is emptied before the answers are taken. An answer finished in between signals
  // again and costs at most an empty call; the other way round its signal would be lost and the
  // answer left lying.
  uint64_t v;
  (void)!read(wake, &v, sizeof v);
  std::vector<HttpDone> ready;
  std::lock_guard<std::mutex> lock(mu);
  ready.swap(done);
  return ready;
}

bool HttpPool::stop(int wait_ms) {
  {
    std::lock_guard<std::mutex> lock(mu);
    quit = true;
    // Jobs that never started will not reach finish, so they are taken off here; what is left in
    // busy are the running ones.
    busy -= static_cast<int>(waiting);
    jobs.clear();
    turns.clear();
    waiting = 0;
  }
  cv.notify_all();
  auto until = HttpClock::now() + std::chrono::milliseconds(wait_ms);
  while (busy > 0 && HttpClock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The eventfd stays open here because the worker still running will write to it; the pool has to
  // outlive that worker.
  if (busy > 0) return false;
  // Joined before the eventfd is closed: finish lowers busy before it writes there, so busy at
  // zero does not mean the last write is over.
  for (std::thread& t : threads) t.join();
  threads.clear();
  ::close(wake);
  return true;
}

bool HttpPool::next_job(HttpJob& job, std::string& net, bool& quick) {
  // The next network in turn with a job its workers allow.
  for (size_t next = 0; next < turns.size(); ++next) {
    HttpQueue& q = jobs[turns[next]];
    HttpRunning& r = running[turns[next]];
    bool rest = !q.rest.empty() && r.rest < per_rest;
    if (r.all >= per_network || (q.quick.empty() && !rest)) continue;
    // With both kinds ready they alternate: a quick job runs and sets rest_next, then one of the
    // rest runs and clears it. While the rest are at their limit quick jobs go on, and a turn
    // already owed to the rest is kept.
    quick = !q.quick.empty() && !(rest && q.rest_next);
    q.rest_next = quick && (rest || q.rest_next);
    net = std::move(turns[next]);
    turns.erase(turns.begin() + static_cast<std::ptrdiff_t>(next));
    ++r.all;
    if (!quick) ++r.rest;
    std::deque<HttpJob>& from = quick ? q.quick : q.rest;
    job = std::move(from.front());
    from.pop_front();
    --waiting;
    // A network with more jobs goes to the back of the line, so the others come before its next
    // one.
    if (q.empty()) jobs.erase(net);
    else turns.push_back(net);
    return true;
  }
  return false;
}

void HttpPool::run() {
  for (;;) {
    HttpJob job;
    std::string net;
    bool quick = false;
    {
      std::unique_lock<std::mutex> lock(mu);
      // The condition itself takes the job, under the lock, so two workers cannot get the same
      // one. quit is tested first, so no new job starts during a stop.
      cv.wait(lock, [&] { return quit || next_job(job, net, quick); });
      if (quit) return;
    }
    HttpResponse res;
    try {
      if (job.check_only) {
        // When the check passes, the request itself goes back to the loop and there is no answer
        // yet. Otherwise res is the answer, and the connection closes because the request's body
        // was not read.
        if (check(job.req, res)) {
          finish(HttpDone{job.id, "", false, true, std::move(job.req), nullptr, {}});
          done_with(net, quick);
          continue;
        }
        res.close = true;
      } else {
        handler(job.req, res);
      }
    } catch (const std::exception& e) {
      std::cerr << "benchlog serve: " << e.what() << "\n";
      // Starts from an empty response, so nothing the handler had already put in is sent with the
      // error.
      res = HttpResponse();
      res.status = 500;
      res.content_type = "application/json";
      res.body = "{\"error\": \"internal error\"}";
    }
    bool keep = http_keep_alive(job.req, res);
    const std::string& m = job.req.method;
    if (m != "GET" && m != "HEAD" && m != "OPTIONS") ++writes;
    // The body is not copied behind the head: both go out in one write.
    std::string out = serialize_head(res, defaults, keep);
    // Called while res still has its body, so for HEAD too the callback sees the full answer.
    http_answered(events, job.req, res, job.began);
    if (job.req.method == "HEAD") res.body.clear();
    // After a large request or answer, what the handler freed goes back to
    // the system (its pieces are smaller than the mapping threshold).
    bool large = job.req.body.size() + res.body.size() >= (size_t(1) << 20);
    HttpDone d{job.id, std::move(out), !keep, false, {}, nullptr, {}};
    if (!res.body.empty()) d.body = std::make_shared<const std::string>(std::move(res.body));
    if (job.shared) {
      res.body.clear();
      d.meta = std::move(res);
    }
    finish(std::move(d));
    done_with(net, quick);
    if (large) {
      job.req = HttpRequest();
      malloc_trim(0);
    }
  }
}

void HttpPool::done_with(const std::string& net, bool quick) {
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = running.find(net);
    if (it != running.end()) {
      if (!quick) --it->second.rest;
      // Dropped at zero, so the map does not grow with the networks seen over time.
      if (--it->second.all <= 0) running.erase(it);
    }
  }
  // The freed place may allow a job that was held back by its network's limit, so the waiting
  // workers look again.
  cv.notify_all();
}

void HttpPool::finish(HttpDone d) {
  {
    std::lock_guard<std::mutex> lock(mu);
    done.push_back(std::move(d));
  }
  // The answer is in done before busy falls and the loop is woken, so whoever sees either finds it
  // there.
  --busy;
  uint64_t one = 1;
  (void)!write(wake, &one, sizeof one);
}

}  // namespace benchlog::serve
