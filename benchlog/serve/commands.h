// benchlog serve, token, upload and fleet-status.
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
  int db_timeout_ms = kDbTimeoutMs;  // PostgreSQL's connect and statement timeout
  std::vector<std::string> trusted_proxies;  // whose X-Forwarded-* headers are believed
  size_t memory = size_t(512) << 20;  // what the service may hold (--memory)
  // An answer must be taken within send_timeout_s plus its size at send_rate
  // bytes a second (--send-timeout, --send-rate).
  int send_timeout_s = 10;
  size_t send_rate = size_t(32) << 10;
};

// Serves until SIGINT or SIGTERM; prints "benchlog: serving DB on URL" on
// out once listening (port 0 picks a free port and prints it).
int run_server(const ServeOptions& opt, std::ostream& out, std::ostream& err);

// The subcommands serve, token and upload (args[0] is the subcommand).
int serve_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// A service's address as the client commands use it.
struct ServiceEndpoint {
  std::string base;    // scheme, host and port
  std::string prefix;  // the path before /api, without a trailing '/'
  bool https = false;
};
// Reads URL; warns on err when plain HTTP leaves this machine.
bool service_endpoint(const std::string& url, ServiceEndpoint& e, std::string& why, std::ostream& err);
// The token of token_file, else of BENCHLOG_TOKEN; empty when neither.
bool client_token(const std::string& token_file, std::string& token, std::string& why);

// benchlog fleet-status URL --inventory FILE [--since TIME] [--token-file FILE].
int fleet_status_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The host names of an Ansible INI inventory, in order, each once (lines
// of [GROUP:vars] and [GROUP:children] sections are not hosts).
std::vector<std::string> inventory_hosts(const std::string& text);
// The lines of fleet-status: one per inventory host from /api/hosts'
// answer (hosts_json), judged against since (a time as the service
// writes them; empty: any report counts); ok tells whether every host has
// reported a complete run since.
std::vector<std::string> fleet_status_lines(const std::vector<std::string>& inventory, const std::string& hosts_json,
                                            const std::string& since, bool& ok);

// The database name to print: a URL's password masked.
std::string display_db(const std::string& db);

}  // namespace benchlog::serve
