// benchlog fleet-status: each host of an inventory with its latest report
// to the service (a run record or a block), and those that have not
// reported since a time.  The judging is pure; only the GET is not.
#include <httplib.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "benchlog/escape.h"
#include "benchlog/serve/commands.h"

namespace benchlog::serve {

namespace {

// In or after since: the service writes "YYYY-MM-DDTHH:MM:SSZ"; blocks'
// starts may read "YYYY-MM-DD HH:MM:SS".  Both compare as text once the T
// is a blank and the Z dropped.
std::string comparable(std::string t) {
  for (char& c : t)
    if (c == 'T') c = ' ';
  if (!t.empty() && t.back() == 'Z') t.pop_back();
  return t;
}

// A missing key, a null and a non-string value all give "", so callers need only one test for
// absence.
std::string text_of(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

std::vector<std::string> inventory_hosts(const std::string& text) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  std::istringstream in(text);
  std::string line;
  // Hosts may stand before the first section header, so reading starts as if inside a hosts
  // section.
  bool hosts_section = true;
  while (std::getline(in, line)) {
    size_t a = line.find_first_not_of(" \t\r");
    if (a == std::string::npos || line[a] == '#' || line[a] == ';') continue;
    if (line[a] == '[') {
      // Takes the text between the brackets, or the rest of the line when the closing one is
      // missing. "[web:vars]" gives "web:vars", whose colon turns host reading off until the next
      // header.
      std::string section = line.substr(a + 1, line.find(']') == std::string::npos ? std::string::npos
                                                                                     : line.find(']') - a - 1);
      hosts_section = section.find(':') == std::string::npos;
      continue;
    }
    if (!hosts_section) continue;
    // The name ends at the first blank, so "web1 ansible_port=22" gives "web1".
    size_t b = line.find_first_of(" \t\r", a);
    std::string name = line.substr(a, b == std::string::npos ? std::string::npos : b - a);
    // A first word containing '=' is a variable assignment, not a host.
    if (name.find('=') != std::string::npos) continue;
    if (seen.insert(name).second) out.push_back(name);
  }
  return out;
}

// Indexes the service's answer by host name, then walks the inventory, so the output follows
// inventory order and hosts the inventory lacks are left out. Each host ends up missing, failed or
// neither, and either of the first two clears ok.
std::vector<std::string> fleet_status_lines(const std::vector<std::string>& inventory, const std::string& hosts_json,
                                            const std::string& since, bool& ok) {
  ok = true;
  std::map<std::string, nlohmann::json> known;
  // Parsing without exceptions: malformed JSON yields a value that is not an array, known stays
  // empty, and every host reads as never reported.
  nlohmann::json all = nlohmann::json::parse(hosts_json, nullptr, false);
  if (all.is_array())
    for (const nlohmann::json& h : all)
      if (h.is_object()) known[text_of(h, "host")] = h;
  const std::string from = comparable(since);
  std::vector<std::string> lines;
  int missing = 0, failed = 0;
  for (const std::string& name : inventory) {
    auto it = known.find(name);
    std::string line = name + ": ";
    if (it == known.end()) {
      line += "never reported";
      ++missing;
      ok = false;
      lines.push_back(line);
      continue;
    }
    const nlohmann::json& h = it->second;
    std::string reported = text_of(h, "reported"), block = text_of(h, "last_block"), status = text_of(h, "status");
    // The latest report: a run record, else (hosts that send results only)
    // the latest block.
    std::string when = reported.empty() ? block : reported;
    // Text comparison lets since be a bare day: it is a prefix of that day's times and sorts
    // before them, so the whole day counts. An empty when sorts before any since and is not
    // recent.
    bool recent = from.empty() || comparable(when) >= from;
    if (!recent) {
      line += "not reported since " + since + " (last: " + when + (status.empty() ? "" : ", " + status) + ")";
      ++missing;
      ok = false;
    } else if (reported.empty()) {
      line += "results of " + block + " (no run record)";
    } else {
      line += "reported " + reported + ": " + status;
      auto e = h.find("exit_status");
      // An exit status of 0 counts as complete whatever the status text says.
      bool complete = status == "complete" || (e != h.end() && e->is_number_integer() && e->get<int>() == 0);
      if (!complete) {
        ++failed;
        ok = false;
        std::string tail = text_of(h, "stderr_tail");
        // Picks the last non-empty line of the tail. For "a\nfail\n", end is 5 and the newline
        // before it is at 1, so 4 characters from index 2 give "fail". A tail of newlines alone
        // adds nothing.
        size_t end = tail.find_last_not_of("\n");
        if (end != std::string::npos) {
          size_t start = tail.find_last_of('\n', end);
          line += "; it said: " + tail.substr(start == std::string::npos ? 0 : start + 1,
                                              end - (start == std::string::npos ? 0 : start + 1) + 1);
        }
      }
    }
    lines.push_back(line);
  }
  // missing and failed never count the same host, so the subtraction cannot go below zero: 10
  // hosts with 2 missing and 1 failed print "7 of 10".
  lines.push_back(std::to_string(inventory.size() - missing - failed) + " of " + std::to_string(inventory.size()) +
                  " hosts reported a complete run" + (since.empty() ? "" : " since " + since) + "; " +
                  std::to_string(failed) + " failed, " + std::to_string(missing) + " not reported");
  return lines;
}

// Exits with 2 when the arguments, inventory or token cannot be used, with 1 when the service
// gives no usable answer or a host is missing or failed, and with 0 otherwise. Local input is
// checked before the request is sent.
int fleet_status_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Returns the exit code, so a caller can report and leave in one statement.
  auto usage = [&err](const std::string& why) {
    err << "benchlog: " << why << "\n"
        << "usage: benchlog fleet-status URL --inventory FILE [--since TIME] [--token-file FILE]\n";
    return 2;
  };
  std::string url, inventory_file, since, token_file;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--inventory" || args[i] == "--since" || args[i] == "--token-file") {
      // The next argument is taken as the value even if it starts with '-'.
      if (i + 1 == args.size()) return usage(args[i] + " needs a value");
      (args[i] == "--inventory" ? inventory_file : args[i] == "--since" ? since : token_file) = args[i + 1];
      ++i;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return usage("unknown option " + args[i]);
    } else if (url.empty()) {
      url = args[i];
    } else {
      return usage("one URL only");
    }
  }
  if (url.empty()) return usage("fleet-status needs the service's URL");
  if (inventory_file.empty()) return usage("fleet-status needs --inventory FILE");
  std::string text, why;
  {
    std::ifstream in(inventory_file);
    if (!in) {
      err << "benchlog: cannot read the inventory " << inventory_file << "\n";
      return 2;
    }
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  std::vector<std::string> hosts = inventory_hosts(text);
  // With no hosts the loop in fleet_status_lines would leave ok true, and an empty inventory would
  // pass as a healthy fleet.
  if (hosts.empty()) {
    err << "benchlog: " << inventory_file << " names no host\n";
    return 2;
  }
  ServiceEndpoint e;
  if (!service_endpoint(url, e, why, err)) return usage(why);
  std::string token;
  if (!client_token(token_file, token, why)) {
    err << "benchlog: " << why << "\n";
    return 2;
  }
  httplib::Client cli(e.base);
  cli.set_connection_timeout(10);
  cli.set_read_timeout(60);
  if (e.https) cli.enable_server_certificate_verification(true);
  httplib::Headers headers;
  // Without a token the request goes out with no Authorization header, and the service decides
  // whether to answer.
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  // The prefix serves a service mounted below a path: "/bench" asks for "/bench/api/hosts".
  auto res = cli.Get((e.prefix + "/api/hosts").c_str(), headers);
  if (!res) {
    err << "benchlog: cannot reach " << e.base << " (" << httplib::to_string(res.error()) << ")\n";
    return 1;
  }
  if (res->status != 200) {
    err << "benchlog: " << e.base << "/api/hosts answered " << res->status << "\n";
    return 1;
  }
  bool ok = false;
  // The lines carry text received from the service, such as stderr tails, so each passes through
  // terminal_text before printing. ok is already set when the loop starts, since the call builds
  // all lines first.
  for (const std::string& line : fleet_status_lines(hosts, res->body, since, ok)) out << terminal_text(line) << "\n";
  return ok ? 0 : 1;
}

}  // namespace benchlog::serve
