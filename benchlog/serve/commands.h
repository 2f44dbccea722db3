// benchlog serve, token and upload.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "benchlog/serve/alerts/watch.h"

namespace benchlog::serve {

struct ServeOptions {
  std::string db = "results.sqlite";
  std::string listen = "127.0.0.1:8080";
  bool read_token = false;  // reading needs a valid token too
  AlertOptions alerts;      // where new change events are sent
  bool changes = true;      // search the uploaded machines for change events
  int db_timeout_ms = kDbTimeoutMs;
  std::vector<std::string> trusted_proxies;  // whose X-Forwarded-* headers are believed  // PostgreSQL's connect and statement timeout
};

// Serves until SIGINT or SIGTERM; prints "benchlog: serving DB on URL" on
// out once listening (port 0 picks a free port and prints it).
int run_server(const ServeOptions& opt, std::ostream& out, std::ostream& err);

// The subcommands serve, token and upload (args[0] is the subcommand).
int serve_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The database name to print: a URL's password masked.
std::string display_db(const std::string& db);

}  // namespace benchlog::serve
