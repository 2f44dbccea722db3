// The Prometheus text exposition of the service's counters.
#include "benchlog/serve/app/metrics.h"

#include <cstdio>

namespace benchlog::serve {

// Finished requests are tallied under a bounded set of route labels and rendered as Prometheus
// text. count_request turns the path into a label with route_of before it takes the mutex in
// Metrics, then updates the request map, one histogram bucket, the count and the sum together.
// metrics_text holds the same mutex while it writes, so one scrape shows those four in step with
// each other. The upload, block, figure and database error counters are atomics read one after
// another, so they may differ slightly in age.
std::string route_of(const std::string& path) {
  static const char* const kFixed[] = {"/",           "/compare",     "/api/machines", "/api/compare", "/api/upload",
                                       "/api/runs",   "/api/hosts",   "/metrics",      "/login",       "/logout",
                                       "/favicon.ico", "/changes",    "/api/changes"};
  for (const char* r : kFixed)
    if (path == r) return r;
  auto numbered = [&](const std::string& prefix, const std::string& suffix) {
    // The length test demands at least one character between prefix and suffix, and keeps the
    // subtraction in the next test from wrapping. "/api/machines/7/blocks" has 22 characters
    // against 14 + 7, so the id is "7"; "/machine/" alone fails here.
    if (path.rfind(prefix, 0) != 0 || path.size() <= prefix.size() + suffix.size()) return false;
    if (path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    std::string id = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    // The id is checked for digits but not converted, so a number of any length gives the same
    // label and cannot overflow.
    return id.find_first_not_of("0123456789") == std::string::npos;
  };
  if (numbered("/machine/", "")) return "/machine/{id}";
  if (numbered("/api/machines/", "/blocks")) return "/api/machines/{id}/blocks";
  if (numbered("/api/machines/", "/figures")) return "/api/machines/{id}/figures";
  if (numbered("/api/blocks/", "")) return "/api/blocks/{id}";
  // Matches are on the whole string, so "/machine/12/" or a path that still carries a query lands
  // here too.
  return "other";
}

void count_request(Metrics& m, const std::string& path, int status, double seconds) {
  std::string route = route_of(path);
  std::lock_guard<std::mutex> lock(m.mu);
  ++m.requests[{route, status}];
  // Bounds are inclusive and the first that fits takes the request: 0.003 s passes 0.001 and
  // 0.0025 and is counted under 0.005. A request slower than 10 s enters no bucket and shows only
  // in count and sum.
  for (int i = 0; i < Metrics::kBuckets; ++i)
    if (seconds <= Metrics::kBounds[i]) {
      ++m.bucket[i];
      break;
    }
  ++m.count;
  m.sum += seconds;
}

std::string metrics_text(Metrics& m, int64_t open_connections, const HttpEvents* http) {
  std::string o;
  char buf[64];
  auto num = [&](double v) {
    // Nine significant digits without trailing zeros keep the le labels short, 0.0025 and 10 as
    // written in kBounds, and fit well within buf.
    snprintf(buf, sizeof buf, "%.9g", v);
    return std::string(buf);
  };
  auto counter = [&](const char* name, const char* help, int64_t v) {
    o += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " counter\n" + name + " " +
         std::to_string(v) + "\n";
  };
  std::lock_guard<std::mutex> lock(m.mu);
  o += "# HELP benchlog_http_requests_total HTTP requests answered, by route and status.\n"
       "# TYPE benchlog_http_requests_total counter\n";
  for (const auto& [k, v] : m.requests)
    o += "benchlog_http_requests_total{route=\"" + k.first + "\",status=\"" + std::to_string(k.second) + "\"} " +
         std::to_string(v) + "\n";
  o += "# HELP benchlog_http_request_duration_seconds Time from a request's first byte to its answer.\n"
       "# TYPE benchlog_http_request_duration_seconds histogram\n";
  // Prometheus buckets include the ones below them, so with 3 requests in the first and 2 in the
  // second the lines read 3 and 5.
  int64_t cumulative = 0;
  for (int i = 0; i < Metrics::kBuckets; ++i) {
    cumulative += m.bucket[i];
    o += "benchlog_http_request_duration_seconds_bucket{le=\"" + num(Metrics::kBounds[i]) + "\"} " +
         std::to_string(cumulative) + "\n";
  }
  // Taken from count and not from the running total, so requests above the last bound are included
  // and the value equals the _count line.
  o += "benchlog_http_request_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(m.count) + "\n";
  o += "benchlog_http_request_duration_seconds_sum " + num(m.sum) + "\n";
  o += "benchlog_http_request_duration_seconds_count " + std::to_string(m.count) + "\n";
  counter("benchlog_uploads_total", "Upload requests that stored a results file.", m.uploads);
  counter("benchlog_upload_files_total", "Results files stored by uploads.", m.upload_files);
  counter("benchlog_blocks_stored_total", "Results blocks stored (new ones only).", m.blocks);
  counter("benchlog_figures_stored_total", "Figures stored with the new blocks.", m.figures);
  counter("benchlog_database_errors_total", "Requests that failed on the database.", m.db_errors);
  o += "# HELP benchlog_open_connections Client connections open now.\n"
       "# TYPE benchlog_open_connections gauge\nbenchlog_open_connections " +
       std::to_string(open_connections) + "\n";
  // Without the server's events their series are left out altogether, not shown as zero.
  if (!http) return o;
  o += "# HELP benchlog_connections_refused_total Connections refused: the service full, or the address's or "
       "network's (/24, /64) share taken.\n# TYPE benchlog_connections_refused_total counter\n";
  for (const auto& [why, v] : {std::pair<const char*, int64_t>{"full", http->refused_full},
                               {"address", http->refused_address},
                               {"network", http->refused_network}})
    o += std::string("benchlog_connections_refused_total{reason=\"") + why + "\"} " + std::to_string(v) + "\n";
  counter("benchlog_connections_replaced_total",
          "Connections waiting for a request closed to take one from a less busy network.", http->replaced);
  counter("benchlog_slow_clients_closed_total",
          "Clients closed for reading an answer slower than the least rate, or as the slowest when memory ran short.",
          http->closed_slow + http->shed_slow);
  counter("benchlog_memory_refusals_total", "Requests answered 503 for want of memory.", http->refused_memory);
  counter("benchlog_answers_shared_total", "Requests sent the answer built for an identical request.",
          http->answers_shared);
  o += "# HELP benchlog_memory_held_bytes Bytes of request bodies and answers held now.\n"
       "# TYPE benchlog_memory_held_bytes gauge\nbenchlog_memory_held_bytes " +
       std::to_string(http->memory_held) + "\n";
  return o;
}

}  // namespace benchlog::serve
