// The pages' script as a cacheable, compressed file (see assets.h).
#include "benchlog/serve/app/assets.h"

#include <zlib.h>

#include "benchlog/chart.h"
#include "benchlog/digest.h"
#include "benchlog/html.h"

namespace benchlog::serve {

namespace {

// Joins the chart library and the page script into one text, compresses it, and derives its ETag
// and address from its hash, all once on first use. Pages get the address from script_address, and
// serve_asset matches requests against the same string.
struct Script {
  std::string body, gzip, etag, address;
};

// The text gzip-compressed (RFC 1952), best compression; empty if zlib fails.
std::string gzipped(const std::string& text) {
  z_stream z{};
  // Window bits 15 plus 16 make zlib write a gzip header and trailer instead of its own.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  // Worst-case size, taken after the init, so one Z_FINISH call can finish the stream.
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : "";
}

const Script& script() {
  // Initialised once even if threads race here, then never changed, so callers may hold references
  // without a lock.
  static const Script s = [] {
    Script v;
    // The semicolon keeps the library's last statement from running into the script.
    v.body = std::string(kChartLibrary) + "\n;\n" + kHtmlScript;
    v.gzip = gzipped(v.body);
    std::string hash = sha256_hex(v.body).substr(0, 16);
    v.etag = "\"" + hash + "\"";
    v.address = "/assets/page-" + hash + ".js";
    return v;
  }();
  return s;
}

}  // namespace

const std::string& script_address() { return script().address; }

bool serve_asset(const HttpRequest& req, HttpResponse& res) {
  const Script& s = script();
  if (req.path != s.address) return false;
  // The address changes with the content, so it may be kept for a year.
  res.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
  res.headers.emplace_back("ETag", s.etag);
  // Added before the 304 return, so both answers carry the caching headers.
  res.headers.emplace_back("Vary", "Accept-Encoding");
  const std::string* match = req.header("if-none-match");
  if (match && (*match == s.etag || *match == "*")) {
    res.status = 304;
    return true;
  }
  res.content_type = "text/javascript; charset=utf-8";
  const std::string* accept = req.header("accept-encoding");
  // If compression failed, gzip is empty and the plain body is sent.
  if (accept && accept->find("gzip") != std::string::npos && !s.gzip.empty()) {
    res.headers.emplace_back("Content-Encoding", "gzip");
    res.body = s.gzip;
  } else {
    res.body = s.body;
  }
  return true;
}

}  // namespace benchlog::serve
