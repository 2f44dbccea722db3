// The HTTP/1.1 server's event loop: one thread owns every connection and
// reads each request as far as its limits allow; a worker (httpd_pool)
// only ever sees a whole request and gives back a whole answer, so no
// client can hold a worker by being slow.  The parsers are parse.cpp's.
// (Over 600 lines: the loop, its connection caps and its memory budget
// share the loop's state and are kept together.)
#include "benchlog/serve/httpd/httpd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <unordered_map>

#include "benchlog/serve/httpd/pool.h"

namespace benchlog::serve {

namespace {

using Clock = HttpClock;

HttpResponse status_only(int status) {
  HttpResponse r;
  r.status = status;
  return r;
}

struct Conn {
  int fd = -1;
  uint64_t id = 0;
  std::string peer;  // the address the connection comes from
  bool via_proxy = false;
  std::string addr_key, net_key;  // where the caps count it ("": not counted)
  enum Phase { kHead, kBody, kBusy, kSend, kDrain } phase = kHead;  // kBusy: with a worker
  std::string in;
  size_t scanned = 0;  // bytes of in searched for the head's end
  HttpRequest req;
  ChunkDecoder chunks;
  uint64_t body_left = 0;
  size_t reserved = 0;  // of the memory budget: the body being read, or the answer being sent
  Clock::time_point phase_at;  // when the body's reading or the answer's sending began
  std::string out;  // an answer's head, sent before body
  std::shared_ptr<const std::string> body;  // null: none (shared by connections sent the same answer)
  size_t out_at = 0;      // of out and body together
  bool close_after = false;
  bool started = false;  // a byte of the current request has come
  size_t path_slot = 0;  // of the request with a worker, in Loop::last_size
  Clock::time_point deadline, began;
  uint32_t interest = 0;
};

struct Loop {
  const HttpLimits& lim;
  const std::vector<std::pair<std::string, std::string>>& defaults;
  HttpEvents& events;
  int ep = -1, listen_fd = -1;
  bool listening = true, stopping = false;
  Clock::time_point relisten_at{};
  uint64_t next_id = 1;
  std::unordered_map<uint64_t, std::unique_ptr<Conn>> conns;
  std::map<std::string, size_t> per_address, per_network;
  size_t in_flight = 0;  // bytes of the memory budget held
  HttpPool pool;
  // The size of the last answer to each path, in a small table by hash: a
  // request whose path answered large holds that much of the budget while
  // it is built, and waits for no worker while the budget cannot hold it
  // (its answer would only be refused).
  size_t last_size[256] = {};
  // Large answers shared by identical requests (shared_answer_key): those
  // that come while one is built wait for it, and one built under a second
  // ago, with no write answered since, is sent again.  Each connection still
  // counts the whole answer against the budget (with its kernel buffer, a
  // reader that takes nothing holds about that much).
  struct Building {
    uint64_t leader, writes;  // the connection whose job builds it; pool.writes when it was given
    std::vector<uint64_t> waiting;
  };
  struct Built {
    uint64_t writes;
    Clock::time_point at;
    HttpResponse meta;  // without its body
    std::weak_ptr<const std::string> body;
  };
  std::unordered_map<std::string, Building> building;
  std::unordered_map<uint64_t, std::string> leading;  // a leader's key
  std::unordered_map<std::string, Built> built;

  Loop(const HttpLimits& l, const std::vector<std::pair<std::string, std::string>>& d, const HeadCheck& c,
       const Handler& h, HttpEvents& e)
      : lim(l), defaults(d), events(e), pool(d, c, h, e) {}

  void watch(Conn& c, uint32_t want) {
    if (c.interest == want) return;
    epoll_event ev{};
    ev.events = want;
    ev.data.u64 = c.id;
    epoll_ctl(ep, c.interest == 0 && want != 0 ? EPOLL_CTL_ADD : (want == 0 ? EPOLL_CTL_DEL : EPOLL_CTL_MOD), c.fd,
              &ev);
    c.interest = want;
  }

  void close_conn(uint64_t id) {
    auto it = conns.find(id);
    if (it == conns.end()) return;
    Conn& c = *it->second;
    if (c.interest) epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    in_flight -= c.reserved;
    count_out(c);
    conns.erase(it);
    --events.open_connections;
  }

  // Closes a client dropped for being slow with a reset, so the kernel
  // drops what it still holds of the answer too.
  void abort_conn(uint64_t id) {
    auto it = conns.find(id);
    if (it == conns.end()) return;
    linger now{1, 0};
    setsockopt(it->second->fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close_conn(id);
  }

  void count_in(Conn& c, const std::string& address) {
    c.addr_key = address;
    c.net_key = network_of(address);
    ++per_address[c.addr_key];
    if (!c.net_key.empty()) ++per_network[c.net_key];
  }

  void count_out(Conn& c) {
    if (c.addr_key.empty()) return;
    if (--per_address[c.addr_key] == 0) per_address.erase(c.addr_key);
    if (!c.net_key.empty() && --per_network[c.net_key] == 0) per_network.erase(c.net_key);
    c.addr_key.clear();
    c.net_key.clear();
  }

  // Why a connection from address may not be taken now (the caps), or
  // nullptr.
  std::atomic<int64_t>* over_cap(const std::string& address) {
    auto a = per_address.find(address);
    if (a != per_address.end() && a->second >= lim.per_address) return &events.refused_address;
    auto n = per_network.find(network_of(address));
    if (n != per_network.end() && n->second >= lim.per_network) return &events.refused_network;
    return nullptr;
  }

  // Every connection taken: a connection from a network holding fewer than
  // the busiest takes the place of that network's oldest connection waiting
  // for a request.  False when there is none to give way.
  bool make_room(const std::string& address) {
    const std::string net = network_of(address);
    auto mine = per_network.find(net);
    size_t have = mine == per_network.end() ? 0 : mine->second;
    const std::string* busiest = nullptr;
    size_t most = 0;
    for (const auto& [k, n] : per_network)
      if (n > most) most = n, busiest = &k;
    if (!busiest || have + 1 >= most) return false;
    Conn* oldest = nullptr;
    for (auto& [id, c] : conns)
      if (c->net_key == *busiest && c->phase == Conn::kHead && (!oldest || c->began < oldest->began))
        oldest = c.get();
    if (!oldest) return false;
    ++events.replaced;
    close_conn(oldest->id);
    return true;
  }

  // Bytes c's body or answer has moved so far.
  static uint64_t progress(const Conn& c) {
    if (c.phase == Conn::kSend) return c.out_at;
    if (c.req.chunked) return c.chunks.wire;
    return c.req.length > 0 ? static_cast<uint64_t>(c.req.length) - c.body_left : 0;
  }

  // Takes n bytes of the memory budget for c (allowance: more than the
  // budget, for small answers), first closing the slowest clients when it is
  // short; false when it stays short.
  bool reserve(Conn& c, size_t n, size_t allowance = 0) {
    size_t most = lim.memory + allowance;
    if (in_flight + n > most) {
      Clock::time_point now = Clock::now();
      std::vector<std::pair<double, uint64_t>> slow;
      for (auto& [id, o] : conns) {
        if (o.get() == &c || (o->phase != Conn::kSend && o->phase != Conn::kBody) || o->reserved == 0) continue;
        double age = std::chrono::duration<double>(now - o->phase_at).count();
        double rate = static_cast<double>(progress(*o)) / std::max(age, 1e-3);
        if (age >= 1 && rate < static_cast<double>(lim.shed_rate)) slow.emplace_back(rate, id);
      }
      std::sort(slow.begin(), slow.end());
      for (size_t k = 0; k < slow.size() && in_flight + n > most; ++k) {
        ++events.shed_slow;
        abort_conn(slow[k].second);
      }
      if (in_flight + n > most) return false;
    }
    in_flight += n;
    c.reserved += n;
    return true;
  }

  // Sends an answer the loop makes itself (a refused request); the body of
  // the request is not read, so the connection closes after it.
  void refuse(Conn& c, HttpResponse res) {
    res.close = true;
    if (res.body.empty()) {
      res.content_type = "application/json";
      res.body = "{\"error\": \"" + refusal_text(res.status, lim) + "\"}";
    }
    http_answered(events, c.req, res, c.began);
    start_send(c, serialize(res, defaults, false, c.req.method == "HEAD"), true);
  }

  static size_t body_size(const Conn& c) { return c.body ? c.body->size() : 0; }

  void start_send(Conn& c, std::string out, bool close, std::shared_ptr<const std::string> body = nullptr) {
    c.out = std::move(out);
    c.body = std::move(body);
    c.out_at = 0;
    c.close_after = close || stopping;
    c.phase = Conn::kSend;
    c.phase_at = Clock::now();
    size_t size = c.out.size() + body_size(c);
    c.deadline = c.phase_at + std::chrono::seconds(lim.send_seconds) +
                 std::chrono::milliseconds(size * 1000 / std::max<size_t>(lim.min_send_rate, 1));
    write_some(c);
  }

  void write_some(Conn& c) {
    const size_t body = body_size(c);
    while (c.out_at < c.out.size() + body) {
      iovec v[2];
      msghdr m{};
      m.msg_iov = v;
      // iovec takes no const: sendmsg only reads.
      char* from = body ? const_cast<char*>(c.body->data()) : nullptr;
      if (c.out_at < c.out.size()) {
        v[0] = {c.out.data() + c.out_at, c.out.size() - c.out_at};
        v[1] = {from, body};
        m.msg_iovlen = body == 0 ? 1 : 2;
      } else {
        size_t at = c.out_at - c.out.size();
        v[0] = {from + at, body - at};
        m.msg_iovlen = 1;
      }
      ssize_t n = sendmsg(c.fd, &m, MSG_NOSIGNAL);
      if (n > 0) {
        c.out_at += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        watch(c, EPOLLOUT);
        return;
      }
      if (n < 0 && errno == EINTR) continue;
      return close_conn(c.id);
    }
    std::string().swap(c.out);
    c.body.reset();
    in_flight -= c.reserved;
    c.reserved = 0;
    if (c.close_after) {
      // Unread request bytes would turn close into a reset that can destroy
      // the answer on its way: the sending side is shut, what the client
      // still sends is read and dropped for a moment.
      shutdown(c.fd, SHUT_WR);
      c.phase = Conn::kDrain;
      c.deadline = Clock::now() + std::chrono::seconds(2);
      watch(c, EPOLLIN);
      return;
    }
    next_request(c);
  }

  void next_request(Conn& c) {
    c.req = HttpRequest();
    c.req.peer = c.peer;
    c.chunks = ChunkDecoder();
    c.phase = Conn::kHead;
    c.scanned = 0;
    c.started = false;
    c.deadline = Clock::now() + std::chrono::seconds(c.in.empty() ? lim.idle_seconds : lim.head_seconds);
    c.began = Clock::now();
    watch(c, EPOLLIN);
    if (!c.in.empty()) process(c);
  }

  void dispatch(Conn& c, bool check_only) {
    c.path_slot = std::hash<std::string>{}(c.req.path) & 255;
    size_t expect = check_only ? 0 : last_size[c.path_slot];
    // Its answer's expected size is held from now until the answer is made:
    // a crowd asking at once is refused here once the budget is promised,
    // rather than built and then refused.
    if (expect > (64u << 10) && !reserve(c, expect))
      return busy_refusal(c, "the service is short of memory; try again later");
    std::string key = expect > (64u << 10) ? shared_answer_key(c.req) : "";
    if (!key.empty() && join(c, key)) return;
    c.phase = Conn::kBusy;
    watch(c, 0);
    pool.submit(HttpJob{c.id, std::move(c.req), c.began, check_only, !key.empty()});
  }

  // c asks for what key names: sent an answer just built, or made to wait
  // for the one being built (true), or made the one that builds it (false,
  // key kept; key cleared when it cannot share).
  bool join(Conn& c, std::string& key) {
    const uint64_t writes = pool.writes.load();
    const Clock::time_point now = Clock::now();
    if (auto b = built.find(key); b != built.end()) {
      std::shared_ptr<const std::string> body = b->second.body.lock();
      if (body && b->second.writes == writes && now - b->second.at < std::chrono::seconds(1)) {
        deliver(c, b->second.meta, std::move(body));
        return true;
      }
      built.erase(b);
    }
    if (auto w = building.find(key); w != building.end()) {
      if (w->second.writes != writes) {
        key.clear();  // built from what is no longer all there is
        return false;
      }
      w->second.waiting.push_back(c.id);
      c.phase = Conn::kBusy;
      watch(c, 0);
      return true;
    }
    building[key] = Building{c.id, writes, {}};
    leading[c.id] = key;
    return false;
  }

  // A shared answer sent to c, which waited for it (or came just after).
  void deliver(Conn& c, const HttpResponse& meta, std::shared_ptr<const std::string> body) {
    ++events.answers_shared;
    bool keep = http_keep_alive(c.req, meta);
    http_answered(events, c.req, meta, c.began);
    size_t length = body ? body->size() : 0;
    answer(c, serialize_head(meta, defaults, keep, length), !keep, std::move(body));
  }

  // The leader of key got its answer: those waiting get it too, or (an
  // answer made for one: an error, a cookie) a job of their own.
  void share_out(const std::string& key, HttpDone& d) {
    auto b = building.find(key);
    if (b == building.end() || b->second.leader != d.id) return;
    Building w = std::move(b->second);
    building.erase(b);
    bool any = d.meta.status == 200 && d.body;
    for (const auto& [name, value] : d.meta.headers) any = any && http_lower(name) != "set-cookie";
    if (any) {
      const Clock::time_point now = Clock::now();
      if (built.size() >= 64)
        std::erase_if(built, [&](const auto& e) { return e.second.body.expired() || now - e.second.at >= std::chrono::seconds(1); });
      if (built.size() < 64) built[key] = Built{w.writes, now, d.meta, d.body};
    }
    for (uint64_t id : w.waiting) {
      auto it = conns.find(id);
      if (it == conns.end() || it->second->phase != Conn::kBusy) continue;
      Conn& c = *it->second;
      if (any) deliver(c, d.meta, d.body);
      else pool.submit(HttpJob{c.id, std::move(c.req), c.began, false, false});
    }
  }

  // Runs after bytes arrive: moves the connection on as far as they allow.
  void process(Conn& c) {
    if (c.phase == Conn::kHead) {
      if (!c.in.empty() && !c.started) {
        c.started = true;
        c.began = Clock::now();
        c.deadline = c.began + std::chrono::seconds(lim.head_seconds);
      }
      // Blank lines before a request are allowed and skipped.
      size_t skip = c.in.find_first_not_of("\r\n");
      if (skip == std::string::npos) skip = c.in.size();
      if (skip) c.in.erase(0, skip), c.scanned = 0;
      // The head ends at an empty line: "\n\r\n" (the end of "\r\n\r\n", or
      // after a bare LF) or "\n\n"; the head's last CR is dropped by the parser.
      size_t from = c.scanned > 2 ? c.scanned - 2 : 0;
      size_t end = c.in.find("\n\r\n", from);
      size_t end_len = 3;
      size_t lf = c.in.find("\n\n", from);
      if (lf != std::string::npos && (end == std::string::npos || lf < end)) end = lf, end_len = 2;
      if (end == std::string::npos) {
        c.scanned = c.in.size();
        size_t nl = c.in.find('\n');
        if ((nl == std::string::npos ? c.in.size() : nl) > lim.max_request_line) return refuse(c, status_only(414));
        if (c.in.size() > lim.max_head) return refuse(c, status_only(431));
        size_t lines = 0;
        for (char ch : c.in) lines += ch == '\n';
        if (lines > lim.max_lines + 1) return refuse(c, status_only(431));
        return;
      }
      std::string head = c.in.substr(0, end);
      c.in.erase(0, end + end_len);
      c.req.peer = c.peer;
      int bad = parse_head(head, lim, c.req);
      if (bad) return refuse(c, status_only(bad));
      if (c.via_proxy && !client_of_proxy(c)) return;
      const std::string* expect = c.req.header("expect");
      if (expect && http_lower(*expect) != "100-continue") return refuse(c, status_only(417));
      if (!c.req.chunked && c.req.length <= 0) return dispatch(c, false);
      // Whether the body is read at all is decided first (a worker may
      // need the database for it).
      return dispatch(c, true);
    }
    if (c.phase == Conn::kBody) {
      if (c.req.chunked) {
        size_t used = c.chunks.feed(c.in.data(), c.in.size(), c.req.body);
        c.in.erase(0, used);
        if (c.chunks.wire > lim.max_body) return refuse(c, status_only(413));
        if (c.req.body.size() > c.reserved && !reserve(c, c.req.body.size() - c.reserved)) return busy_refusal(c);
        if (c.chunks.state == ChunkDecoder::kBad) return refuse(c, status_only(400));
        if (c.chunks.state == ChunkDecoder::kDone) return dispatch(c, false);
      } else {
        size_t take = static_cast<size_t>(std::min<uint64_t>(c.body_left, c.in.size()));
        c.req.body.append(c.in, 0, take);
        c.in.erase(0, take);
        c.body_left -= take;
        if (c.body_left == 0) return dispatch(c, false);
      }
    }
  }

  // The check passed: the body is read.
  void begin_body(Conn& c) {
    size_t need = c.req.chunked ? 0 : static_cast<size_t>(c.req.length);
    if (!c.req.chunked && need > lim.max_body) return refuse(c, status_only(413));
    if (!reserve(c, need)) return busy_refusal(c);
    c.body_left = need;
    c.req.body.reserve(need);
    c.phase = Conn::kBody;
    c.phase_at = Clock::now();
    c.deadline = c.phase_at + std::chrono::seconds(lim.body_seconds);
    watch(c, EPOLLIN);
    // HTTP/1.0 clients do not know the interim answer.
    if (c.req.minor == 1 && c.req.header("expect") && c.in.empty()) {
      static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      (void)!send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
    }
    if (!c.in.empty()) process(c);
  }

  // The client ended its side before the body's end: nothing was handed
  // on, and it is told so before the close.
  void body_cut(Conn& c) {
    HttpResponse res = status_only(400);
    res.content_type = "application/json";
    std::string why = c.req.chunked ? "the chunked body ended before its last chunk"
                                    : "the body ended after " + std::to_string(c.req.body.size()) + " of its " +
                                          std::to_string(c.req.length) + " bytes";
    res.body = "{\"error\": \"" + why + "; nothing was stored\"}";
    refuse(c, res);
  }

  void busy_refusal(Conn& c, const char* why = "too many uploads at once; try again later") {
    ++events.refused_memory;
    HttpResponse res = status_only(503);
    res.headers.emplace_back("Retry-After", "5");
    res.content_type = "application/json";
    res.body = std::string("{\"error\": \"") + why + "\"}";
    refuse(c, res);
  }

  // A trusted proxy's request: its client is X-Forwarded-For's, and the caps
  // count that client from now on.  False when the client is over its cap
  // (answered 503, the connection closing).
  bool client_of_proxy(Conn& c) {
    const std::string* f = c.req.header("x-forwarded-for");
    std::string client = f ? forwarded_client(*f, lim.trusted_proxies) : "";
    if (client.empty() || client == c.addr_key) {
      c.req.client = client;
      return true;
    }
    count_out(c);
    if (std::atomic<int64_t>* why = over_cap(client)) {
      ++*why;
      HttpResponse res = status_only(503);
      res.headers.emplace_back("Retry-After", "5");
      res.content_type = "application/json";
      res.body = "{\"error\": \"too many connections from your address; try later\"}";
      refuse(c, res);
      return false;
    }
    count_in(c, client);
    c.req.client = client;
    return true;
  }

  void on_readable(Conn& c) {
    char buf[65536];
    for (int rounds = 0; rounds < 4; ++rounds) {
      ssize_t n = recv(c.fd, buf, sizeof buf, 0);
      if (n == 0) {  // the client closed (its side: it may still read)
        if (c.phase == Conn::kBody) return body_cut(c);
        return close_conn(c.id);
      }
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        if (errno == EINTR) continue;
        return close_conn(c.id);
      }
      if (c.phase == Conn::kDrain) continue;
      c.in.append(buf, static_cast<size_t>(n));
      uint64_t id = c.id;
      process(c);
      if (!conns.count(id) || c.phase == Conn::kBusy || c.phase == Conn::kSend || c.phase == Conn::kDrain) return;
    }
  }

  void accept_all() {
    for (;;) {
      sockaddr_storage a{};
      socklen_t len = sizeof a;
      int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors: stop taking connections for a moment
          // rather than spin on the one waiting.
          epoll_ctl(ep, EPOLL_CTL_DEL, listen_fd, nullptr);
          listening = false;
          relisten_at = Clock::now() + std::chrono::milliseconds(100);
        }
        return;
      }
      char host[INET6_ADDRSTRLEN] = "?";
      if (a.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&a)->sin_addr, host, sizeof host);
      else if (a.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr, host, sizeof host);
      bool proxy = std::find(lim.trusted_proxies.begin(), lim.trusted_proxies.end(), host) != lim.trusted_proxies.end();
      std::atomic<int64_t>* refused = proxy ? nullptr : over_cap(host);
      if (!refused && conns.size() >= lim.max_connections && (proxy || !make_room(host))) refused = &events.refused_full;
      if (refused) {
        ++*refused;
        static const char kFull[] =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: 43\r\n"
            "Retry-After: 5\r\nConnection: close\r\n\r\n{\"error\": \"too many connections; try later\"}";
        (void)!send(fd, kFull, sizeof kFull - 1, MSG_NOSIGNAL);
        ::close(fd);
        continue;
      }
      int yes = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      if (lim.send_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &lim.send_buffer, sizeof lim.send_buffer);
      auto c = std::make_unique<Conn>();
      c->fd = fd;
      c->id = next_id++;
      c->peer = host;
      c->req.peer = host;
      c->began = Clock::now();
      c->deadline = c->began + std::chrono::seconds(lim.head_seconds);
      c->via_proxy = proxy;
      if (!proxy) count_in(*c, host);
      ++events.open_connections;
      Conn& ref = *c;
      conns.emplace(c->id, std::move(c));
      watch(ref, EPOLLIN);
    }
  }

  void take_done() {
    for (HttpDone& d : pool.take()) {
      auto it = conns.find(d.id);
      if (d.proceed) {
        if (it == conns.end()) continue;
        Conn& c = *it->second;
        c.req = std::move(d.req);
        if (stopping) close_conn(d.id);
        else begin_body(c);
        continue;
      }
      // Those waiting for the same answer get it even when its own
      // connection has gone.
      if (it != conns.end()) answer(*it->second, std::move(d.out), d.close, d.body);
      if (auto l = leading.find(d.id); l != leading.end()) {
        std::string key = std::move(l->second);
        leading.erase(l);
        share_out(key, d);
      }
    }
  }

  // c's answer is made: it holds its memory until it is taken; answers up
  // to 64 KB may pass the budget by an eighth.
  void answer(Conn& c, std::string out, bool close, std::shared_ptr<const std::string> body) {
    in_flight -= c.reserved;
    c.reserved = 0;
    size_t size = out.size() + (body ? body->size() : 0);
    last_size[c.path_slot] = size;
    if (!reserve(c, size, size <= (64u << 10) ? lim.memory / 8 : 0)) {
      ++events.refused_memory;
      HttpResponse res = status_only(503);
      res.close = true;
      res.headers.emplace_back("Retry-After", "5");
      res.content_type = "application/json";
      res.body = "{\"error\": \"the service is short of memory; try again later\"}";
      start_send(c, serialize(res, defaults, false, false), true);
      return;
    }
    start_send(c, std::move(out), close, std::move(body));
  }

  void expire(Clock::time_point now) {
    std::vector<uint64_t> late;
    for (auto& [id, c] : conns)
      if (c->phase != Conn::kBusy && now >= c->deadline) late.push_back(id);
    for (uint64_t id : late) {
      Conn& c = *conns[id];
      if (c.phase == Conn::kSend) {
        ++events.closed_slow;
        abort_conn(id);
        continue;
      }
      if ((c.phase == Conn::kHead && !c.in.empty()) || c.phase == Conn::kBody) {
        // A request not read in time: 408, sent if the socket takes it now.
        HttpResponse res = status_only(408);
        res.close = true;
        res.content_type = "application/json";
        res.body = "{\"error\": \"the request was not sent in time\"}";
        http_answered(events, c.req, res, c.began);
        std::string out = serialize(res, defaults, false, false);
        (void)!send(c.fd, out.data(), out.size(), MSG_NOSIGNAL);
      }
      close_conn(id);
    }
  }
};

}  // namespace

void http_serve(int listen_fd, int stop_fd, const HttpLimits& limits,
                const std::vector<std::pair<std::string, std::string>>& default_headers, const HeadCheck& check,
                const Handler& handler, HttpEvents& events, int grace_ms) {
  // Every connection is a descriptor: take all the system allows.
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  Loop L(limits, default_headers, check, handler, events);
  L.listen_fd = listen_fd;
  L.ep = epoll_create1(EPOLL_CLOEXEC);
  L.pool.start(limits.workers);
  fcntl(listen_fd, F_SETFL, fcntl(listen_fd, F_GETFL) | O_NONBLOCK);
  const uint64_t kListen = 0, kWake = ~0ull, kStop = ~0ull - 1;
  auto add = [&](int fd, uint64_t tag) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = tag;
    epoll_ctl(L.ep, EPOLL_CTL_ADD, fd, &ev);
  };
  add(listen_fd, kListen);
  add(L.pool.wake, kWake);
  add(stop_fd, kStop);

  Clock::time_point stop_by{}, next_scan = Clock::now();
  epoll_event evs[256];
  for (;;) {
    int n = epoll_wait(L.ep, evs, 256, 200);
    Clock::time_point now = Clock::now();
    for (int i = 0; i < n; ++i) {
      uint64_t tag = evs[i].data.u64;
      if (tag == kListen) {
        if (!L.stopping) L.accept_all();
      } else if (tag == kWake) {
        L.take_done();
      } else if (tag == kStop) {
        if (!L.stopping) {
          // Stop: no new connections, none kept waiting for a request.
          L.stopping = true;
          stop_by = now + std::chrono::milliseconds(grace_ms);
          epoll_ctl(L.ep, EPOLL_CTL_DEL, stop_fd, nullptr);
          if (L.listening) epoll_ctl(L.ep, EPOLL_CTL_DEL, listen_fd, nullptr);
          L.listening = false;
          std::vector<uint64_t> idle;
          for (auto& [id, c] : L.conns)
            if (c->phase == Conn::kHead || c->phase == Conn::kBody || c->phase == Conn::kDrain) idle.push_back(id);
          for (uint64_t id : idle) L.close_conn(id);
        }
      } else {
        auto it = L.conns.find(tag);
        if (it == L.conns.end()) continue;
        Conn& c = *it->second;
        if (c.phase == Conn::kSend && (evs[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) L.write_some(c);
        else if (evs[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP)) L.on_readable(c);
      }
    }
    if (!L.listening && !L.stopping && now >= L.relisten_at) {
      add(listen_fd, kListen);
      L.listening = true;
    }
    if (now >= next_scan) {
      L.expire(now);
      next_scan = now + std::chrono::milliseconds(200);
    }
    events.memory_held = static_cast<int64_t>(L.in_flight);
    if (L.stopping) {
      // Answers being sent get their time; new requests on them are not read.
      std::vector<uint64_t> idle;
      for (auto& [id, c] : L.conns)
        if (c->phase == Conn::kHead || c->phase == Conn::kDrain) idle.push_back(id);
      for (uint64_t id : idle) L.close_conn(id);
      if (L.conns.empty() || now >= stop_by) break;
    }
  }
  std::vector<uint64_t> all;
  for (auto& [id, c] : L.conns) all.push_back(id);
  for (uint64_t id : all) L.close_conn(id);
  // A handler still running after the grace time (a database that does not
  // answer) is not waited for: its transaction is rolled back when the
  // process ends, so an upload in flight is whole or absent.
  if (!L.pool.stop(300)) {
    std::cerr << "benchlog serve: stopped with " << L.pool.busy << " requests unfinished\n";
    _exit(0);
  }
  ::close(L.ep);
}

}  // namespace benchlog::serve
