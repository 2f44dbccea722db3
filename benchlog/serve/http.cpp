// The HTTP side of benchlog serve: routes, the token check, the body limit
// and the mapping of store failures to status codes.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <sys/socket.h>

#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <iostream>
#include <thread>

#include "benchlog/serve/http.h"
#include "benchlog/chart.h"
#include "benchlog/serve/serve.h"

namespace benchlog::serve {

namespace {

// Runs the service from start to stop: opens the store, starts the watcher, registers the routes,
// binds the socket and serves until a signal arrives. A request first meets the pre-routing token
// check, then its route's handler, where guarded turns exceptions into 503 or 500; an error answer
// left without a body gets one from the error handler. The handlers that need results share one
// store, and the index and comparison routes also share a cache of machine figures under its own
// mutex. An upload is parsed, stored and answered, then its machines are passed to the watcher.
constexpr size_t kMaxBody = 16u << 20;
// Counts the m parameters as sent, so repeats of one machine use up the limit too.
constexpr size_t kMaxCompare = 50;

const char kHtml[] = "text/html; charset=utf-8";
const char kJson[] = "application/json";

// With 2 added, 1 known and no problems this gives {"blocks_added": 2, "blocks_known": 1,
// "problems": []}. The problem texts go through json_string, since they may hold quotes or bytes
// from the uploaded file.
std::string problems_json(int added, int known, const std::vector<std::string>& problems) {
  std::string out = "{\"blocks_added\": " + std::to_string(added) + ", \"blocks_known\": " + std::to_string(known) +
                    ", \"problems\": [";
  for (size_t i = 0; i < problems.size(); ++i) {
    out += (i ? ", " : "") + json_string(problems[i]);
  }
  return out + "]}";
}

// The token of an "Authorization: Bearer TOKEN" header, or empty.
std::string bearer(const httplib::Request& req) {
  std::string h = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  // The <= also turns away a header that is just the prefix with no token after it. The scheme is
  // compared case-sensitively here.
  if (h.size() <= prefix.size() || h.compare(0, prefix.size(), prefix) != 0) return "";
  return h.substr(prefix.size());
}

// Gives 0 for "no valid token", which both the read check and the upload handler test for. The
// store is asked by the token's SHA-256 hex, not by the token itself.
int64_t token_of(Store& store, const httplib::Request& req) {
  std::string t = bearer(req);
  if (t.empty()) return 0;
  return find_token(store, sha256_hex(t));
}

void unauthorized(httplib::Response& res) {
  res.status = 401;
  res.set_header("WWW-Authenticate", "Bearer");
  res.set_content("{\"error\": \"a valid token is needed\"}", kJson);
}

bool parse_id(const std::string& s, int64_t& id) {
  // Eighteen digits are at most 999999999999999999, which fits int64_t, so stoll cannot overflow.
  if (s.empty() || s.size() > 18) return false;
  // stoll throws on text with no number and stops quietly at trailing letters ("12ab" gives 12),
  // so callers make sure of digits first, by a check or by the route's \d+.
  id = std::stoll(s);
  return id > 0;
}

// rfind from position 0 can match only at the start, so this is a prefix test.
bool is_api(const httplib::Request& req) { return req.path.rfind("/api/", 0) == 0; }

// Scripts under /api/ get the error as JSON, browsers get a page; the status is the same for both.
void fail(const httplib::Request& req, httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  if (is_api(req)) res.set_content("{\"error\": " + json_string(text) + "}", kJson);
  else res.set_content(page_message(status, text), kHtml);
}

// Wraps a handler: a database that cannot be reached gives 503, any other
// failure 500; the details go to the service's log only.
httplib::Server::Handler guarded(std::function<void(const httplib::Request&, httplib::Response&)> fn) {
  // fn is captured by value because the returned handler is kept by the server and runs long after
  // guarded has returned.
  return [fn](const httplib::Request& req, httplib::Response& res) {
    try {
      fn(req, res);
    } catch (const Unavailable& e) {
      // The exception's text stays in the log; the client gets a fixed sentence, as the text could
      // carry database details.
      std::cerr << "benchlog serve: " << e.what() << "\n";
      fail(req, res, 503, "the results database cannot be reached; try again later");
      res.set_header("Retry-After", "5");
    } catch (const std::exception& e) {
      std::cerr << "benchlog serve: " << e.what() << "\n";
      fail(req, res, 500, "internal error");
    }
  };
}

// The whole-measurement figures of machines, kept between requests.  Blocks
// are only ever added, so an entry is current while the machine's block
// count is unchanged (also with other services writing the same database).
// Each is kept as read and as the comparison's input, its series built once.
struct CachedMachine {
  std::vector<BlockRow> blocks;
  benchlog::CompareSource source;  // named and described per request
};
struct CompareCache {
  // Guards machines. It is held for lookups and inserts but not while the store is read, so a slow
  // read does not block requests for other machines.
  std::mutex mu;
  // Machine id to the block count seen and the data read for it.
  std::map<int64_t, std::pair<int64_t, std::shared_ptr<const CachedMachine>>> machines;
  static constexpr size_t kMax = 2048;
};

// Asks the store for the block count on each call and reads the blocks again when the cached count
// differs: an entry made at 12 blocks is dropped once the store says 13. Two requests may read the
// same machine at once; both results are good and the later one stays in the cache.
std::shared_ptr<const CachedMachine> compare_blocks(Store& store, CompareCache& cache, int64_t id) {
  int64_t count = machine_block_count(store, id);
  {
    std::lock_guard<std::mutex> lock(cache.mu);
    auto it = cache.machines.find(id);
    if (it != cache.machines.end() && it->second.first == count) return it->second.second;
  }
  auto fresh = std::make_shared<CachedMachine>();
  fresh->blocks = machine_blocks(store, id, false, true);
  // Just the id is set: a name can change without the block count changing, so a cached name could
  // go stale.
  MachineRow unnamed;
  unnamed.id = id;
  fresh->source = compare_source_of(unnamed, fresh->blocks);
  // Once shared between threads the data is read through a pointer to const, so it needs no lock
  // of its own.
  std::shared_ptr<const CachedMachine> blocks = std::move(fresh);
  std::lock_guard<std::mutex> lock(cache.mu);
  // A full cache is emptied as a whole rather than entry by entry. Requests still holding a
  // shared_ptr to an old entry keep it alive.
  if (cache.machines.size() >= CompareCache::kMax) cache.machines.clear();
  // The count read before the blocks: a block added in between only makes
  // the next request read again.
  cache.machines[id] = {count, blocks};
  return blocks;
}

// The machines asked for with m=ID (known ones, in the order given, once).
bool compare_of(Store& store, CompareCache& cache, const httplib::Request& req, httplib::Response& res,
                MachineCompare& t) {
  std::vector<MachineRow> ms;
  benchlog::CompareBuilder inputs;
  size_t n = req.get_param_value_count("m");
  if (n == 0 || n > kMaxCompare) {
    fail(req, res, 400, "give 1 to " + std::to_string(kMaxCompare) + " machines as m=ID");
    return false;
  }
  std::set<int64_t> seen;
  for (size_t i = 0; i < n; ++i) {
    int64_t id = 0;
    std::string v = req.get_param_value("m", i);
    // The digit check runs before parse_id, whose stoll would throw on "abc". An empty value
    // passes the digit check and is refused by parse_id.
    if (v.find_first_not_of("0123456789") != std::string::npos || !parse_id(v, id)) {
      fail(req, res, 400, "m must be a machine number");
      return false;
    }
    MachineRow m;
    // A repeat is skipped, not refused: m=3&m=3&m=5 compares machines 3 and 5.
    if (!seen.insert(id).second) continue;
    if (!get_machine(store, id, m)) {
      fail(req, res, 404, "no machine " + std::to_string(id));
      return false;
    }
    // The cached series as they are; the name and description as stored now.
    compare_add(inputs, compare_blocks(store, cache, id)->source);
    // Works on the column compare_add has just appended, so it must follow that call directly.
    describe_source(inputs.columns.back(), m);
    ms.push_back(m);
  }
  // t is filled only once all machines are found. On the false returns above, res already holds
  // the error answer and the caller must leave it alone.
  t.machines = std::move(ms);
  t.table = compare_finish(inputs, CompareOptions{});
  return true;
}

// A test on the text alone, without name lookup; it decides whether run_server prints its warning.
// The host comes without brackets, so "::1" matches.
bool loopback(const std::string& host) {
  return host.rfind("127.", 0) == 0 || host == "::1" || host == "localhost";
}

}  // namespace

std::string json_string(const std::string& s) {
  // Compact output, with the surrounding quotes included. Bytes that are not valid UTF-8 become
  // the replacement character; the default handler would throw on them.
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Splits at the last colon, so IPv6 addresses survive: "[::1]:8080" gives host "::1" and port
// 8080, while ":8080" is refused for want of a host. Port 0 is accepted and later means any free
// port. host may have been written even when the result is false.
bool split_listen(const std::string& listen, std::string& host, int& port) {
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = listen.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string p = listen.substr(colon + 1);
  // At most five digits keep stoi in range; a value such as 70000 passes here and fails the
  // comparison below.
  if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
  port = std::stoi(p);
  return port <= 65535;
}

// Blocks until the server stops. Returns 2 for a bad listen address, 1 when the schema, the bind
// or the serving fails, and 0 after a stop by signal.
int run_server(const ServeOptions& opt, std::ostream& out, std::ostream& err) {
  std::string host;
  int port = 0;
  if (!split_listen(opt.listen, host, port)) {
    err << "benchlog: --listen takes ADDR:PORT, not '" << opt.listen << "'\n";
    return 2;
  }
  std::unique_ptr<Store> store = open_store(opt.db);
  store->max_connections = 32;
  try {
    with_db(*store, [](Db&) {});  // creates or migrates the schema now
  } catch (const Unavailable& e) {
    err << "benchlog: " << e.what() << "\n(serving anyway: answers are 503 until the database is back)\n";
  } catch (const std::exception& e) {
    err << "benchlog: " << e.what() << "\n";
    return 1;
  }
  Store& st = *store;
  CompareCache cache;
  // Change events: each upload's machines are searched in the watcher's thread.
  Watcher watcher;
  watcher.store = &st;
  watcher.alerts = opt.alerts;
  watcher.log = &err;
  // Declared after the watcher, so it is destroyed first: the watcher is stopped on each way out
  // of the function, including a failed bind, while the store and the watcher still exist.
  struct StopWatcher {
    Watcher& w;
    ~StopWatcher() { watcher_stop(w); }
  } stop_watcher{watcher};

  // SIGINT and SIGTERM stop the server; they are taken by one thread.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // New threads inherit the mask, so this has to come before any thread is started; otherwise a
  // stop signal could end the process in a thread that does not block it.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a connection the client has closed would otherwise end the process.
  signal(SIGPIPE, SIG_IGN);
  watcher_start(watcher);  // after the mask: its threads leave the stop signals to the stopper

  httplib::Server svr;
  // A kept-alive connection holds its thread: room for many clients.
  svr.new_task_queue = [] { return new httplib::ThreadPool(128); };
  svr.set_payload_max_length(kMaxBody);
  svr.set_keep_alive_max_count(1000);
  svr.set_default_headers({{"Content-Security-Policy",
                            "default-src 'none'; style-src 'unsafe-inline'; img-src data:; script-src " +
                                script_policy() + "; form-action 'self'; frame-ancestors 'none'"},
                           {"X-Content-Type-Options", "nosniff"},
                           {"Referrer-Policy", "no-referrer"}});
  bool need_read_token = opt.read_token;
  svr.set_pre_routing_handler([&st, need_read_token](const httplib::Request& req, httplib::Response& res) {
    // POST passes here because the upload handler checks the token itself, whether or not reading
    // needs one.
    if (!need_read_token || req.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
    bool ok = false;
    // Run through guarded so that an unreachable database answers 503 instead of passing for a bad
    // token.
    guarded([&](const httplib::Request& q, httplib::Response&) { ok = token_of(st, q) != 0; })(req, res);
    if (res.status >= 500) return httplib::Server::HandlerResponse::Handled;
    if (!ok) {
      unauthorized(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  svr.Post("/api/upload", guarded([&st, &watcher](const httplib::Request& req, httplib::Response& res) {
    int64_t token = token_of(st, req);
    if (token == 0) return unauthorized(res);
    if (req.body.size() > kMaxBody) return fail(req, res, 413, "the body is larger than 16 MB");
    std::string name = upload_name(req.has_param("file") ? req.get_param_value("file") : "");
    Upload up = read_upload(name, req.body, upload_host(req.has_param("host") ? req.get_param_value("host") : ""));
    if (up.blocks.empty()) {
      // Makes sure a refused upload names at least one reason.
      if (up.problems.empty()) up.problems.push_back(name + ": no results block found");
      res.status = 400;
      res.set_content(problems_json(0, 0, up.problems), kJson);
      return;
    }
    UploadCounts c = store_upload(st, token, name, up.blocks);
    res.set_content(problems_json(c.added, c.known, up.problems), kJson);
    // Sending known blocks again changes nothing in the store, so the watcher is left alone.
    if (c.added > 0)
      for (const Incoming& in : up.blocks) watcher_touch(watcher, in.machine.key);
  }));

  svr.Get("/", guarded([&st, &cache](const httplib::Request& req, httplib::Response& res) {
    std::string brand = req.get_param_value("brand"), program = req.get_param_value("program");
    auto lower = [](std::string s) {
      // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes;
      // hence the cast.
      for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      return s;
    };
    std::vector<MachineRow> shown;
    for (MachineRow& m : list_machines(st)) {
      if (!brand.empty() && lower(m.brand).find(lower(brand)) == std::string::npos) continue;
      // Spaces around both sides make this a whole-word match: "ab" is not found in "abc abd".
      if (!program.empty() && (" " + m.programs + " ").find(" " + program + " ") == std::string::npos) continue;
      shown.push_back(std::move(m));
    }
    // The latest block with figures of each program and build.
    std::map<int64_t, std::vector<BlockRow>> latest;
    for (const MachineRow& m : shown) {
      std::map<std::string, BlockRow> last;
      for (const BlockRow& b : compare_blocks(st, cache, m.id)->blocks)
        if (!b.figures.empty()) last[b.program + std::to_string(b.build)] = b;
      for (auto& [k, b] : last) latest[m.id].push_back(std::move(b));
    }
    res.set_content(page_index(shown, brand, program, latest), kHtml);
  }));
  svr.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  svr.Get(R"(/machine/(\d+))", guarded([&st](const httplib::Request& req, httplib::Response& res) {
    int64_t id = 0;
    MachineRow m;
    // The route admits digits only, but 0 or a number of more than 18 digits still fails parse_id
    // and gives 404.
    if (!parse_id(req.matches[1], id) || !get_machine(st, id, m)) return fail(req, res, 404, "no such machine");
    res.set_content(page_machine(m, machine_blocks(st, id, true), machine_events(st, id)), kHtml);
  }));
  svr.Get("/compare", guarded([&st, &cache](const httplib::Request& req, httplib::Response& res) {
    MachineCompare t;
    if (compare_of(st, cache, req, res, t)) res.set_content(page_compare(t), kHtml);
  }));
  svr.Get("/api/machines", guarded([&st](const httplib::Request&, httplib::Response& res) {
    res.set_content(json_machines(list_machines(st)), kJson);
  }));
  svr.Get(R"(/api/machines/(\d+)/blocks)", guarded([&st](const httplib::Request& req, httplib::Response& res) {
    int64_t id = 0;
    MachineRow m;
    if (!parse_id(req.matches[1], id) || !get_machine(st, id, m)) return fail(req, res, 404, "no such machine");
    res.set_content(json_blocks(machine_blocks(st, id, req.get_param_value("raw") == "1")), kJson);
  }));
  // Every machine's change events, newest first, a page at a time.
  auto changes_of = [&st](const httplib::Request& req, httplib::Response& res, bool& more,
                          std::vector<StoredEvent>& events) {
    std::string limit = req.get_param_value("limit"), cursor = req.get_param_value("cursor");
    // These defaults hold when the parameter is absent or empty.
    int64_t n = 100, after = 0;
    auto digits = [](const std::string& v) { return v.find_first_not_of("0123456789") == std::string::npos; };
    // digits runs ahead of parse_id to keep stoll from throwing. parse_id refuses 0, so limit is 1
    // to 1000.
    if ((!limit.empty() && (!digits(limit) || !parse_id(limit, n) || n > 1000)) ||
        (!cursor.empty() && (!digits(cursor) || !parse_id(cursor, after)))) {
      fail(req, res, 400, "limit takes 1 to 1000, cursor the next value of the page before");
      return false;
    }
    events = recent_events(st, static_cast<size_t>(n), after, more);
    return true;
  };
  // changes_of is copied into the handler; the store it refers to belongs to run_server and
  // outlives the server.
  svr.Get("/changes", guarded([changes_of](const httplib::Request& req, httplib::Response& res) {
    bool more = false;
    std::vector<StoredEvent> events;
    if (changes_of(req, res, more, events)) res.set_content(page_changes(events, more), kHtml);
  }));
  svr.Get("/api/changes", guarded([changes_of](const httplib::Request& req, httplib::Response& res) {
    bool more = false;
    std::vector<StoredEvent> events;
    if (changes_of(req, res, more, events)) res.set_content(json_changes(events, more), kJson);
  }));
  svr.Get("/api/compare", guarded([&st, &cache](const httplib::Request& req, httplib::Response& res) {
    MachineCompare t;
    if (compare_of(st, cache, req, res, t)) res.set_content(json_compare(t), kJson);
  }));
  svr.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // An answer that a handler has already written, such as a JSON 404, is kept.
    if (!res.body.empty()) return;
    if (res.status == 413) return fail(req, res, 413, "the body is larger than 16 MB");
    if (res.status == 404) return fail(req, res, 404, "no such page");
  });

  // The library listens with a backlog of 5, which drops the connections of
  // many clients arriving at once; the socket is listened on again with a
  // long queue once bound.
  int listen_fd = -1;
  svr.set_socket_options([&listen_fd](int fd) {
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listen_fd = fd;
  });
  // Both ways leave a negative port on failure, which is tested once below.
  if (port == 0) port = svr.bind_to_any_port(host);
  else if (!svr.bind_to_port(host, port)) port = -1;
  if (port >= 0 && listen_fd >= 0) ::listen(listen_fd, 1024);
  if (port < 0) {
    err << "benchlog: cannot listen on " << opt.listen << "\n";
    return 1;
  }
  if (!loopback(host))
    err << "benchlog: warning: listening on " << host
        << ", not loopback. The service speaks plain HTTP: tokens and results cross the network\n"
           "unencrypted. Put it behind a TLS proxy (nginx, for one) and listen on 127.0.0.1.\n";
  // Puts back the brackets that split_listen removed, as a URL needs them around an IPv6 address.
  std::string where = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  // Printed after the bind, so a requested port 0 shows as the real one; endl flushes it for
  // whoever waits on this line.
  out << "benchlog: serving " << display_db(opt.db) << " on http://" << where << ":" << port << "/" << std::endl;

  std::thread stopper([&svr, stop_signals] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    svr.stop();
  });
  bool ok = svr.listen_after_bind();
  if (ok) {
    // Stopped by a signal: the stopper thread is done.
    stopper.join();
  } else {
    // Serving ended without a signal, so the stopper still sits in sigwait; this wakes it, as join
    // would otherwise wait forever.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
  }
  return ok ? 0 : 1;
}

std::string display_db(const std::string& db) {
  // A password in a PostgreSQL URL is not printed.
  size_t scheme = db.find("://");
  if (scheme == std::string::npos) return db;
  size_t at = db.find('@', scheme);
  // The search starts past "://", whose own colon would match first.
  size_t colon = db.find(':', scheme + 3);
  if (at == std::string::npos || colon == std::string::npos || colon > at) return db;
  return db.substr(0, colon + 1) + "***" + db.substr(at);
}

}  // namespace benchlog::serve
