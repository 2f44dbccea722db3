// The HTTP/1.1 server's pure parts: the request head, percent decoding,
// chunked bodies, and the answer as sent.
#include <cstring>
#include <string>

#include "benchlog/serve/httpd/httpd.h"
#include "benchlog/serve/httpd/pool.h"

namespace benchlog::serve {

namespace {

// ASCII only and independent of the locale, so bytes of UTF-8 text pass through unchanged.
char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// strchr would also match the terminator: a NUL is no token character.
bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// A header value holds visible characters, spaces and tabs (and bytes of
// UTF-8 and other 8-bit text); no control byte, no DEL.
bool value_char(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would fail the 0x20 test; the
  // unsigned copy lets them through.
  unsigned char u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= 0x20 && u != 0x7f);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower_char(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string http_lower(std::string s) {
  for (char& c : s) c = lower_char(c);
  return s;
}

// Names are compared as they are, and parse_head stores them in lower case, so lower_name must be
// in lower case too. Of repeated headers the first is found. The pointer is into headers and holds
// only while that list is unchanged.
const std::string* HttpRequest::header(const std::string& lower_name) const {
  for (const auto& [k, v] : headers)
    if (k == lower_name) return &v;
  return nullptr;
}

// A missing parameter and one with an empty value both give "".
std::string HttpRequest::param(const std::string& name) const {
  for (const auto& [k, v] : params)
    if (k == name) return v;
  return "";
}

std::vector<std::string> HttpRequest::param_values(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : params)
    if (k == name) out.push_back(v);
  return out;
}

// Returns false at a '%' without two hex digits after it, leaving out with what was decoded so
// far. out is cleared before in is read, so they must be two different strings.
bool percent_decode(const std::string& in, bool plus_is_space, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Both digits must be inside the string: "a%2" has i = 1 and size 3, and 1 + 2 >= 3 refuses
      // it. "%41" passes and gives 4 * 16 + 1 = 65, an 'A'.
      if (i + 2 >= in.size()) return false;
      int h = hex_value(in[i + 1]), l = hex_value(in[i + 2]);
      if (h < 0 || l < 0) return false;
      out += static_cast<char>(h * 16 + l);
      i += 2;
    } else {
      out += plus_is_space && c == '+' ? ' ' : c;
    }
  }
  return true;
}

// Returns 0, or the status to refuse the request with. req is filled along the way, so after a
// refusal it is only partly set. It must come in fresh: the checks on length and chunked below
// take a negative length and a false chunked to mean that no such header was seen yet.
int parse_head(const std::string& head, const HttpLimits& limits, HttpRequest& req) {
  std::vector<std::string> lines;
  for (size_t at = 0; at <= head.size();) {
    size_t nl = head.find('\n', at);
    std::string line = head.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    // Lines may end in CRLF or a bare LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return 400;
  const std::string& first = lines[0];
  // Tested before the size of the whole head, so an overlong request line gets 414 even when it
  // also pushes the head over its limit.
  if (first.size() > limits.max_request_line) return 414;
  // The extra line is the request line, which max_lines does not count.
  if (head.size() > limits.max_head || lines.size() > limits.max_lines + 1) return 431;
  // The method ends at the first space and the version starts after the last. Equal positions mean
  // a part is missing. In "GET /a b HTTP/1.1" the target becomes "/a b", which the blank test
  // further down refuses.
  size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
  if (sp1 == std::string::npos || sp1 == sp2 || sp1 == 0) return 400;
  req.method = first.substr(0, sp1);
  for (char c : req.method)
    if (!token_char(c)) return 400;
  req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string version = first.substr(sp2 + 1);
  if (version.rfind("HTTP/", 0) != 0) return 400;
  // A well-formed but unknown version such as HTTP/2.0 gets 505; "HTTP/x" is no version at all and
  // gets 400.
  if (version == "HTTP/1.1") req.minor = 1;
  else if (version == "HTTP/1.0") req.minor = 0;
  else if (version.size() >= 6 && version[5] >= '0' && version[5] <= '9') return 505;
  else return 400;
  if (req.target.empty() || req.target.find_first_of(" \t") != std::string::npos) return 400;
  // Only this copy is cut down; req.target keeps the request's own spelling, which
  // shared_answer_key builds on.
  std::string target = req.target;
  // The absolute form names this server; only its path matters.
  if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
    size_t slash = target.find('/', target.find("//") + 2);
    target = slash == std::string::npos ? "/" : target.substr(slash);
  }
  if (target[0] != '/' && !(target == "*" && req.method == "OPTIONS")) return 400;
  size_t q = target.find('?');
  // The target is split at '?' before it is decoded, so a %3F in the path stays part of the path.
  if (!percent_decode(target.substr(0, q), false, req.path)) return 400;
  // A %00 decodes to a NUL, at which code using the path as a C string would stop and see a
  // shorter one.
  if (req.path.find('\0') != std::string::npos) return 400;
  req.query = q == std::string::npos ? "" : target.substr(q + 1);
  // Pairs are split at '&' and '=' first and decoded after, so %26 and %3D can stand inside a name
  // or value. "a=1&&b" gives a with "1" and b with "".
  for (size_t at = 0; at < req.query.size();) {
    size_t amp = req.query.find('&', at);
    std::string pair = req.query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    at = amp == std::string::npos ? req.query.size() : amp + 1;
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string k, v;
    if (!percent_decode(pair.substr(0, eq), true, k) ||
        !percent_decode(eq == std::string::npos ? "" : pair.substr(eq + 1), true, v))
      return 400;
    req.params.emplace_back(std::move(k), std::move(v));
  }
  bool has_te = false;
  int hosts = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l[0] == ' ' || l[0] == '\t') return 400;  // folded lines are refused
    size_t colon = l.find(':');
    // Trailing blank lines are gone by now, so an empty line here lies between headers; having no
    // colon, it is refused as well.
    if (colon == std::string::npos || colon == 0) return 400;
    std::string name = l.substr(0, colon);
    for (char c : name)
      if (!token_char(c)) return 400;
    std::string value = trim(l.substr(colon + 1));
    for (char c : value)
      if (!value_char(c)) return 400;
    name = http_lower(name);
    if (name == "content-length") {
      // Eighteen digits always fit in int64_t, so stoll cannot overflow.
      if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
        return 400;
      int64_t n = std::stoll(value);
      // A repeated Content-Length is accepted if it names the same number; two different ones
      // would leave the body's end in doubt.
      if (req.length >= 0 && req.length != n) return 400;
      req.length = n;
    } else if (name == "transfer-encoding") {
      // A second Transfer-Encoding header is refused like an unknown coding, even if both say
      // chunked.
      if (has_te || http_lower(value) != "chunked") return 501;
      has_te = true;
      req.chunked = true;
    } else if (name == "host") {
      ++hosts;
    }
    req.headers.emplace_back(std::move(name), std::move(value));
  }
  // Both framings at once can be read two ways: refused.
  if (req.chunked && req.length >= 0) return 400;
  // HTTP/1.0 has no transfer codings: its framing would be guessed.
  if (req.chunked && req.minor == 0) return 400;
  // One Host header; HTTP/1.0 may send none.
  if (hosts > 1 || (hosts == 0 && req.minor == 1)) return 400;
  return 0;
}

// wire adds up the bytes taken off the connection, chunk sizes and line ends included, so it grows
// faster than body. Bytes after the returned count were not read: once the state is kDone they
// belong to whatever follows this body.
size_t ChunkDecoder::feed(const char* in, size_t n, std::string& body) {
  size_t used = step(in, n, body);
  wire += used;
  return used;
}

size_t ChunkDecoder::step(const char* in, size_t n, std::string& body) {
  size_t i = 0;
  // Collects one line into the member line, so a line cut off by the end of the input goes on at
  // the next call. It returns false only for a line over 4096 bytes; done says whether the line's
  // end was reached.
  auto read_line = [&](bool& done) {
    while (i < n) {
      char c = in[i++];
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        done = true;
        return true;
      }
      line += c;
      if (line.size() > 4096) return false;
    }
    done = false;
    return true;
  };
  while (i < n && state != kDone && state != kBad) {
    bool done = false;
    switch (state) {
      case kSize:
      case kSizeLine: {
        if (!read_line(done)) return state = kBad, i;
        if (!done) return i;
        // Chunk extensions, from the ';' on, are dropped.
        std::string size = line.substr(0, line.find(';'));
        line.clear();
        size = trim(size);
        // Fifteen hex digits are 60 bits, so v cannot overflow. "1a" gives 1 * 16 + 10 = 26.
        if (size.empty() || size.size() > 15) return state = kBad, i;
        uint64_t v = 0;
        for (char c : size) {
          int h = hex_value(c);
          if (h < 0) return state = kBad, i;
          v = v * 16 + static_cast<uint64_t>(h);
        }
        left = v;
        // The chunk of size zero ends the data; trailer lines or the closing empty line come next.
        state = v == 0 ? kTrailer : kData;
        break;
      }
      case kData: {
        // The minimum is taken in 64 bits, so a chunk larger than size_t is not cut short before
        // the comparison; the result is at most n - i and fits.
        size_t take = static_cast<size_t>(std::min<uint64_t>(left, n - i));
        body.append(in + i, take);
        i += take;
        left -= take;
        if (left == 0) state = kDataEnd;
        break;
      }
      case kDataEnd:
        if (!read_line(done)) return state = kBad, i;
        if (!done) return i;
        // The data must be followed directly by a line end. Anything else means the stated size
        // was wrong, and the next size could not be found reliably.
        if (!line.empty()) return state = kBad, i;
        state = kSize;
        break;
      case kTrailer:
        if (!read_line(done)) return state = kBad, i;
        if (!done) return i;
        // Trailer lines are read and thrown away until an empty one. A hundred are accepted; the
        // next one makes the body bad, which bounds how long a sender can go on.
        if (line.empty()) state = kDone;
        else if (++trailers > 100) state = kBad;
        line.clear();
        break;
      default: break;
    }
  }
  return i;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    default: return "Unknown";
  }
}

std::string serialize_head(const HttpResponse& res,
                           const std::vector<std::pair<std::string, std::string>>& defaults, bool keep_alive) {
  return serialize_head(res, defaults, keep_alive, res.body.size());
}

std::string serialize_head(const HttpResponse& res,
                           const std::vector<std::pair<std::string, std::string>>& defaults, bool keep_alive,
                           size_t length) {
  // length is given apart from res.body, so a head can still be written for a response whose body
  // was moved out or dropped, as in the meta of a shared job.
  std::string out;
  out.reserve(256);
  out += "HTTP/1.1 " + std::to_string(res.status) + " " + reason_phrase(res.status) + "\r\n";
  if (!res.content_type.empty()) out += "Content-Type: " + res.content_type + "\r\n";
  out += "Content-Length: " + std::to_string(length) + "\r\n";
  // The defaults are added to, not replaced: a name that is also in res.headers goes out twice.
  for (const auto& [k, v] : defaults) out += k + ": " + v + "\r\n";
  for (const auto& [k, v] : res.headers) out += k + ": " + v + "\r\n";
  out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return out;
}

std::string serialize(const HttpResponse& res, const std::vector<std::pair<std::string, std::string>>& defaults,
                      bool keep_alive, bool head_only) {
  std::string out = serialize_head(res, defaults, keep_alive);
  // For HEAD only the body is left out; Content-Length still gives the size GET would have sent.
  if (!head_only) out += res.body;
  return out;
}

std::string shared_answer_key(const HttpRequest& req) {
  // Not HEAD: its answer comes back without the body that others would
  // be sent, so those waiting for it would only be built one by one after.
  if (req.method != "GET" || req.chunked || req.length > 0) return "";
  // With one of these the answer may depend on who asks or on what the client already holds, so it
  // gets the empty key, which stands for not shared.
  for (const char* h : {"authorization", "cookie", "if-none-match", "if-modified-since"})
    if (req.header(h)) return "";
  std::string key = req.target;
  // Headers are kept whole, with a byte no value holds between them.
  for (const char* h : {"host", "accept-encoding", "x-forwarded-proto", "x-forwarded-host"}) {
    const std::string* v = req.header(h);
    // The separator is added even for a missing header, so a value cannot slide into the place of
    // the next one. A missing header and an empty one give the same key.
    key += '\n';
    if (v) key += *v;
  }
  return key;
}

std::string refusal_text(int status, const HttpLimits& lim) {
  // Whole kilobytes, rounded down: 8192 gives "8 KB".
  auto kb = [](size_t n) { return std::to_string(n / 1024) + " KB"; };
  switch (status) {
    case 400: return "the request cannot be read as HTTP/1.1";
    case 408: return "the request was not sent in time";
    case 413: return "the body is larger than " + std::to_string(lim.max_body >> 20) + " MB";
    case 414: return "the request line is longer than " + kb(lim.max_request_line);
    case 417: return "only Expect: 100-continue is understood";
    case 431:
      return "the request's header is larger than " + kb(lim.max_head) + " or has more than " +
             std::to_string(lim.max_lines) + " lines";
    case 501: return "of the transfer codings only chunked is read";
    case 505: return "only HTTP/1.0 and HTTP/1.1 are spoken";
    default: return reason_phrase(status);
  }
}

}  // namespace benchlog::serve
