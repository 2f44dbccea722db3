// The subcommands serve, token and upload.
#include <httplib.h>

#include <malloc.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include <unistd.h>

#include "benchlog/benchlog.h"
#include "benchlog/contention.h"
#include "benchlog/env_json.h"
#include "benchlog/infile.h"
#include "benchlog/names.h"
#include "benchlog/run_json.h"
#include "benchlog/serve/app/app.h"
#include "benchlog/serve/commands.h"
#include "benchlog/serve/httpd/httpd.h"

namespace benchlog::serve {

namespace {

// Turns a command line into an exit status: serve_main picks a handler by args[0], and a handler
// settles its arguments before it opens a database or a connection. Status 2 means a usage error,
// 1 a failure at work. The uploading side goes file by file, posts each results file on its own so
// that one failure leaves the others to go ahead, and keeps what it read beside them in per-folder
// maps that live for one command. The serving side is set up in a fixed order: allocator, store
// and schema, signal mask, watcher, listening socket, then serve_app, which holds the thread until
// the server stops. Answers go to out, diagnostics to err.
const char kUsage[] =
    "usage: benchlog serve [--db PATH|postgresql://...] [--listen ADDR:PORT] [--read-token]\n"
    "                      [--alert-command CMD] [--alert-url URL] [--no-changes]\n"
    "                      [--db-timeout SECONDS] [--trusted-proxy ADDR]... [--memory SIZE]\n"
    "                      [--send-timeout SECONDS] [--send-rate SIZE]\n"
    "       benchlog token add NAME [--read|--upload] [--db ...]   prints a new token once\n"
    "       benchlog token list [--db ...]\n"
    "       benchlog token revoke NAME [--db ...]\n"
    "       benchlog upload URL [PATH...] [--token-file FILE] [--host NAME] [--run-status STATUS]\n"
    "       benchlog fleet-status URL --inventory FILE [--since TIME] [--token-file FILE]\n"
    "The default database is results.sqlite, the default address 127.0.0.1:8080.\n"
    "upload sends each results file (PATH or the results files in directory PATH,\n"
    "default '.') to URL/api/upload with the token of --token-file or BENCHLOG_TOKEN,\n"
    "naming the machine NAME, else the \"host\" of the folder's run.json, else this host,\n"
    "with its records of the contention.jsonl beside it; --run-status also sends how\n"
    "the run of that one folder ended (an exit status or a line of text), with its\n"
    "run.json and the end of its stderr.txt, whether or not it left results.\n"
    "fleet-status lists each host of an Ansible inventory (INI) with its latest\n"
    "report to the service, and those that have not reported since TIME.\n"
    "Each change event found in a machine's history after an upload is sent as JSON\n"
    "to CMD (run by /bin/sh, the event on its standard input) and to URL (a POST);\n"
    "--no-changes searches for none.\n"
    "A token reads (pages and API with --read-token, and logs in) and uploads;\n"
    "--read makes one that only reads, --upload one that only uploads.\n"
    "--trusted-proxy names a proxy (as its address connects) whose X-Forwarded-Proto\n"
    "and X-Forwarded-Host are believed: https there makes the login cookie Secure;\n"
    "its X-Forwarded-For names the client the connection caps count.\n"
    "--memory bounds what the service holds (default 512M): past it requests get 503.\n"
    "--db-timeout bounds each PostgreSQL connect and statement (default 5 s); past it\n"
    "the request is answered 503.\n"
    "An answer must be taken within --send-timeout (default 10 s) plus its size at\n"
    "--send-rate a second (default 32K); a client reading slower is closed.\n";

// Returns 2 so that a handler can report and leave in one statement: return usage(err, why).
int usage(std::ostream& err, const std::string& why) {
  err << "benchlog: " << why << "\n" << kUsage;
  return 2;
}

// A database that can hold tokens across runs: not empty, not SQLite's
// in-memory one (each connection would get its own, empty).
bool lasting_db(const std::string& db) { return !db.empty() && db != ":memory:"; }
const char kNotLasting[] = "--db needs a file or a postgresql:// URL (an in-memory database holds no token)";

// 16 MB, the bound for whatever goes through read_whole: results files, contention records, the
// token file, run.json and stderr.txt.
constexpr size_t kMaxFile = 16u << 20;
// tolower is undefined for a negative char, hence the cast to unsigned char. Both the keys of
// folder_records and the name looked up in them pass through here, so they match whatever their
// case.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The results files of a path: the path itself, or a directory's results
// files as benchlog reads them.
std::vector<std::string> result_files(const std::string& path) {
  struct stat st;
  // A path that cannot be examined is handed back as if it were a file: upload_main then fails to
  // read it, names it in the message and sets the status to 1. A directory without results files
  // gives an empty list instead, which is no error here.
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {path};
  std::vector<std::string> names, out;
  folder_results_files(path, names);
  for (const std::string& n : names) out.push_back(path + "/" + n);
  return out;
}

// On failure why is filled in even when read_bounded gave no reason, so callers can print it
// without a check.
bool read_whole(const std::string& path, std::string& text, std::string& why) {
  if (read_bounded(path, kMaxFile, text, why)) return true;
  if (why.empty()) why = "cannot read it";
  return false;
}

// What a folder says of its latest suite run: its env.json (empty when
// none), and from its run.json the run's recorded start and its repeat (1
// without one): the record and the run belong to that many last blocks of
// each results file.
struct FolderRun {
  std::string env, start;
  int repeat = 1;
};
// What is missing or malformed leaves its default in place and prints nothing: no env, no start, a
// repeat of 1. An empty dir stands for the current folder, as upload_main passes it for a file
// named without a slash.
FolderRun folder_env(const std::string& dir) {
  FolderRun f;
  std::string path, text, why;
  EnvRecord r;
  if (read_env_json(dir.empty() ? "." : dir, r, why)) f.env = r.text;
  if (read_run_json(dir.empty() ? "." : dir, path, text)) {
    // With exceptions off, bad JSON gives a discarded value. It is not an object, so the checks
    // below pass over it.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    // Clamped while still 64 bits wide, then narrowed: 0 becomes 1 and 5000 becomes 1000. The
    // service clamps env_runs to the same 1 to 1000.
    if (j.is_object() && j.contains("repeat") && j["repeat"].is_number_integer())
      f.repeat = static_cast<int>(std::clamp<int64_t>(j["repeat"].get<int64_t>(), 1, 1000));
    if (j.is_object() && j.contains("start") && j["start"].is_string()) f.start = j["start"].get<std::string>();
  }
  return f;
}

// The lines of the contention.jsonl in folder dir by the results file they
// belong to (lower case), read once per folder; its problems are printed
// when it is read (the service reads what is sent by the same reader).
const std::map<std::string, std::string>& folder_records(std::map<std::string, std::map<std::string, std::string>>& cache,
                                                         const std::string& dir, std::ostream& err) {
  // The empty entry goes in before the file is read, so a folder whose record is missing or
  // unreadable counts as read too, and its message is printed once. References into a std::map
  // survive later insertions, so the one returned stays good as other folders are added.
  auto [it, fresh] = cache.try_emplace(dir);
  if (!fresh) return it->second;
  // dir is empty or ends in a slash, so the name is appended as it is.
  const std::string path = dir + kContentionFileName;
  struct stat st;
  std::string text, why;
  // No record beside the results is an ordinary case and stays silent; one that exists but cannot
  // be read is reported below.
  if (stat(path.c_str(), &st) != 0) return it->second;
  if (!read_whole(path, text, why)) {
    err << "benchlog: " << path << ": " << why << "; its results are sent without it\n";
    return it->second;
  }
  // This join serves only to collect the diagnostics and is then dropped; what is sent comes from
  // the loop over the raw lines.
  ContentionJoin check;
  std::vector<Diagnostic> problems;
  add_contention_text(check, path, text, problems);
  for (const Diagnostic& d : problems) err << "benchlog: " << terminal_text(format_diagnostic(d)) << "\n";
  size_t p = 0;
  // The last line needs no newline: for "a\nb", of size 3, the first pass takes "a" and sets p to
  // 2, the second takes "b" with nl at 3 and sets p to 4, which ends the loop.
  while (p < text.size()) {
    size_t nl = text.find('\n', p);
    if (nl == std::string::npos) nl = text.size();
    std::string_view line(text.data() + p, nl - p);
    p = nl + 1;
    ContentionRecord r;
    // A line that does not parse is left out of what is sent. The others are kept as written, in
    // file order, each ended by a newline, under the lower-case name of their results file.
    if (parse_contention_line(line, r)) (it->second[lower(r.file)] += line) += "\n";
  }
  return it->second;
}

// Everything but letters, digits, '.', '_' and '-' becomes %XX, so '&' or '=' in a name cannot
// split the query: "a b&c" gives "a%20b%26c". The bytes are taken as unsigned, so each needs just
// two hex digits, and buf holds the percent sign, those two and the ending zero.
std::string url_encode(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    if (isalnum(c) || c == '.' || c == '_' || c == '-') out += static_cast<char>(c);
    else snprintf(buf, sizeof buf, "%%%02X", c), out += buf;
  }
  return out;
}

// A text of nothing but blanks gives an empty one, which lets upload_main treat a blank token file
// as no token. For " ab\n", a is 1 and b is 2, so two characters are kept.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

}  // namespace

// The file wins over the environment variable. Finding neither is still success with an empty
// token, and the caller decides whether it can go on without one; false means only that a named
// file could not be read.
bool client_token(const std::string& token_file, std::string& token, std::string& why) {
  token.clear();
  if (!token_file.empty()) {
    if (!read_whole(token_file, token, why)) return why = token_file + ": " + why, false;
  } else if (const char* t = getenv("BENCHLOG_TOKEN")) {
    token = t;
  }
  // A token file usually ends in a newline, which must not get into the Authorization header.
  token = trim(token);
  return true;
}

bool service_endpoint(const std::string& url, ServiceEndpoint& e, std::string& why, std::ostream& err) {
  size_t scheme = url.find("://");
  std::string kind = scheme == std::string::npos ? "" : url.substr(0, scheme);
  if (kind != "http" && kind != "https") return why = "the URL must start with http:// or https://", false;
  // The search starts past "://", so its slashes are not taken for the start of the path. Without
  // a path, slash is npos and base is the whole URL.
  size_t slash = url.find('/', scheme + 3);
  e.base = url.substr(0, slash);
  e.prefix = slash == std::string::npos ? "" : url.substr(slash);
  e.https = kind == "https";
  while (!e.prefix.empty() && e.prefix.back() == '/') e.prefix.pop_back();
  // Only the host is wanted for the loopback test. Brackets are taken off an IPv6 address before
  // any port is looked for, since it has colons of its own: "[::1]:8080" gives "::1", while
  // "localhost:8080" is cut at its last colon.
  std::string server = e.base.substr(scheme + 3);
  if (server.size() > 1 && server[0] == '[') server = server.substr(1, server.find(']') - 1);
  else server = server.substr(0, server.rfind(':') == std::string::npos ? server.size() : server.rfind(':'));
  // This only warns; the upload goes ahead over plain HTTP.
  if (kind == "http" && server.rfind("127.", 0) != 0 && server != "::1" && server != "localhost")
    err << "benchlog: warning: " << e.base << " is plain HTTP: the token and the results cross the network\n"
           "unencrypted. Use https:// (the service behind a TLS proxy).\n";
  return true;
}

namespace {

// The run record of --run-status: the status (an exit status, or a line
// such as make fleet's), the folder's run.json and the end of its
// stderr.txt.
std::string run_record_body(const std::string& run_status, const std::string& folder) {
  nlohmann::json j;
  // Three digits at most, so stoi cannot overflow. "0" is sent as exit_status 0 with status
  // "complete", "137" as 137 with "run-suite exited 137"; "timed out" is sent as that text with a
  // null exit_status.
  bool number = !run_status.empty() && run_status.size() <= 3 &&
                run_status.find_first_not_of("0123456789") == std::string::npos;
  if (number) {
    int code = std::stoi(run_status);
    j["exit_status"] = code;
    j["status"] = code == 0 ? "complete" : "run-suite exited " + run_status;
  } else {
    j["exit_status"] = nullptr;
    j["status"] = run_status;
  }
  std::string text, why;
  // Stays null when run.json is missing or is not a JSON object; the service stores a run only
  // when it is an object.
  nlohmann::json run = nullptr;
  if (read_whole(folder + "/run.json", text, why)) {
    run = nlohmann::json::parse(text, nullptr, false);
    // A discarded value must not reach dump, which would write it as text that is not JSON.
    if (!run.is_object()) run = nullptr;
  }
  j["run"] = run;
  std::string tail;
  // The end is what is kept, as that is where a failing run tells why. 4096 bytes stay within the
  // 8192 the service keeps.
  if (read_whole(folder + "/stderr.txt", text, why)) tail = text.size() > 4096 ? text.substr(text.size() - 4096) : text;
  j["stderr_tail"] = tail;
  // Cutting at a byte count can split a UTF-8 character, and standard error may hold any bytes.
  // The replace handler substitutes what is invalid, where the default one would throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Returns 0 when every file was accepted, 1 when any failed or none was found, 2 when the
// arguments or the token do not serve. The first word that is no option is the URL, the later ones
// are paths.
int upload_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string url, token_file, host, run_status;
  bool with_run = false;
  std::vector<std::string> paths;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--token-file") {
      if (i + 1 == args.size()) return usage(err, "--token-file needs a file");
      token_file = args[++i];
    } else if (args[i] == "--host") {
      // The name must come through upload_host unchanged: one that would be altered is refused
      // here rather than filed under a different host.
      if (i + 1 == args.size() || upload_host(args[i + 1]) != args[i + 1] || args[i + 1].empty())
        return usage(err, "--host needs a name of letters, digits, '.', '_' and '-'");
      host = args[++i];
    } else if (args[i] == "--run-status") {
      if (i + 1 == args.size() || args[i + 1].empty()) return usage(err, "--run-status needs the run's status");
      run_status = args[++i];
      with_run = true;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return usage(err, "unknown option " + args[i]);
    } else if (url.empty()) {
      url = args[i];
    } else {
      paths.push_back(args[i]);
    }
  }
  if (url.empty()) return usage(err, "upload needs the service's URL");
  if (paths.empty()) paths.push_back(".");
  // The record takes run.json and stderr.txt from paths[0] alone, so several paths would leave it
  // unclear whose run ended.
  if (with_run && paths.size() != 1) return usage(err, "--run-status goes with one results folder");
  std::string token, why;
  if (!client_token(token_file, token, why)) {
    err << "benchlog: " << why << "\n";
    return 2;
  }
  if (token.empty()) return usage(err, "upload needs a token: BENCHLOG_TOKEN or --token-file");
  ServiceEndpoint endpoint;
  if (!service_endpoint(url, endpoint, why, err)) return usage(err, why);
  const std::string &base = endpoint.base, &prefix = endpoint.prefix;
  httplib::Client cli(base);
  cli.set_connection_timeout(10);
  cli.set_read_timeout(120);
  // With verification on, a server whose certificate does not check out fails the handshake,
  // before the header with the token is sent.
  if (endpoint.https) cli.enable_server_certificate_verification(true);
  httplib::Headers headers{{"Authorization", "Bearer " + token}};

  // Once set to 1, status stays 1 while the loop goes on to the remaining files.
  int status = 0, files = 0;
  // Both maps outlive the loops over paths, so the files of a folder share one reading of its
  // records even when they are named one by one.
  std::map<std::string, std::map<std::string, std::string>> sidecars;
  std::map<std::string, FolderRun> envs;  // per folder
  for (const std::string& p : paths) {
    for (const std::string& f : result_files(p)) {
      ++files;
      std::string text, why;
      if (!read_whole(f, text, why)) {
        err << "benchlog: " << f << ": " << why << "\n";
        status = 1;
        continue;
      }
      // "out/a.txt" gives the name "a.txt" and the folder "out/"; a bare "a.txt" gives itself and
      // an empty folder.
      size_t slash = f.find_last_of('/');
      std::string name = f.substr(slash == std::string::npos ? 0 : slash + 1);
      std::string who = host.empty() ? folder_host(slash == std::string::npos ? "." : f.substr(0, slash + 1)) : host;
      if (who.empty()) {
        // The buffer is zeroed and its last byte is kept from gethostname, so a name cut short is
        // still terminated.
        char buf[256] = {};
        if (gethostname(buf, sizeof buf - 1) == 0) who = buf;
      }
      // With the file, its own lines of the contention record beside it.
      const std::string dir = slash == std::string::npos ? "" : f.substr(0, slash + 1);
      const auto& records = folder_records(sidecars, dir, err);
      auto own = records.find(lower(name));
      // And the folder's environment record, for its latest run's blocks.
      auto env = envs.find(dir);
      if (env == envs.end()) env = envs.emplace(dir, folder_env(dir)).first;
      std::string path = prefix + "/api/upload?file=" + url_encode(name) + "&host=" + url_encode(upload_host(who));
      // Left out when the folder told neither. The service then reads env_runs as 0 and clamps it
      // to 1, and takes the run's start as empty.
      if (!env->second.env.empty() || !env->second.start.empty())
        path += "&env_runs=" + std::to_string(env->second.repeat) + "&run_start=" + url_encode(env->second.start);
      httplib::MultipartFormDataItems items{{"file", text, name, "text/plain"}};
      if (own != records.end()) items.push_back({"file", own->second, kContentionFileName, "application/x-ndjson"});
      if (!env->second.env.empty()) items.push_back({"file", env->second.env, "env.json", "application/json"});
      // A file with nothing beside it goes as a plain body, which the service can read in place; a
      // form costs it a copy of each part, so it is used only when there are records to send
      // along.
      auto res = items.size() == 1 ? cli.Post(path.c_str(), headers, text, "text/plain")
                                   : cli.Post(path.c_str(), headers, items);
      // No response at all: the connection, the TLS handshake or the wait for an answer failed. A
      // refusal by the service does have a response and is handled below.
      if (!res) {
        err << "benchlog: " << f << ": cannot reach " << base << " (" << httplib::to_string(res.error()) << ")\n";
        status = 1;
        continue;
      }
      // An answer need not come from the service: a proxy's error page is no JSON, parses to a
      // discarded value, and only its status is printed.
      nlohmann::json j = nlohmann::json::parse(res->body, nullptr, false);
      if (res->status == 200 && j.is_object()) {
        out << f << ": " << j.value("blocks_added", 0) << " blocks added, " << j.value("blocks_known", 0)
            << " already known\n";
      } else {
        err << "benchlog: " << f << ": the service answered " << res->status;
        if (j.is_object() && j.contains("error") && j["error"].is_string())
          err << ": " << terminal_text(j["error"].get<std::string>());
        err << "\n";
        status = 1;
      }
      // Problems come with a 200 too, when some blocks were taken and others not, and with the 400
      // for an upload without any block; they are printed either way.
      if (j.is_object() && j.contains("problems") && j["problems"].is_array())
        for (const auto& m : j["problems"])
          if (m.is_string()) err << terminal_text(m.get<std::string>()) << "\n";
    }
  }
  if (with_run) {
    // The run's record, also when it left no results (a failed run).
    std::string who = host.empty() ? folder_host(paths[0] + "/") : host;
    if (who.empty()) {
      char buf[256] = {};
      if (gethostname(buf, sizeof buf - 1) == 0) who = buf;
    }
    const std::string path = prefix + "/api/runs?host=" + url_encode(upload_host(who));
    auto res = cli.Post(path.c_str(), headers, run_record_body(run_status, paths[0]), "application/json");
    if (!res) {
      err << "benchlog: the run record: cannot reach " << base << " (" << httplib::to_string(res.error()) << ")\n";
      return 1;
    }
    if (res->status != 200) {
      err << "benchlog: the run record: the service answered " << res->status << "\n";
      return 1;
    }
    out << paths[0] << ": the run's record sent (" << terminal_text(run_status) << ")\n";
    // Returns before the test for no files: with --run-status, a run that left no results is a
    // proper thing to report. Files that failed above still make it 1.
    return status;
  }
  if (files == 0) {
    err << "benchlog: no results files found\n";
    return 1;
  }
  return status;
}

int token_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string db = "results.sqlite";
  std::vector<std::string> words;
  // Given --read alone, can_read is true and can_upload is false || !true, so false; --upload
  // alone is the reverse. With neither or both, the two come out true.
  bool read_only = false, upload_only = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--db") {
      if (i + 1 == args.size()) return usage(err, "--db needs a database");
      db = args[++i];
    } else if (args[i] == "--read" || args[i] == "--upload") {
      (args[i] == "--read" ? read_only : upload_only) = true;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return usage(err, "unknown option " + args[i]);
    } else {
      words.push_back(args[i]);
    }
  }
  if (!lasting_db(db)) return usage(err, kNotLasting);
  if (words.empty()) return usage(err, "token needs add, list or revoke");
  const std::string& what = words[0];
  // The words are judged before open_store, so a mistyped command touches no database.
  if ((what == "add" || what == "revoke") && (words.size() != 2 || !valid_token_name(words[1])))
    return usage(err, "token " + what + " needs one NAME of letters, digits, '.', '_' or '-'");
  if (what == "list" && words.size() != 1) return usage(err, "token list takes no name");
  if (what != "add" && what != "revoke" && what != "list") return usage(err, "unknown token command " + what);
  if ((read_only || upload_only) && what != "add") return usage(err, "--read and --upload are for token add");
  // Neither or both: the token reads and uploads.
  bool can_read = read_only || !upload_only, can_upload = upload_only || !read_only;
  std::unique_ptr<Store> store = open_store(db);
  try {
    if (what == "add") {
      // add_token gets only the hash, the same sha256_hex by which login looks a token up, so the
      // printed text is the one copy and cannot be had again from the store.
      std::string token = new_token();
      if (!add_token(*store, words[1], sha256_hex(token), can_read, can_upload)) {
        err << "benchlog: a token named " << words[1] << " exists already\n";
        return 1;
      }
      // The token goes alone to out and the remark to err, so redirecting the output to a file
      // saves just the token.
      out << token << "\n";
      err << "benchlog: token " << words[1] << " added ("
          << (can_read && can_upload ? "reads and uploads" : can_read ? "reads only" : "uploads only")
          << "); it is shown only this once\n";
    } else if (what == "revoke") {
      if (!revoke_token(*store, words[1])) {
        err << "benchlog: no live token named " << words[1] << "\n";
        return 1;
      }
      out << "revoked " << words[1] << "\n";
    } else {
      // Revoked tokens are printed as well, with the time they were revoked.
      for (const TokenRow& t : list_tokens(*store))
        out << t.name << "  " << (t.read && t.upload ? "read upload" : t.read ? "read" : "upload") << "  added "
            << t.created << (t.revoked.empty() ? "" : "  revoked " + t.revoked) << "\n";
    }
  } catch (const std::exception& e) {
    err << "benchlog: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

// "512M", "2G", "65536K" or a count of bytes.
bool memory_size(const std::string& text, size_t& bytes) {
  size_t digits = text.find_first_not_of("0123456789");
  // Twelve characters at most keep the digits within what stoull can hold; a text that starts with
  // anything but a digit, as "-1" or "M", is refused.
  if (digits == 0 || text.size() > 12) return false;
  std::string unit = digits == std::string::npos ? "" : text.substr(digits);
  // One letter is the whole unit: "MB" matches none and gives -1, which is refused.
  int shift = unit.empty() ? 0 : unit == "K" || unit == "k" ? 10 : unit == "M" || unit == "m" ? 20 : unit == "G" || unit == "g" ? 30 : -1;
  if (shift < 0) return false;
  // "512M" has its first non-digit at 3 and a shift of 20, so 512 << 20 = 536870912 bytes.
  bytes = static_cast<size_t>(std::stoull(text.substr(0, digits))) << shift;
  return true;
}

int serve_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ServeOptions opt;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--db" || args[i] == "--listen") {
      if (i + 1 == args.size()) return usage(err, args[i] + " needs a value");
      (args[i] == "--db" ? opt.db : opt.listen) = args[i + 1];
      ++i;
    } else if (args[i] == "--db-timeout" || args[i] == "--send-timeout") {
      const std::string v = i + 1 < args.size() ? args[i + 1] : "";
      // Four digits at most, so 1 to 9999 seconds: stoi cannot overflow, and 9999 times 1000
      // milliseconds still fits an int.
      if (v.empty() || v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos || std::stoi(v) < 1)
        return usage(err, args[i] + " takes whole seconds, at least 1");
      if (args[i] == "--db-timeout") opt.db_timeout_ms = std::stoi(v) * 1000;
      else opt.send_timeout_s = std::stoi(v);
      ++i;
    } else if (args[i] == "--send-rate") {
      if (i + 1 == args.size() || !memory_size(args[i + 1], opt.send_rate) || opt.send_rate < 1024)
        return usage(err, "--send-rate takes a size a second of at least 1K (as 32K or 1M)");
      ++i;
    } else if (args[i] == "--trusted-proxy") {
      if (i + 1 == args.size() || args[i + 1].empty()) return usage(err, "--trusted-proxy needs an address");
      opt.trusted_proxies.push_back(args[++i]);
    } else if (args[i] == "--read-token") {
      opt.read_token = true;
    } else if (args[i] == "--no-changes") {
      opt.changes = false;
    } else if (args[i] == "--alert-command" || args[i] == "--alert-url") {
      if (i + 1 == args.size() || args[i + 1].empty()) return usage(err, args[i] + " needs a value");
      // The increment moves i onto the value, so the option's own name is at args[i - 1] from here
      // on.
      const std::string& v = args[++i];
      if (args[i - 1] == "--alert-url" && v.rfind("http://", 0) != 0 && v.rfind("https://", 0) != 0)
        return usage(err, "--alert-url must start with http:// or https://");
      (args[i - 1] == "--alert-command" ? opt.alerts.command : opt.alerts.url) = v;
    } else if (args[i] == "--memory") {
      if (i + 1 == args.size() || !memory_size(args[i + 1], opt.memory) || opt.memory < (size_t(16) << 20))
        return usage(err, "--memory takes a size of at least 16M (as 512M or 2G)");
      ++i;
    } else {
      return usage(err, "unknown argument " + args[i]);
    }
  }
  if (!lasting_db(opt.db)) return usage(err, kNotLasting);
  // Alerts are sent for the changes the watcher finds, so asking for alerts with the search off is
  // refused rather than left silent.
  if (!opt.changes && (!opt.alerts.command.empty() || !opt.alerts.url.empty()))
    return usage(err, "--no-changes finds no change to alert about");
  return run_server(opt, out, err);
}

bool loopback(const std::string& host) {
  return host.rfind("127.", 0) == 0 || host == "::1" || host == "localhost";
}

}  // namespace

// args[0] must be there: it is the subcommand's name, and anything other than the three compared
// here is run as upload. Help is recognised only as the first argument after it.
int serve_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() > 1 && (args[1] == "-h" || args[1] == "--help")) {
    out << kUsage;
    return 0;
  }
  if (args[0] == "serve") return serve_command(args, out, err);
  if (args[0] == "token") return token_main(args, out, err);
  if (args[0] == "fleet-status") return fleet_status_main(args, out, err);
  return upload_main(args, out, err);
}

// Returns 2 for a bad listen address, 1 when the store or the socket cannot be set up, and 0 once
// the server was stopped.
int run_server(const ServeOptions& opt, std::ostream& out, std::ostream& err) {
  std::string host;
  int port = 0;
  if (!split_listen(opt.listen, host, port)) {
    err << "benchlog: --listen takes ADDR:PORT, not '" << opt.listen << "'\n";
    return 2;
  }
  // Freed memory goes back to the system: blocks of 1 MB and more (answers,
  // bodies, an upload's text) are mapped apart and unmapped when freed,
  // and the workers share a few arenas, each trimmed after a large request
  // (httpd's pool).
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_ARENA_MAX, 4);
  std::unique_ptr<Store> store = open_store(opt.db, opt.db_timeout_ms);
  store->max_connections = 32;
  try {
    // The empty function is enough, as the connection itself does the work. It is done here so
    // that a database that cannot be used shows at the start and not at the first request.
    with_db(*store, [](Db&) {});  // creates or migrates the schema now
    // The / page's headlines of blocks stored before machine_programs.
    auto t0 = std::chrono::steady_clock::now();
    if (size_t n = fill_headlines(*store, headline_text))
      err << "benchlog: the machine list's headlines made for " << n << " programs in "
          << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count()
          << " ms\n";
  } catch (const Unavailable& e) {
    // Only this failure lets the start go on, since the database may come back; any other ends the
    // command with 1.
    err << "benchlog: " << e.what() << "\n(serving anyway: answers are 503 until the database is back)\n";
  } catch (const std::exception& e) {
    err << "benchlog: " << e.what() << "\n";
    return 1;
  }

  // SIGINT and SIGTERM stop the server: blocked in every thread, read
  // through a signalfd by the connection loop.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Threads inherit the mask of the one that starts them, so it has to be set before the first is
  // started. A signal left unblocked would take its default action and end the process instead of
  // arriving at the signalfd.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A client that closes early would otherwise kill the process on the next write; ignored, the
  // write fails with EPIPE.
  signal(SIGPIPE, SIG_IGN);
  // Closed on exec, so programs started from here do not inherit it, and non-blocking, so a read
  // with no signal pending returns at once.
  int stop_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC | SFD_NONBLOCK);

  // Change events: each upload's machines are searched in the watcher's thread.
  Watcher watcher;
  // A borrowed pointer: the store must outlive the watcher, which the order of these locals
  // ensures.
  watcher.store = store.get();
  watcher.alerts = opt.alerts;
  watcher.log = &err;
  watcher.enabled = opt.changes;
  // Half the memory for bodies arriving and answers leaving (httpd), a
  // quarter for uploads being read and machines being searched, the rest
  // for the caches and the workers.
  MemoryGate gate;
  // Of 512M, 128M go to this gate, 256M to httpd and 64M to the comparison cache, which leaves 64M
  // for the rest.
  gate.most = opt.memory / 4;
  watcher.gate = &gate;
  // Locals are destroyed in reverse order, so this one, declared last, stops the watcher while the
  // gate and the store it uses still exist. It also covers the early return when the socket cannot
  // be opened.
  struct StopWatcher {
    Watcher& w;
    ~StopWatcher() { watcher_stop(w); }
  } stop_watcher{watcher};
  watcher_start(watcher);  // after the mask: its threads leave the stop signals to the loop

  std::string why;
  int fd = listen_on(host, port, why);
  if (fd < 0) {
    err << "benchlog: cannot listen on " << opt.listen << ": " << why << "\n";
    return 1;
  }
  if (!loopback(host))
    err << "benchlog: warning: listening on " << host
        << ", not loopback. The service speaks plain HTTP: tokens and results cross the network\n"
           "unencrypted. Put it behind a TLS proxy (nginx, for one) and listen on 127.0.0.1.\n";
  std::string where = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  // endl flushes, so whoever waits for this line sees it before serve_app takes over the thread.
  out << "benchlog: serving " << display_db(opt.db) << " on http://" << where << ":" << port << "/" << std::endl;

  AppOptions app;
  app.read_token = opt.read_token;
  app.trusted_proxies = opt.trusted_proxies;
  // An eighth for the machines kept between requests.
  app.cache_memory = opt.memory / 8;
  // A reference into app, so what is set here reaches serve_app with it. At 512M the lines below
  // give 16 workers and let 7 uploads wait; at 64M there are 2 workers and none may wait.
  HttpLimits& limits = app.limits;
  limits.memory = opt.memory / 2;
  limits.send_seconds = opt.send_timeout_s;
  limits.min_send_rate = opt.send_rate;
  // A worker building a large page holds a few MB: with little memory,
  // fewer workers (16 from 512M).
  limits.workers = static_cast<int>(std::clamp<size_t>(opt.memory >> 25, 2, 16));
  // Uploads waiting for the gate hold workers: at most half of them do,
  // less the one reading.
  gate.max_waiting = std::max(0, limits.workers / 2 - 1);
  // The proxies are needed twice: app's copy is for the login's origin and https checks, this one
  // for telling which client a connection counts against.
  limits.trusted_proxies = opt.trusted_proxies;
  serve_app(*store, watcher, app, fd, stop_fd);
  close(fd);
  close(stop_fd);
  return 0;
}

std::string display_db(const std::string& db) {
  // A password in a PostgreSQL URL is not printed.
  size_t scheme = db.find("://");
  if (scheme == std::string::npos) return db;
  size_t at = db.find('@', scheme);
  // Starting 3 past the scheme skips its own colon, so the first one found follows a user name or
  // a host.
  size_t colon = db.find(':', scheme + 3);
  if (at == std::string::npos || colon == std::string::npos || colon > at) return db;
  return db.substr(0, colon + 1) + "***" + db.substr(at);
}

}  // namespace benchlog::serve
