// The HTTP/1.1 server under benchlog serve, made to face a network: one
// thread reads and writes every connection without blocking, a pool of
// workers runs the handlers.  Every request is bounded before it is read:
// its head in length, lines and time, its body in size and time and by
// what the head decides (a refused request is answered before its body is
// read); answers go out in one write with TCP_NODELAY on, and a slow or
// idle client holds nothing but its socket and buffers.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace benchlog::serve {

struct HttpRequest {
  std::string method, target, path, query;  // path percent-decoded
  int minor = 1;                            // HTTP/1.minor
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::vector<std::pair<std::string, std::string>> params;   // of the query, decoded
  std::string body;
  std::string peer;    // the address the connection comes from
  std::string client;  // through a trusted proxy, the client its X-Forwarded-For names; else empty
  bool chunked = false;
  int64_t length = -1;  // Content-Length, -1 when none

  const std::string* header(const std::string& lower_name) const;
  std::string param(const std::string& name) const;  // the first, or ""
  std::vector<std::string> param_values(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type, body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool close = false;  // close the connection after this answer
};

struct HttpLimits {
  size_t max_request_line = 8192;  // longer: 414
  size_t max_head = 16384;         // longer, or more lines than max_lines: 431
  size_t max_lines = 100;
  size_t max_body = 16u << 20;  // larger, however sent (every byte of a chunked body): 413
  // Bodies being read and answers being sent, all connections together.
  // A request that would pass it first closes the slowest clients (those
  // moving under shed_rate); failing that it gets 503 with Retry-After.
  size_t memory = 256u << 20;
  size_t shed_rate = 256u << 10;  // bytes a second
  int head_seconds = 10;          // from the request's first byte
  int body_seconds = 120;
  int idle_seconds = 15;  // a kept-alive connection between requests
  // An answer must be taken within send_seconds plus its size at
  // min_send_rate; a client reading slower is closed.
  int send_seconds = 10;
  size_t min_send_rate = 32u << 10;  // bytes a second
  // The kernel's send buffer of a connection (it doubles it): what a client
  // reading nothing holds in the kernel, beyond the answer the budget counts.
  int send_buffer = 128 << 10;
  size_t max_connections = 8192;
  // Connections from one address, and from one /24 (IPv4) or /64 (IPv6).
  // With every connection taken, one from a network holding fewer than the
  // busiest replaces that network's oldest waiting for a request.
  size_t per_address = 512;
  size_t per_network = 1024;
  // Addresses whose connections are a proxy's: their client is the last
  // address of X-Forwarded-For, and the caps count that client.
  std::vector<std::string> trusted_proxies;
  int workers = 16;
};

// Decides from the head alone: true to read the body and run the handler,
// false with the answer filled in (sent without reading the body).
using HeadCheck = std::function<bool(const HttpRequest&, HttpResponse&)>;
using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

// What the server reports as it runs (the metrics).
struct HttpEvents {
  std::function<void(const HttpRequest&, const HttpResponse&, double seconds)> answered;
  std::atomic<int64_t> open_connections{0};
  // Connections refused when accepted (or, behind a trusted proxy, at their
  // head): the service full, the address's or the network's share taken;
  // and connections the service closed for others.
  std::atomic<int64_t> refused_full{0}, refused_address{0}, refused_network{0};
  std::atomic<int64_t> replaced{0};      // closed, waiting for a request, to take one from another network
  std::atomic<int64_t> shed_slow{0};     // closed as the slowest when memory ran short
  std::atomic<int64_t> closed_slow{0};   // closed for reading an answer slower than min_send_rate
  std::atomic<int64_t> refused_memory{0};  // answered 503 for want of memory
  std::atomic<int64_t> answers_shared{0};  // sent the answer built for an identical request
  std::atomic<int64_t> memory_held{0};   // bytes of bodies and answers held now
};

// The key the caps count an address under: its /24 or /64 ("" for an
// address that is neither IPv4 nor IPv6 text).  An IPv4-mapped IPv6
// address counts as IPv4.
std::string network_of(const std::string& address);
// The client of a request that came through a trusted proxy: the last
// address of X-Forwarded-For that is not itself a trusted proxy; "" when
// the header names none.
std::string forwarded_client(const std::string& forwarded, const std::vector<std::string>& trusted);

// Serves listen_fd (bound and listening) until stop_fd becomes readable;
// then stops taking connections, closes those not being answered, sends
// answers already made and returns within grace_ms.  Default headers are
// added to every answer.
void http_serve(int listen_fd, int stop_fd, const HttpLimits& limits,
                const std::vector<std::pair<std::string, std::string>>& default_headers, const HeadCheck& check,
                const Handler& handler, HttpEvents& events, int grace_ms = 1500);

// --- the pure parts, called by the tests --------------------------------

// The head (request line and headers, without the blank line) into req.
// 0 when sound, else the status to answer: 400, 414, 431, 501 or 505.
int parse_head(const std::string& head, const HttpLimits& limits, HttpRequest& req);
// %XX and (in queries) '+' decoded; false on a bad escape.
bool percent_decode(const std::string& in, bool plus_is_space, std::string& out);

// A chunked body decoded as it arrives.
struct ChunkDecoder {
  enum State { kSize, kSizeLine, kData, kDataEnd, kTrailer, kDone, kBad } state = kSize;
  uint64_t left = 0;
  std::string line;  // the size or trailer line being read
  int trailers = 0;  // of the whole body, however many reads brought them
  uint64_t wire = 0;  // bytes taken: sizes, extensions, data and trailers
  // Takes bytes from in[at..]; appends data to body; returns the bytes used.
  // Stops at the end of the body (kDone) or on a fault (kBad).
  size_t feed(const char* in, size_t n, std::string& body);
  size_t step(const char* in, size_t n, std::string& body);
};

// The key under which identical GET requests share one built answer: their
// target and the headers an answer may depend on; "" for a request that
// shares nothing (not GET, a body, credentials, a cookie or a conditional
// header).
std::string shared_answer_key(const HttpRequest& req);

// Why the server refused a request by itself, for the answer's body.
std::string refusal_text(int status, const HttpLimits& limits);
// The status line's reason phrase.
const char* reason_phrase(int status);
// The answer as sent: status line, headers, body, in one buffer.
std::string serialize(const HttpResponse& res, const std::vector<std::pair<std::string, std::string>>& defaults,
                      bool keep_alive, bool head_only);
// Its status line and headers, up to the blank line: the body follows them
// (sent from its own buffer in the same write).
std::string serialize_head(const HttpResponse& res,
                           const std::vector<std::pair<std::string, std::string>>& defaults, bool keep_alive);
// The same for a body of length bytes held apart from res (res.body unused).
std::string serialize_head(const HttpResponse& res,
                           const std::vector<std::pair<std::string, std::string>>& defaults, bool keep_alive,
                           size_t length);

// A socket bound to host:port and listening (port 0: a free one, then
// set); -1 with the reason in why.
int listen_on(const std::string& host, int& port, std::string& why);
// "ADDR:PORT" or "[V6]:PORT"; false when unreadable.
bool split_listen(const std::string& listen, std::string& host, int& port);

}  // namespace benchlog::serve
