// Who a request is and where it comes from: a bearer token (with the
// token's rights) or the login cookie's session (reading only); whether a
// browser's POST comes from the service's own pages; whether the service
// was reached over HTTPS (through a trusted proxy).  Pure but for the
// store's look-ups.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "benchlog/serve/httpd/httpd.h"
#include "benchlog/serve/store/store.h"

namespace benchlog::serve {

// The cookie that names a login session, and how long a session lasts.
extern const char kSessionCookie[];
constexpr int64_t kSessionSeconds = 30 * 24 * 3600;

// The token id a request reads with (its bearer token with the read right,
// else its session), or 0.
int64_t reader_of(Store& store, const HttpRequest& req);
// The token id a request uploads with: a bearer token with the upload
// right only, never the cookie.  0 when none.
int64_t uploader_of(Store& store, const HttpRequest& req);

// Whether the connection comes from one of the trusted proxies (their
// addresses as HttpRequest::peer shows them).  Only then are its
// X-Forwarded-* headers believed.
bool from_trusted_proxy(const HttpRequest& req, const std::vector<std::string>& trusted);
// Whether the client reached the service over HTTPS: the service itself
// speaks plain HTTP, so only a trusted proxy's X-Forwarded-Proto says so.
bool reached_over_https(const HttpRequest& req, const std::vector<std::string>& trusted);
// Whether a browser's POST comes from the service's own pages:
// Sec-Fetch-Site same-origin (or none: typed by the user), else an Origin
// naming the host asked for (Host, or a trusted proxy's
// X-Forwarded-Host).  A request with neither header is no browser's
// cross-site request (curl, scripts) and passes.
bool post_from_own_pages(const HttpRequest& req, const std::vector<std::string>& trusted);

// The Set-Cookie value naming a session (empty id: the one that ends it).
std::string session_cookie(const std::string& id, bool secure);

}  // namespace benchlog::serve
