// The service's checks of who sends a request and from where.
#include "benchlog/serve/app/auth.h"

#include <algorithm>

#include "benchlog/digest.h"
#include "benchlog/serve/httpd/forms.h"

namespace benchlog::serve {

const char kSessionCookie[] = "benchlog_session";

namespace {

// Tokens and session ids are 64 hexadecimal digits; longer is no guess
// worth hashing.
constexpr size_t kMaxSecret = 256;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
  return s;
}

int64_t bearer_with(Store& store, const HttpRequest& req, bool upload) {
  std::string t = bearer_token(req.header("authorization"));
  if (t.empty() || t.size() > kMaxSecret) return 0;
  TokenRights rights;
  int64_t id = find_token(store, sha256_hex(t), &rights);
  return id != 0 && (upload ? rights.upload : rights.read) ? id : 0;
}

}  // namespace

int64_t reader_of(Store& store, const HttpRequest& req) {
  if (req.header("authorization")) return bearer_with(store, req, false);
  std::string session = cookie_value(req.header("cookie"), kSessionCookie);
  if (session.empty() || session.size() > kMaxSecret) return 0;
  return find_session(store, sha256_hex(session));
}

int64_t uploader_of(Store& store, const HttpRequest& req) { return bearer_with(store, req, true); }

bool from_trusted_proxy(const HttpRequest& req, const std::vector<std::string>& trusted) {
  return std::find(trusted.begin(), trusted.end(), req.peer) != trusted.end();
}

bool reached_over_https(const HttpRequest& req, const std::vector<std::string>& trusted) {
  const std::string* proto = req.header("x-forwarded-proto");
  return proto && lower(*proto) == "https" && from_trusted_proxy(req, trusted);
}

bool post_from_own_pages(const HttpRequest& req, const std::vector<std::string>& trusted) {
  if (const std::string* site = req.header("sec-fetch-site")) {
    std::string s = lower(*site);
    return s == "same-origin" || s == "none";
  }
  const std::string* origin = req.header("origin");
  if (!origin) return true;
  // "scheme://host[:port]"; an opaque origin ("null") is nobody's page.
  std::string o = lower(*origin);
  size_t scheme = o.find("://");
  if (scheme == std::string::npos) return false;
  std::string authority = o.substr(scheme + 3);
  const std::string* host = req.header("host");
  if (host && lower(*host) == authority) return true;
  const std::string* forwarded = req.header("x-forwarded-host");
  return forwarded && from_trusted_proxy(req, trusted) && lower(*forwarded) == authority;
}

std::string session_cookie(const std::string& id, bool secure) {
  // Scripts cannot read it (the pages run none that would) and no other
  // site's request sends it; Secure when the browser reached the service
  // over HTTPS, so it never travels in plain text after.
  return std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
         (id.empty() ? "0" : std::to_string(kSessionSeconds)) + (secure ? "; Secure" : "");
}

}  // namespace benchlog::serve
