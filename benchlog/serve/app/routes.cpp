// The HTTP side of benchlog serve: routes, the token checks (auth.cpp's),
// uploads however curl sends them, the metrics, and
// the mapping of store failures to status codes.  The connections
// themselves are httpd's, the caches caches.cpp's.
#include <malloc.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "benchlog/chart.h"
#include "benchlog/cli/options.h"
#include "benchlog/serve/app/auth.h"
#include "benchlog/serve/app/caches.h"
#include "benchlog/serve/app/contention.h"
#include "benchlog/serve/app/assets.h"
#include "benchlog/serve/app/env.h"
#include "benchlog/serve/app/history_chart.h"
#include "benchlog/serve/httpd/forms.h"
#include "benchlog/serve/httpd/httpd.h"
#include "benchlog/serve/app/metrics.h"
#include "benchlog/serve/app/app.h"

namespace benchlog::serve {

namespace {

constexpr size_t kMaxCompare = 50;
constexpr size_t kMaxLogin = 4096;
// A run record: its run.json and the end of its standard error.
constexpr size_t kMaxRunRecord = 256u << 10;

const char kHtml[] = "text/html; charset=utf-8";
const char kJson[] = "application/json";

std::string problems_json(int added, int known, const std::vector<std::string>& problems) {
  std::string out = "{\"blocks_added\": " + std::to_string(added) + ", \"blocks_known\": " + std::to_string(known) +
                    ", \"problems\": [";
  for (size_t i = 0; i < problems.size(); ++i) {
    out += (i ? ", " : "") + json_string(problems[i]);
  }
  return out + "]}";
}

bool is_api(const HttpRequest& req) { return req.path.rfind("/api/", 0) == 0 || req.path == "/metrics"; }

void fail(const HttpRequest& req, HttpResponse& res, int status, const std::string& text) {
  res.status = status;
  if (is_api(req)) res.content_type = kJson, res.body = "{\"error\": " + json_string(text) + "}";
  else res.content_type = kHtml, res.body = page_message(status, text);
}

void unauthorized(const HttpRequest& req, HttpResponse& res) {
  res.status = 401;
  res.headers.emplace_back("WWW-Authenticate", "Bearer");
  if (is_api(req) || req.method == "POST") {
    res.content_type = kJson;
    res.body = "{\"error\": \"a valid token is needed\"}";
  } else {
    // A browser gets the way in.
    res.content_type = kHtml;
    res.body = page_login("");
  }
}

bool parse_id(const std::string& s, int64_t& id) {
  if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  id = std::stoll(s);
  return id > 0;
}

// The number in path after prefix and before suffix ("/machine/12").
bool path_id(const std::string& path, const std::string& prefix, const std::string& suffix, int64_t& id) {
  if (path.size() <= prefix.size() + suffix.size() || path.rfind(prefix, 0) != 0 ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  return parse_id(path.substr(prefix.size(), path.size() - prefix.size() - suffix.size()), id);
}

// The machines asked for with m=ID (known ones, in the order given, once).
bool compare_of(Store& store, CompareCache& cache, const HttpRequest& req, HttpResponse& res, MachineCompare& t) {
  std::vector<StoredMachine> ms;
  benchlog::CompareBuilder inputs;
  std::vector<std::string> asked = req.param_values("m");
  if (asked.empty() || asked.size() > kMaxCompare) {
    fail(req, res, 400, "give 1 to " + std::to_string(kMaxCompare) + " machines as m=ID");
    return false;
  }
  // The machines' block counts read at once from the blocks' index (a
  // cached machine, its row included, is current while its count is);
  // machines without a block, or unknown, read as they are.  Then the ids
  // judged in the order given.
  std::vector<int64_t> ids(asked.size(), 0);
  std::vector<int64_t> wanted;
  for (size_t i = 0; i < asked.size(); ++i)
    if (parse_id(asked[i], ids[i])) wanted.push_back(ids[i]);
  std::map<int64_t, int64_t> counts = machine_block_counts(store, wanted);
  std::vector<int64_t> rest;
  for (int64_t id : wanted)
    if (!counts.count(id)) rest.push_back(id);
  std::map<int64_t, StoredMachine> bare;
  if (!rest.empty())
    for (StoredMachine& m : get_machines(store, rest)) bare[m.id] = std::move(m);
  inputs.expect_columns = wanted.size();
  // A date range as benchlog compare --since/--until takes it.
  t.since = req.param("since");
  t.until = req.param("until");
  if ((!t.since.empty() && !benchlog::date_text(t.since)) || (!t.until.empty() && !benchlog::date_text(t.until))) {
    fail(req, res, 400, "since and until need a date such as 2026-11-26 or 2026-11-26T08:00");
    return false;
  }
  const bool ranged = !t.since.empty() || !t.until.empty();
  // Reading a machine's blocks leaves many small pieces freed between
  // those kept (more than the cache holds, measured): they go back to the
  // system after the request, as after any large one.
  bool read = ranged;
  struct Trim {
    const bool& read;
    ~Trim() {
      if (read) malloc_trim(0);
    }
  } trim{read};
  std::set<int64_t> seen;
  for (int64_t id : ids) {
    if (id <= 0) {
      fail(req, res, 400, "m must be a machine number");
      return false;
    }
    if (!seen.insert(id).second) continue;
    auto c = counts.find(id);
    auto b = bare.find(id);
    std::shared_ptr<const CachedMachine> m;
    int64_t count = 0;
    if (c != counts.end()) count = c->second, m = compare_blocks(store, cache, id, count, nullptr, &read);
    else if (b != bare.end()) count = b->second.blocks, m = compare_blocks(store, cache, id, count, &b->second, &read);
    if (!m) {
      fail(req, res, 404, "no machine " + std::to_string(id));
      return false;
    }
    // The cached series as they are, or those of the blocks in the range;
    // the name and description as stored with the count.
    StoredMachine row = m->row;
    row.blocks = count;
    std::vector<std::string> starts = m->span;
    if (ranged) {
      // The cache keeps no blocks: those in the range read again.
      std::vector<StoredBlock> kept;
      starts.clear();
      for (StoredBlock& b : machine_blocks(store, id, false, true))
        if (benchlog::in_range(b.block.start, t.since, t.until)) {
          if (!b.block.figures.empty()) starts.push_back(b.block.start);
          kept.push_back(std::move(b));
        }
      compare_add(inputs, benchlog::compare_prepare(compare_source_of(StoredMachine{}, kept)));
    } else {
      compare_add(inputs, m->source);
    }
    describe_source(inputs.columns.back(), row);
    for (const std::string& note : spans_notes(row, starts, machine_events(store, id)))
      t.table.notes.push_back(note);
    ms.push_back(std::move(row));
  }
  t.machines = std::move(ms);
  std::vector<std::string> notes = std::move(t.table.notes);
  t.table = compare_finish(inputs, CompareOptions{});
  t.table.notes = std::move(notes);
  return true;
}

// limit and cursor of a list; false with a 400 when they are not numbers
// in range.
bool read_page(const HttpRequest& req, HttpResponse& res, Page& page) {
  std::string limit = req.param("limit"), cursor = req.param("cursor");
  int64_t n = static_cast<int64_t>(kPageDefault), after = 0;
  if ((!limit.empty() && (!parse_id(limit, n) || n > static_cast<int64_t>(kPageMax))) ||
      (!cursor.empty() && !parse_id(cursor, after))) {
    fail(req, res, 400, "limit takes 1 to " + std::to_string(kPageMax) + ", cursor the next value of the page before");
    return false;
  }
  page.limit = static_cast<size_t>(n);
  page.after = after;
  return true;
}

// The address of the page after this one, in a Link header (the answer's
// JSON stays the list it always was).
void link_next(const HttpRequest& req, HttpResponse& res, const Page& page, const std::string& extra = "") {
  if (!page.next) return;
  res.headers.emplace_back("Link", "<" + req.path + "?limit=" + std::to_string(page.limit) + "&cursor=" +
                                       std::to_string(page.next) + extra + ">; rel=\"next\"");
}

struct Service {
  Store& st;
  bool read_token;
  std::vector<std::string> trusted_proxies;
  Watcher& watcher;
  CompareCache cache;
  IndexCache index;
  Metrics metrics;
  HttpEvents events;
  MemoryGate& parsing;
  std::atomic<int> storing{0};  // uploads being read and stored now

  // Decides from the head whether a request's body is read at all.
  bool check(const HttpRequest& req, HttpResponse& res) {
    const std::string* enc = req.header("content-encoding");
    if (req.method != "POST") {
      res.headers.emplace_back("Allow", "GET, HEAD, POST");
      fail(req, res, req.method == "GET" || req.method == "HEAD" ? 400 : 405,
           req.method == "GET" || req.method == "HEAD" ? "this request takes no body" : "only GET, HEAD and POST are answered");
      return false;
    }
    if (req.path == "/login" || req.path == "/logout") {
      if (!post_from_own_pages(req, trusted_proxies)) return forbidden_origin(req, res), false;
      if (req.chunked || req.length > static_cast<int64_t>(kMaxLogin)) {
        fail(req, res, 413, "the login form is larger than 4 KB");
        return false;
      }
      return true;
    }
    if (req.path == "/api/runs" && (req.chunked || req.length > static_cast<int64_t>(kMaxRunRecord))) {
      fail(req, res, 413, "a run record is larger than 256 KB");
      return false;
    }
    if (req.path != "/api/upload" && req.path != "/api/runs") {
      fail(req, res, 404, "no such page");
      return false;
    }
    if (!may_upload(req, res)) return false;
    std::string coding = enc ? *enc : "identity";
    for (char& ch : coding) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    if (coding != "identity") {
      fail(req, res, 415, "send the results files as they are, without a Content-Encoding");
      return false;
    }
    return true;
  }

  // An upload needs a bearer token with the upload right; the login
  // cookie never uploads, so no other site's page can make a browser do it.
  bool may_upload(const HttpRequest& req, HttpResponse& res) {
    if (uploader_of(st, req) != 0) return true;
    if (reader_of(st, req) != 0 && req.header("authorization")) {
      fail(req, res, 403, "this token may only read; uploads need a token made with --upload");
    } else {
      unauthorized(req, res);
      if (!req.header("authorization") && req.header("cookie"))
        res.body = "{\"error\": \"uploads take a bearer token (Authorization: Bearer TOKEN), not the login cookie\"}";
    }
    return false;
  }

  void forbidden_origin(const HttpRequest& req, HttpResponse& res) {
    fail(req, res, 403, "this form may be sent only from the service's own pages");
  }

  // Runs fn, mapping database failures to their answers.
  void handle(const HttpRequest& req, HttpResponse& res, const std::function<void()>& fn) {
    try {
      fn();
    } catch (const Unavailable& e) {
      ++metrics.db_errors;
      std::cerr << "benchlog serve: " << e.what() << "\n";
      fail(req, res, 503, "the results database cannot be reached; try again later");
      res.headers.emplace_back("Retry-After", "5");
    } catch (const DiskFull& e) {
      ++metrics.db_errors;
      std::cerr << "benchlog serve: " << e.what() << "\n";
      fail(req, res, 507, "the results database has no room left (its disk is full); nothing was stored");
    } catch (const std::exception& e) {
      ++metrics.db_errors;
      std::cerr << "benchlog serve: " << e.what() << "\n";
      fail(req, res, 500, "internal error");
    }
  }

  void upload(const HttpRequest& req, HttpResponse& res) {
    if (!may_upload(req, res)) return;
    int64_t token = uploader_of(st, req);
    if (!req.chunked && req.length < 0) {
      // What follows, if anything, is no request: the connection closes.
      res.close = true;
      return fail(req, res, 411, "send the file with a Content-Length (curl --data-binary @FILE does)");
    }
    // While uploads are stored, / answers its last page (caches.h).
    struct Storing {
      std::atomic<int>& n;
      explicit Storing(std::atomic<int>& c) : n(c) { ++n; }
      ~Storing() { --n; }
    } storing_now{storing};
    const std::string* type = req.header("content-type");
    std::string mime = type ? type->substr(0, type->find(';')) : "";
    for (char& c : mime) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const bool form = mime == "multipart/form-data";
    // A form's files are copies of its parts; a text with CRs to drop is
    // copied once more to make its line ends LF.
    const bool copied = form || req.body.find('\r') != std::string::npos;
    const size_t cost =
        std::max<size_t>(req.body.size(), 1) * (copied ? MemoryGate::kCopiedCost : MemoryGate::kUploadCost);
    if (!parsing.enter(cost)) {
      res.headers.emplace_back("Retry-After", "5");
      return fail(req, res, 503, "too many uploads are being read; try again later");
    }
    struct Leave {
      MemoryGate& g;
      size_t cost;
      ~Leave() { g.leave(cost); }
    } leave{parsing, cost};
    // The body is one file, whatever its content type says, unless it is a
    // form of files (curl -F file=@PATH, one or several).
    std::vector<FormFile> files;
    // A plain body is read where it lies (in_place), not copied, unless it is
    // named as one of the records that ride with results files.
    bool in_place = false;
    if (form) {
      if (!parse_multipart(*type, req.body, files)) return fail(req, res, 400, "the multipart form cannot be read");
      if (files.empty()) return fail(req, res, 400, "the form holds no file");
    } else {
      std::string name = upload_name(req.param("file"));
      for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      in_place = name != kContentionFileName && name != "env.json";
      files.push_back({req.param("file"), in_place ? std::string() : req.body});
    }
    int added = 0, known = 0;
    bool any = false;
    std::vector<std::string> problems;
    // A contention.jsonl among the parts: its records join the others' blocks.
    ContentionJoin join;
    std::string refusal;
    if (int status = take_sidecar(files, join, problems, refusal)) return fail(req, res, status, refusal);
    // An env.json among the parts: the latest suite run's blocks keep it.
    std::string env;
    take_env(files, env, problems);
    int env_runs = std::clamp(std::atoi(req.param("env_runs").c_str()), 1, 1000);
    for (FormFile& f : files) {
      std::string name = upload_name(f.name);
      // Line ends made LF in a copy, when there is a CR to drop; the copy
      // goes once read (the blocks keep their own lines).
      std::string text;
      std::string_view lines = req.body;
      if (!in_place || copied) {
        text = unix_lines(in_place ? req.body : std::move(f.text));
        lines = text;
      }
      Upload up = read_upload(name, lines, upload_host(req.param("host")), &join);
      text = std::string();
      // The suite run's start as its run.json recorded it (printable, short).
      std::string run = req.param("run_start");
      if (run.size() > 64 || run.find_first_not_of("0123456789-:TZ+.") != std::string::npos) run.clear();
      give_env(up, env, env_runs, run);
      problems.insert(problems.end(), up.problems.begin(), up.problems.end());
      if (up.blocks.empty()) {
        if (up.problems.empty()) problems.push_back(name + ": no results block found");
        continue;
      }
      any = true;
      UploadCounts c = store_upload(st, token, name, up.blocks);
      added += c.added;
      known += c.known;
      ++metrics.upload_files;
      metrics.blocks += c.added;
      metrics.figures += c.figures;
      if (c.added > 0)
        for (const Incoming& in : up.blocks) watcher_touch(watcher, in.machine.key);
    }
    if (!any) res.status = 400;
    else ++metrics.uploads;
    res.content_type = kJson;
    res.body = problems_json(added, known, problems);
  }

  // How a host's suite run ended (benchlog upload --run-status): kept
  // whether or not the run left results, so a failed host is on record.
  void run_record(const HttpRequest& req, HttpResponse& res) {
    if (!may_upload(req, res)) return;
    int64_t token = uploader_of(st, req);
    RunRecord r;
    r.host = upload_host(req.param("host"));
    if (r.host.empty()) return fail(req, res, 400, "name the host: /api/runs?host=NAME");
    nlohmann::json j = nlohmann::json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("status") || !j["status"].is_string())
      return fail(req, res, 400, "a run record is a JSON object with a \"status\" text");
    r.status = j["status"].get<std::string>();
    if (j.contains("exit_status") && j["exit_status"].is_number_integer()) {
      int64_t e = j["exit_status"].get<int64_t>();
      if (e >= 0 && e <= 255) r.exit_status = static_cast<int>(e);
    }
    if (j.contains("run") && j["run"].is_object()) r.run_json = j["run"].dump();
    if (j.contains("stderr_tail") && j["stderr_tail"].is_string()) r.stderr_tail = j["stderr_tail"].get<std::string>();
    if (r.status.size() > 4096) r.status.resize(4096);
    if (r.stderr_tail.size() > 8192) r.stderr_tail.erase(0, r.stderr_tail.size() - 8192);
    r.at = now_utc();
    store_run(st, token, r);
    res.content_type = kJson;
    res.body = "{\"host\": " + json_string(r.host) + ", \"at\": " + json_string(r.at) + "}";
  }

  void login(const HttpRequest& req, HttpResponse& res) {
    if (!post_from_own_pages(req, trusted_proxies)) return forbidden_origin(req, res);
    std::string token = form_field(req.body, "token");
    res.content_type = kHtml;
    TokenRights rights;
    int64_t id = token.empty() || token.size() > 256 ? 0 : find_token(st, sha256_hex(token), &rights);
    if (id == 0 || !rights.read) {
      res.status = 401;
      res.body = page_login(id == 0 ? "That token is not valid." : "That token may only upload; log in with one that reads.");
      return;
    }
    // The cookie names a new session, never the token itself: a stolen
    // cookie reads until the session ends, and uploads nothing.
    std::string session = new_token();
    add_session(st, sha256_hex(session), id, kSessionSeconds);
    res.status = 303;
    res.headers.emplace_back("Location", "/");
    res.headers.emplace_back("Set-Cookie", session_cookie(session, reached_over_https(req, trusted_proxies)));
    res.headers.emplace_back("Cache-Control", "no-store");
  }

  void logout(const HttpRequest& req, HttpResponse& res) {
    if (!post_from_own_pages(req, trusted_proxies)) return forbidden_origin(req, res);
    std::string session = cookie_value(req.header("cookie"), kSessionCookie);
    if (!session.empty() && session.size() <= 256) drop_session(st, sha256_hex(session));
    res.status = 303;
    res.headers.emplace_back("Location", "/login");
    res.headers.emplace_back("Set-Cookie", session_cookie("", reached_over_https(req, trusted_proxies)));
  }

  void route(const HttpRequest& req, HttpResponse& res) {
    const std::string& p = req.path;
    bool get = req.method == "GET" || req.method == "HEAD";
    if (req.method == "POST") {
      if (p == "/api/upload") return upload(req, res);
      if (p == "/api/runs") return run_record(req, res);
      if (p == "/login") return login(req, res);
      if (p == "/logout") return logout(req, res);
      return fail(req, res, 404, "no such page");
    }
    if (!get) {
      res.headers.emplace_back("Allow", "GET, HEAD, POST");
      return fail(req, res, 405, "only GET, HEAD and POST are answered");
    }
    if (p == "/favicon.ico") {
      res.status = 204;
      return;
    }
    if (serve_asset(req, res)) return;  // the pages' script: no secret, every page needs it
    if (p == "/login") {
      res.content_type = kHtml;
      res.body = page_login("");
      return;
    }
    if (read_token && reader_of(st, req) == 0) return unauthorized(req, res);
    int64_t id = 0;
    if (p == "/") {
      std::string brand = req.param("brand"), program = req.param("program");
      res.content_type = kHtml;
      res.body = *index_page(st, index, brand, program, req.param("figure"), storing > 0);
    } else if (path_id(p, "/machine/", "", id)) {
      // The latest runs, a page of them; the plots from every run's
      // whole-measurement figures.
      StoredMachine m;
      Page page;
      if (!get_machine(st, id, m)) return fail(req, res, 404, "no such machine");
      if (!read_page(req, res, page)) return;
      std::vector<StoredBlock> blocks = machine_blocks_page(st, id, true, true, page);
      read_contention(st, blocks);
      std::reverse(blocks.begin(), blocks.end());
      std::vector<StoredBlock> history = machine_blocks(st, id, false, true);
      MachinePaging paging;
      paging.history = &history;
      // Which blocks make one suite run, and which were measured busy.
      HistoryMarks marks;
      marks.run = machine_runs(st, id);
      std::vector<int64_t> ids;
      ids.reserve(history.size());
      for (const StoredBlock& b : history) ids.push_back(b.id);
      for (const auto& [block, c] : contention_of(st, ids))
        if (c->marked()) marks.busy[block] = contention_words(*c);
      paging.marks = &marks;
      if (page.next) paging.older = "/machine/" + std::to_string(id) + "?cursor=" + std::to_string(page.next);
      res.content_type = kHtml;
      res.body = page_machine(m, blocks, machine_events(st, id), paging);
    } else if (p == "/compare" || p == "/api/compare") {
      MachineCompare t;
      if (!compare_of(st, cache, req, res, t)) return;
      res.content_type = p == "/compare" ? kHtml : kJson;
      res.body = p == "/compare" ? page_compare(std::move(t)) : json_compare(t);
    } else if (p == "/api/machines") {
      Page page;
      if (!read_page(req, res, page)) return;
      res.content_type = kJson;
      res.body = json_machines(list_machines(st, &page));
      link_next(req, res, page);
    } else if (p == "/api/hosts") {
      res.content_type = kJson;
      res.body = json_hosts(list_hosts(st));
    } else if (path_id(p, "/api/machines/", "/blocks", id)) {
      // Oldest first; with their text one block a page.
      StoredMachine m;
      Page page;
      if (!get_machine(st, id, m)) return fail(req, res, 404, "no such machine");
      if (!read_page(req, res, page)) return;
      bool raw = req.param("raw") == "1";
      if (raw) page.limit = 1;
      res.content_type = kJson;
      // Read with their text: the readers write them as benchlog json does.
      std::vector<StoredBlock> blocks = machine_blocks_page(st, id, true, false, page);
      read_contention(st, blocks);
      res.body = json_blocks(blocks, raw);
      link_next(req, res, page, raw ? "&raw=1" : "");
    } else if (path_id(p, "/api/blocks/", "", id)) {
      StoredBlock b;
      if (!get_block(st, id, b)) return fail(req, res, 404, "no such block");
      read_contention(st, b);
      res.content_type = kJson;
      res.body = json_block(b);
    } else if (p == "/changes" || p == "/api/changes") {
      // Every machine's change events, newest first, a page at a time.
      std::string limit = req.param("limit"), cursor = req.param("cursor");
      int64_t n = 100, after = 0;
      if ((!limit.empty() && (!parse_id(limit, n) || n > 1000)) || (!cursor.empty() && !parse_id(cursor, after)))
        return fail(req, res, 400, "limit takes 1 to 1000, cursor the next value of the page before");
      bool more = false;
      std::vector<StoredEvent> events = recent_events(st, static_cast<size_t>(n), after, more);
      res.content_type = p == "/changes" ? kHtml : kJson;
      res.body = p == "/changes" ? page_changes(events, more) : json_changes(events, more);
    } else if (p == "/metrics") {
      res.content_type = "text/plain; version=0.0.4; charset=utf-8";
      res.body = metrics_text(metrics, events.open_connections, &events);
      std::lock_guard<std::mutex> lock(cache.mu);
      res.body += "# HELP benchlog_compare_cache_bytes Bytes the comparison cache holds (counted against --memory).\n"
                  "# TYPE benchlog_compare_cache_bytes gauge\nbenchlog_compare_cache_bytes " +
                  std::to_string(cache.held) +
                  "\n# HELP benchlog_compare_cache_machines Machines the comparison cache holds.\n"
                  "# TYPE benchlog_compare_cache_machines gauge\nbenchlog_compare_cache_machines " +
                  std::to_string(cache.machines.size()) + "\n";
    } else {
      fail(req, res, 404, "no such page");
    }
  }
};

}  // namespace

void serve_app(Store& store, Watcher& watcher, const AppOptions& opt, int fd, int stop_fd) {
  Service svc{store, opt.read_token, opt.trusted_proxies, watcher, {}, {}, {}, {}, *watcher.gate};
  svc.cache.most = opt.cache_memory;
  svc.events.answered = [&svc](const HttpRequest& req, const HttpResponse& res, double seconds) {
    count_request(svc.metrics, req.path, res.status, seconds);
  };
  const std::vector<std::pair<std::string, std::string>> defaults = {
      {"Content-Security-Policy",
       "default-src 'none'; style-src 'unsafe-inline'; img-src data:; script-src 'self' " + script_policy() +
           "; form-action 'self'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"}};
  http_serve(
      fd, stop_fd, opt.limits, defaults,
      [&svc](const HttpRequest& q, HttpResponse& r) {
        bool go = false;
        svc.handle(q, r, [&] { go = svc.check(q, r); });
        return go;
      },
      [&svc](const HttpRequest& q, HttpResponse& r) { svc.handle(q, r, [&] { svc.route(q, r); }); }, svc.events);
}

std::string json_string(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace benchlog::serve
