// The listening socket, the address it is given as, and the addresses of
// clients as the connection caps count them.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "benchlog/serve/httpd/httpd.h"

namespace benchlog::serve {

// A socket bound to host:port and listening; -1 with the reason in why.
int listen_on(const std::string& host, int& port, std::string& why) {
  // Tries the addresses host resolves to in turn and keeps the first that can be bound and
  // listened on. port is both input and output: with 0 the system picks a free one, and the caller
  // reads the number back from it.
  addrinfo hints{}, *ai = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &ai);
  // getaddrinfo has its own error codes, so gai_strerror words them, not strerror. The comma sets
  // why and then returns -1.
  if (rc != 0) return why = gai_strerror(rc), -1;
  int fd = -1;
  for (addrinfo* a = ai; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int yes = 1;
    // This has to be set before bind: it lets a restarted server take the port while old
    // connections still linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // A long queue: a whole fleet may connect at once.
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1024) != 0) {
      // errno is turned into text before close, which may overwrite it. Setting fd back to -1 then
      // lets the loop go on to the next address.
      why = strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(ai);
  if (fd >= 0) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  }
  return fd;
}

bool split_listen(const std::string& listen, std::string& host, int& port) {
  // The last colon is the separator, so the colons inside a bracketed IPv6 host stay with the
  // host. "localhost:8080" gives localhost and 8080.
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = listen.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string p = listen.substr(colon + 1);
  // At most five digits keeps stoi from overflowing; 99999 gets through here and fails the range
  // test below. host is already set when this returns false.
  if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
  port = std::stoi(p);
  return port <= 65535;
}

std::string network_of(const std::string& address) {
  unsigned char b[16];
  char text[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET, address.c_str(), b) == 1) {
    b[3] = 0;
    inet_ntop(AF_INET, b, text, sizeof text);
    return std::string(text) + "/24";
  }
  if (inet_pton(AF_INET6, address.c_str(), b) != 1) return "";
  // An IPv4 client on an IPv6 socket shows up as an address with this prefix. It is counted in the
  // same /24 as its plain IPv4 form, not in a /64 that the whole IPv4 range would share.
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(b, kMapped, 12) == 0) {
    b[15] = 0;
    inet_ntop(AF_INET, b + 12, text, sizeof text);
    return std::string(text) + "/24";
  }
  std::memset(b + 8, 0, 8);
  inet_ntop(AF_INET6, b, text, sizeof text);
  return std::string(text) + "/64";
}

// Reads the list from the right, where the nearest proxy adds its entry, and returns the first
// address not in trusted. With "a, b, c" and c in trusted, the answer is b, and a is not looked
// at. An empty result means no client was found.
std::string forwarded_client(const std::string& forwarded, const std::vector<std::string>& trusted) {
  size_t end = forwarded.size();
  while (end > 0) {
    size_t comma = forwarded.rfind(',', end - 1);
    size_t from = comma == std::string::npos ? 0 : comma + 1;
    std::string a = forwarded.substr(from, end - from);
    size_t x = a.find_first_not_of(" \t"), y = a.find_last_not_of(" \t");
    a = x == std::string::npos ? "" : a.substr(x, y - x + 1);
    if (a.size() > 2 && a.front() == '[' && a.back() == ']') a = a.substr(1, a.size() - 2);
    if (network_of(a).empty()) return "";  // not an address: nothing it says is trusted
    bool proxy = false;
    for (const std::string& t : trusted) proxy = proxy || t == a;
    if (!proxy) return a;
    if (comma == std::string::npos) break;
    end = comma;
  }
  return "";
}

}  // namespace benchlog::serve
