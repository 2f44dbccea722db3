// The service's counters, shown at /metrics in the Prometheus text format:
// requests by route and status, the request duration histogram, uploads,
// blocks and figures stored, database errors and open connections.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "benchlog/serve/httpd/httpd.h"

namespace benchlog::serve {

struct Metrics {
  std::mutex mu;
  std::map<std::pair<std::string, int>, int64_t> requests;  // (route, status)
  static constexpr int kBuckets = 12;
  static constexpr double kBounds[kBuckets] = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                               0.1,   0.25,   0.5,   1,    2.5,   10};
  int64_t bucket[kBuckets] = {};  // not cumulative; made so when shown
  int64_t count = 0;
  double sum = 0;
  // uploads counts requests, upload_files the results files they held.
  std::atomic<int64_t> uploads{0}, upload_files{0}, blocks{0}, figures{0}, db_errors{0};
};

// The route a path belongs to, as a label: one of a fixed few, so a client
// cannot make the label set grow.
std::string route_of(const std::string& path);
void count_request(Metrics& m, const std::string& path, int status, double seconds);
// With http, also the server's connection refusals and memory held.
std::string metrics_text(Metrics& m, int64_t open_connections, const HttpEvents* http = nullptr);

}  // namespace benchlog::serve
