// The running service: benchlog serve on a free loopback port with a fresh
// SQLite file, and the same against a throw-away PostgreSQL cluster (made
// with initdb in the test's folder, run as an ordinary user).  Uploads,
// the status codes of the security rules, hostile text, the pages in
// headless Chromium, SIGKILL during concurrent uploads, and PostgreSQL
// going away and coming back.
// Over 600 lines: every case runs on both databases through one
// parameterised fixture (ServeTest), which a split would instantiate again.
#include <fcntl.h>
#include <glob.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <gtest/gtest.h>

#include <chrono>

#include <atomic>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "benchlog/serve/app/app.h"
#include "tests/serve_fixture.h"
#include "tests/test_files.h"

using namespace benchlog::serve;
using nlohmann::json;

namespace {

// Headless Chromium loads url; returns the DOM, and the console messages in console.
std::string chromium_dom(const std::string& url, const std::string& dir, std::string& console) {
  std::string out = dir + "/dom.html", err = dir + "/chromium.err";
  int status = run({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--enable-logging=stderr", "--v=0",
                    "--user-data-dir=" + dir + "/chromium", "--dump-dom", url},
                   out, err);
  EXPECT_EQ(status, 0) << url;
  console.clear();
  for (const std::string& line : split_lines(read_file(err)))
    if (line.find(":CONSOLE") != std::string::npos) console += line + "\n";
  return read_file(out);
}

// text holds each of present and none of absent (one check each, naming the
// part and showing text when it fails).
void expect_text(const std::string& text, std::initializer_list<std::string> present,
                 std::initializer_list<std::string> absent = {}) {
  for (const std::string& part : present)
    EXPECT_NE(text.find(part), std::string::npos) << "lacks \"" << part << "\":\n" << text;
  for (const std::string& part : absent)
    EXPECT_EQ(text.find(part), std::string::npos) << "holds \"" << part << "\":\n" << text;
}

int64_t machine_with_brand(const std::string& url, const std::string& brand) {
  auto r = get(url, "/api/machines");
  if (!r || r->status != 200) return 0;
  for (const json& m : json::parse(r->body))
    if (m["brand"] == brand) return m["id"].get<int64_t>();
  return 0;
}

TEST_P(ServeTest, UploadsSecurityRulesAndPages) {
  std::string token = add_token("lab");
  ASSERT_EQ(token.size(), 64u);
  Server s;
  ASSERT_TRUE(s.start({"--db", db, "--listen", "127.0.0.1:0"}, scratch.dir)) << s.err();
  EXPECT_EQ(s.err().find("warning"), std::string::npos);

  // One file through HTTP: the JSON counts; then the whole folder through
  // benchlog upload, where only the three other files are new.
  std::string whets = fixture("machineA/Whets.txt");
  auto r = post(s.url, token, "Whets.txt", whets);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  json j = json::parse(r->body);
  EXPECT_EQ(j["blocks_added"], 2);
  EXPECT_EQ(j["blocks_known"], 0);
  EXPECT_TRUE(j["problems"].is_array());
  std::string token_file = scratch.dir + "/token-lab";
  std::string out = scratch.dir + "/upload.out";
  EXPECT_EQ(run({BENCHLOG_BIN, "upload", s.url, std::string(BENCHLOG_FIXTURES) + "/machineA", "--token-file",
                 token_file},
                out),
            0);
  std::string o = read_file(out);
  expect_text(o, {"Whets.txt: 0 blocks added, 2 already known", "Hoplog.txt: 4 blocks added, 0 already known",
                  "DUZIdid.txt: 2 blocks added, 0 already known"});
  // A second upload of the same files adds nothing.
  EXPECT_EQ(run({BENCHLOG_BIN, "upload", s.url, std::string(BENCHLOG_FIXTURES) + "/machineA", "--token-file",
                 token_file},
                out),
            0);
  o = read_file(out);
  expect_text(o, {"Hoplog.txt: 0 blocks added, 4 already known"}, {"blocks added, 0 already"});
  EXPECT_EQ(open_db()->query("SELECT COUNT(*) FROM blocks"), Rows{{"10"}});

  // No token, a wrong token, a 17 MB body, a body without a block.
  r = post(s.url, "", "Whets.txt", whets);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  r = post(s.url, std::string(64, '0'), "Whets.txt", whets);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  r = post(s.url, token, "Whets.txt", std::string(17u << 20, 'x'));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  r = post(s.url, token, "Whets.txt", "this is no results file\n\x01\x02\x03\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  j = json::parse(r->body);
  EXPECT_EQ(j["blocks_added"], 0);
  ASSERT_FALSE(j["problems"].empty());
  EXPECT_EQ(j["problems"][0].get<std::string>().rfind("Whets.txt", 0), 0u) << r->body;

  // Hostile text in the brand line is stored and shown as text.
  const std::string hostile = "Evil '; DROP TABLE figures; -- <script>alert(1)</script>";
  std::string evil = whets;
  replace_all(evil, "AMD EPYC", hostile);
  r = post(s.url, token, "../../etc/Whets.txt", evil);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(json::parse(r->body)["blocks_added"], 1);
  int64_t id = machine_with_brand(s.url, hostile);
  ASSERT_GT(id, 0);
  int64_t plain = machine_with_brand(s.url, "AMD EPYC");
  ASSERT_GT(plain, 0);
  r = get(s.url, "/api/machines/" + std::to_string(id) + "/blocks");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_FALSE(json::parse(r->body)[0]["figures"].empty());
  EXPECT_EQ(open_db()->query("SELECT file FROM uploads ORDER BY id DESC LIMIT 1"), Rows{{"Whets.txt"}});
  for (const std::string& page : {std::string("/"), "/machine/" + std::to_string(id)}) {
    r = get(s.url, page);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body.find("<script"), r->body.find("</main>") + 7) << page;  // the page's own only
    EXPECT_NE(r->body.find("Evil &#39;; DROP TABLE figures; -- &lt;script&gt;"), std::string::npos) << page;
  }

  // The pages in a browser: the brand in the DOM, no console message (the
  // pages run only their own two scripts; a script that got in would be
  // refused by the content policy, and that refusal is a console error).
  const std::pair<std::string, std::string> pages[] = {
      {"/", "AMD EPYC"},
      {"/machine/" + std::to_string(plain), "AMD EPYC"},
      {"/machine/" + std::to_string(id), "Evil '; DROP TABLE figures; -- &lt;script&gt;"},
      {"/compare?m=" + std::to_string(plain) + "&m=" + std::to_string(id), "AMD EPYC"},
  };
  for (const auto& [page, brand] : pages) {
    std::string console;
    std::string dom = chromium_dom(s.url + page, scratch.dir, console);
    EXPECT_NE(dom.find(brand), std::string::npos) << page;
    EXPECT_EQ(dom.find("<script"), dom.find("</main>") + 7) << page;
    EXPECT_EQ(console, "") << page;
  }
  r = get(s.url, "/api/compare?m=" + std::to_string(plain) + "&m=" + std::to_string(id));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  j = json::parse(r->body);
  EXPECT_EQ(j["machines"].size(), 2u);
  ASSERT_FALSE(j["rows"].empty());
  auto whetstone_runs = [](const json& rows) {
    for (const json& row : rows)
      if (row["program"] == "whetstone") return row["runs"][0].get<int>();
    return -1;
  };
  EXPECT_EQ(whetstone_runs(j["rows"]), 1);
  // A later run of the same machine shows in the next comparison.
  std::string later = whets;
  replace_all(later, "Measured 2445 MHz", "Measured 2446 MHz");
  r = post(s.url, token, "Whets.txt", later);
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(r->body)["blocks_added"], 2);
  r = get(s.url, "/api/compare?m=" + std::to_string(plain) + "&m=" + std::to_string(id));
  ASSERT_TRUE(r);
  j = json::parse(r->body);
  EXPECT_EQ(whetstone_runs(j["rows"]), 2);
  // The comparison's machines carry their block counts, as the list does.
  auto listed_machines = get(s.url, "/api/machines?limit=1000");
  ASSERT_TRUE(listed_machines);
  std::map<int64_t, int64_t> count_of;
  for (const json& m : json::parse(listed_machines->body)) count_of[m["id"]] = m["blocks"];
  for (const json& m : j["machines"]) EXPECT_EQ(m["blocks"], count_of[m["id"]]) << m["id"];
  EXPECT_GE(count_of[plain], 2);
  // Lists come a page at a time, the next page's address in a Link header.
  r = get(s.url, "/api/machines?limit=1");
  ASSERT_TRUE(r);
  ASSERT_EQ(json::parse(r->body).size(), 1u);
  std::string link = r->get_header_value("Link");
  ASSERT_EQ(link.rfind("</api/machines?limit=1&cursor=", 0), 0u) << link;
  std::set<int64_t> listed{json::parse(r->body)[0]["id"].get<int64_t>()};
  for (int pages = 0; !link.empty() && pages < 10; ++pages) {
    r = get(s.url, link.substr(1, link.find('>') - 1));
    ASSERT_TRUE(r);
    for (const json& m : json::parse(r->body)) EXPECT_TRUE(listed.insert(m["id"].get<int64_t>()).second);
    link = r->get_header_value("Link");
  }
  EXPECT_EQ(listed.size(), json::parse(get(s.url, "/api/machines")->body).size());
  std::string blocks_of = "/api/machines/" + std::to_string(plain) + "/blocks";
  r = get(s.url, blocks_of + "?raw=1");
  ASSERT_TRUE(r);
  ASSERT_EQ(json::parse(r->body).size(), 1u);  // text: one block at a time
  EXPECT_TRUE(json::parse(r->body)[0].contains("raw"));
  EXPECT_NE(r->get_header_value("Link").find("&raw=1>"), std::string::npos) << r->get_header_value("Link");
  int64_t block = json::parse(r->body)[0]["id"].get<int64_t>();
  r = get(s.url, "/api/blocks/" + std::to_string(block));
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(r->body)["raw"], json::parse(get(s.url, blocks_of + "?raw=1")->body)[0]["raw"]);
  r = get(s.url, "/machine/" + std::to_string(plain) + "?limit=1");
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find("?cursor="), std::string::npos);
  EXPECT_NE(r->body.find("Older runs"), std::string::npos);
  for (const char* bad : {"/compare", "/compare?m=0", "/compare?m=1%27%20OR%20%271", "/machine/99999",
                          "/api/machines/99999/blocks", "/../../etc/passwd", "/api/machines?limit=0",
                          "/api/machines?limit=1001", "/api/machines?cursor=x", "/api/blocks/99999"}) {
    r = get(s.url, bad);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->status == 400 || r->status == 404) << bad << " " << r->status;
  }

  // A revoked token uploads nothing.
  EXPECT_EQ(run({BENCHLOG_BIN, "token", "revoke", "lab", "--db", db}), 0);
  r = post(s.url, token, "Whets.txt", whets);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  s.stop();

  // --read-token: reading needs a valid token too; a wide address warns.
  std::string reader = add_token("reader");
  Server guarded;
  ASSERT_TRUE(guarded.start({"--db", db, "--listen", "0.0.0.0:0", "--read-token"}, scratch.dir)) << guarded.err();
  std::string local = "http://127.0.0.1:" + guarded.url.substr(guarded.url.rfind(':') + 1);
  r = get(local, "/api/machines");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  r = get(local, "/", token);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  r = get(local, "/api/machines", reader);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // A browser is shown the login form; a valid token sets a cookie scripts
  // cannot read and other sites' requests do not send, which then reads.
  r = get(local, "/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_NE(r->body.find("action=\"/login\""), std::string::npos);
  httplib::Client browser(local);
  auto login = browser.Post("/login", "token=" + std::string(64, 'f'), "application/x-www-form-urlencoded");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 401);
  EXPECT_FALSE(login->has_header("Set-Cookie"));
  login = browser.Post("/login", "token=" + reader, "application/x-www-form-urlencoded");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 303);
  std::string cookie = login->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
  auto page = browser.Get("/", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(guarded.err().find("warning: listening on 0.0.0.0"), std::string::npos) << guarded.err();
  EXPECT_NE(guarded.err().find("TLS proxy"), std::string::npos);
}

// A token reads, uploads or both; the login cookie holds a session that
// only reads, and browsers' POSTs from other pages are refused.
TEST_P(ServeTest, TokensHaveRightsAndTheCookieOnlyReads) {
  auto token_add = [&](const std::string& name, const std::string& right) {
    std::string out = scratch.dir + "/token-" + name;
    EXPECT_EQ(run({BENCHLOG_BIN, "token", "add", name, right, "--db", db}, out), 0);
    std::string t = read_file(out);
    return t.substr(0, t.find('\n'));
  };
  std::string reader = token_add("reader", "--read"), uploader = token_add("uploader", "--upload");
  std::string out = scratch.dir + "/tokens";
  ASSERT_EQ(run({BENCHLOG_BIN, "token", "list", "--db", db}, out), 0);
  EXPECT_NE(read_file(out).find("reader  read  added"), std::string::npos) << read_file(out);
  EXPECT_NE(read_file(out).find("uploader  upload  added"), std::string::npos) << read_file(out);
  Server s;
  ASSERT_TRUE(s.start({"--db", db, "--listen", "127.0.0.1:0", "--read-token", "--trusted-proxy", "127.0.0.2"},
                      scratch.dir))
      << s.err();
  std::string whets = fixture("machineA/Whets.txt");
  EXPECT_EQ(post(s.url, reader, "Whets.txt", whets)->status, 403);
  EXPECT_EQ(post(s.url, uploader, "Whets.txt", whets)->status, 200);
  EXPECT_EQ(get(s.url, "/api/machines", uploader)->status, 401);
  EXPECT_EQ(get(s.url, "/api/machines", reader)->status, 200);

  httplib::Client browser(s.url);
  const std::string form = "application/x-www-form-urlencoded";
  auto login = browser.Post("/login", "token=" + uploader, form);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 401);
  login = browser.Post("/login", "token=" + reader, form);
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 303);
  std::string set = login->get_header_value("Set-Cookie");
  std::string cookie = set.substr(0, set.find(';'));
  // A session id, not the token; Secure only over HTTPS.
  EXPECT_EQ(cookie.find(reader), std::string::npos) << cookie;
  EXPECT_EQ(cookie.rfind("benchlog_session=", 0), 0u) << cookie;
  EXPECT_EQ(set.find("Secure"), std::string::npos) << set;
  auto with_cookie = [&](httplib::Headers h) {
    h.emplace("Cookie", cookie);
    return h;
  };
  EXPECT_EQ(browser.Get("/", with_cookie({}))->status, 200);
  // The cookie never uploads, whatever the page that sends it.
  auto forged = browser.Post("/api/upload?file=Whets.txt", with_cookie({{"Origin", s.url}}), whets, "text/plain");
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 401);
  // Another site's form (another port of the same host) cannot log the
  // browser out or in.
  std::string host = s.url.substr(7);
  std::string other = "http://127.0.0.1:1";
  for (const httplib::Headers& from : {httplib::Headers{{"Origin", other}},
                                       httplib::Headers{{"Sec-Fetch-Site", "same-site"}, {"Origin", other}}}) {
    auto out = browser.Post("/logout", with_cookie(from), "", form);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 403);
    auto in = browser.Post("/login", from, "token=" + reader, form);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->status, 403);
    EXPECT_FALSE(in->has_header("Set-Cookie"));
  }
  EXPECT_EQ(browser.Get("/", with_cookie({}))->status, 200);
  // From its own page the logout ends the session.
  auto out_ok = browser.Post("/logout", with_cookie({{"Origin", "http://" + host}}), "", form);
  ASSERT_TRUE(out_ok);
  EXPECT_EQ(out_ok->status, 303);
  EXPECT_EQ(browser.Get("/", with_cookie({}))->status, 401);
  // Through the trusted proxy over HTTPS the cookie is Secure; the same
  // header from anyone else changes nothing.
  httplib::Client proxied(s.url);
  proxied.set_interface("127.0.0.2");
  auto secure = proxied.Post("/login", {{"X-Forwarded-Proto", "https"}}, "token=" + reader, form);
  ASSERT_TRUE(secure);
  EXPECT_NE(secure->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
  auto plain = browser.Post("/login", {{"X-Forwarded-Proto", "https"}}, "token=" + reader, form);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->get_header_value("Set-Cookie").find("Secure"), std::string::npos);
  // A revoked token's sessions end with it.
  set = plain->get_header_value("Set-Cookie");
  cookie = set.substr(0, set.find(';'));
  EXPECT_EQ(browser.Get("/", with_cookie({}))->status, 200);
  EXPECT_EQ(run({BENCHLOG_BIN, "token", "revoke", "reader", "--db", db}), 0);
  EXPECT_EQ(browser.Get("/", with_cookie({}))->status, 401);
}

// One canned answer to the first request on a loopback port (a service
// that misbehaves); returns the port.
int canned_server(const std::string& answer, std::thread& t) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) return -1;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  t = std::thread([fd, answer] {
    int c = accept(fd, nullptr, nullptr);
    std::string got;
    char buf[65536];
    // The whole request, then the answer.
    for (;;) {
      size_t end = got.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t cl = got.find("Content-Length: ");
        size_t want = cl == std::string::npos ? 0 : std::stoul(got.substr(cl + 16));
        if (got.size() >= end + 4 + want) break;
      }
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    (void)!send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    close(c);
    close(fd);
  });
  return ntohs(a.sin_port);
}

TEST_P(ServeTest, EveryWayOfSendingAFileStoresTheSame) {
  std::string token = add_token("lab");
  Server s;
  ASSERT_TRUE(s.start({"--db", db, "--listen", "127.0.0.1:0"}, scratch.dir)) << s.err();
  httplib::Client cli(s.url);
  auto metrics = [&] {
    auto m = cli.Get("/metrics");
    EXPECT_TRUE(m && m->status == 200);
    return m ? m->body : "";
  };
  std::string before = metrics();
  // The scheme's case does not matter.
  httplib::Headers h{{"Authorization", "bearer " + token}};
  // benchlog upload's form, curl --data-binary's (a form content type),
  // curl -F with two files, and a copy of a stored file with CRLF lines.
  auto r = cli.Post("/api/upload?file=Hoplog.txt", h, fixture("machineA/Hoplog.txt"), "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"blocks_added\": 4, \"blocks_known\": 0, \"problems\": []}");
  r = cli.Post("/api/upload", h, fixture("machineA/Whets.txt"), "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"blocks_added\": 2, \"blocks_known\": 0, \"problems\": []}");
  httplib::MultipartFormDataItems items{
      {"file", fixture("machineA/Strider.txt"), "Strider.txt", "application/octet-stream"},
      {"file", fixture("machineA/DUZIdid.txt"), "DUZIdid.txt", "text/plain"}};
  r = cli.Post("/api/upload", h, items);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  std::string crlf = fixture("machineA/Hoplog.txt");
  replace_all(crlf, "\n", "\r\n");
  r = cli.Post("/api/upload", h, crlf, "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"blocks_added\": 0, \"blocks_known\": 4, \"problems\": []}");
  // The same as benchlog upload of the folder stores (the first test).
  EXPECT_EQ(open_db()->query("SELECT COUNT(*) FROM blocks"), Rows{{"10"}});
  EXPECT_EQ(open_db()->query("SELECT COUNT(*) FROM blocks WHERE raw LIKE ?", {Param::of("%\r%")}), Rows{{"0"}});

  // The counters moved, in the text Prometheus reads (promtool checks it).
  std::string after = metrics();
  auto value = [&](const std::string& text, const std::string& counter) {
    size_t at = text.find("\n" + counter + " ");
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + counter.size() + 2));
  };
  for (const char* counter : {"benchlog_uploads_total", "benchlog_upload_files_total", "benchlog_blocks_stored_total",
                              "benchlog_figures_stored_total"}) {
    EXPECT_EQ(value(before, counter), 0) << counter;
    EXPECT_GT(value(after, counter), 0) << counter;
  }
  // Four requests, five files (the form held two).
  EXPECT_EQ(value(after, "benchlog_uploads_total"), 4);
  EXPECT_EQ(value(after, "benchlog_upload_files_total"), 5);
  EXPECT_NE(after.find("benchlog_http_requests_total{route=\"/api/upload\",status=\"200\"} 4\n"), std::string::npos)
      << after;
  {
    std::ofstream(scratch.dir + "/metrics.txt") << after;
  }
  std::string check = scratch.dir + "/promtool.out";
  EXPECT_EQ(run({"sh", "-c", "promtool check metrics < '" + scratch.dir + "/metrics.txt'"}, check, check), 0)
      << read_file(check);

  // Refusals carry their reason as JSON, the size limit its true figure.
  r = cli.Post("/api/upload", h, std::string((16u << 20) + 1, 'x'), "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  EXPECT_NE(r->body.find("16 MB"), std::string::npos) << r->body;
  r = cli.Post("/api/upload", {}, "", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(json::parse(r->body)["error"], "a valid token is needed");
  auto bad = cli.Get("/api/machines", {{"Bad Header", "x"}});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_TRUE(json::parse(bad->body).contains("error")) << bad->body;

  // An in-memory database can hold no token: refused with the usage.
  for (const char* where : {":memory:", ""}) {
    EXPECT_EQ(run({BENCHLOG_BIN, "serve", "--db", where}), 2) << where;
    EXPECT_EQ(run({BENCHLOG_BIN, "token", "add", "x", "--db", where}), 2) << where;
  }

  // benchlog upload: a plain-HTTP address off this machine is warned of;
  // what a service answers reaches the terminal without its control bytes.
  std::string token_file = scratch.dir + "/token-lab", err = scratch.dir + "/upload.err";
  std::string file = std::string(BENCHLOG_FIXTURES) + "/machineA/Whets.txt";
  EXPECT_EQ(run({BENCHLOG_BIN, "upload", "http://0.0.0.0:9/", file, "--token-file", token_file}, "/dev/null", err), 1);
  EXPECT_NE(read_file(err).find("warning: http://0.0.0.0:9 is plain HTTP"), std::string::npos) << read_file(err);
  std::thread t;
  std::string body = "{\"error\": \"\\u001b]8;;http://x\\u0007link\", \"problems\": [\"\\u001b[2Jgone\"]}";
  int port = canned_server("HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
                           t);
  ASSERT_GT(port, 0);
  EXPECT_EQ(run({BENCHLOG_BIN, "upload", "http://127.0.0.1:" + std::to_string(port), file, "--token-file", token_file},
                "/dev/null", err),
            1);
  t.join();
  std::string e = read_file(err);
  expect_text(e, {"link", "gone"}, {"\x1b", "\x07", "warning"});
}

// Stopped during 50 clients' uploads, by SIGKILL, SIGTERM and SIGINT in
// turn on one database: a signal that asks stops it within 2 s; every
// answered upload is there, and only whole uploads are.
TEST_P(ServeTest, StoppedDuringUploadsKeepsWholeUploadsOnly) {
  std::string token = add_token("lab");
  const char* files[] = {"Whets.txt", "Hoplog.txt", "Strider.txt", "DUZIdid.txt"};
  std::string texts[4];
  for (int f = 0; f < 4; ++f) texts[f] = fixture(std::string("machineA/") + files[f]);
  int seen = 0;
  for (int sig : {SIGKILL, SIGTERM, SIGINT}) {
    Server s;
    ASSERT_TRUE(s.start({"--db", db, "--listen", "127.0.0.1:0"}, scratch.dir)) << s.err();
    // 50 clients, each uploading new file sets until the service stops.
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 50; ++c)
      clients.emplace_back([&, c] {
        httplib::Client cli(s.url);
        cli.set_read_timeout(20);
        httplib::Headers h{{"Authorization", "Bearer " + token}};
        for (int round = 0; round < 40; ++round)
          for (int f = 0; f < 4; ++f) {
            std::string body = texts[f];
            replace_all(body, "AMD EPYC", "AMD EPYC s" + std::to_string(sig) + "c" + std::to_string(c) + "r" +
                                              std::to_string(round));
            auto r = cli.Post((std::string("/api/upload?file=") + files[f]).c_str(), h, body, "text/plain");
            if (!r) return;
            if (r->status == 200) ++answered;
          }
      });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answered < 100 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(answered, 100) << "the uploads were not answered";
    auto t0 = std::chrono::steady_clock::now();
    s.stop(sig);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (sig != SIGKILL) {
      EXPECT_LT(took, 2.0) << "seconds to stop after signal " << sig;
    }
    for (auto& t : clients) t.join();
    seen += answered;
  }

  // The database opens and holds only whole uploads: each upload's blocks
  // are all there, and each block has every figure its text holds.
  auto d = open_db();
  if (GetParam() == "sqlite") {
    EXPECT_EQ(d->query("PRAGMA integrity_check"), Rows{{"ok"}});
  }
  Rows uploads = d->query(
      "SELECT u.id, u.blocks_added, (SELECT COUNT(*) FROM blocks b WHERE b.upload_id = u.id) FROM uploads u");
  EXPECT_GE(static_cast<int>(uploads.size()), seen);
  for (const Row& u : uploads) EXPECT_EQ(u[1], u[2]) << "upload " << u[0];
  Rows blocks = d->query("SELECT b.id, b.raw, f.figures FROM blocks b LEFT JOIN block_figures f ON f.block_id = b.id");
  ASSERT_FALSE(blocks.empty());
  for (const Row& b : blocks) {
    Upload again = read_upload("x", b[1]);
    ASSERT_EQ(again.blocks.size(), 1u);
    std::vector<FigureRow> stored;
    unpack_figures(b[2], false, stored);
    EXPECT_EQ(static_cast<int64_t>(stored.size()), again.blocks[0].figures) << "block " << b[0];
  }
  // And the service starts again on it.
  Server again;
  ASSERT_TRUE(again.start({"--db", db, "--listen", "127.0.0.1:0"}, scratch.dir)) << again.err();
  auto r = post(again.url, token, "Whets.txt", texts[0]);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

// The pages are kept between requests; an upload, through this service or
// through another on the same database, shows in the next read of each.
// One schema: a block through benchlog json and through /api/blocks/ID
// (and the machine's blocks list) is the same object, but for the
// service's id, hash and text; the comparison's figures have the same nulls.
TEST_P(ServeTest, BlocksAreTheObjectsBenchlogJsonWrites) {
  std::string token = add_token("lab");
  Server s;
  ASSERT_TRUE(s.start({"--db", db, "--listen", "127.0.0.1:0"}, scratch.dir)) << s.err();
  std::string one = scratch.dir + "/one";
  mkdir(one.c_str(), 0755);
  for (const char* file : {"Whets.txt", "Hoplog.txt", "Strider.txt", "DUZIdid.txt"}) {
    // The file's first block alone, as a results file of its own.
    Upload up = read_upload(file, fixture(std::string("machineA/") + file));
    ASSERT_FALSE(up.blocks.empty()) << file;
    std::string text = up.blocks[0].block.raw;
    {
      std::ofstream(one + "/" + file) << text;
    }
    std::string out = scratch.dir + "/json.out";
    ASSERT_EQ(run({"sh", "-c", "cd '" + one + "' && '" + BENCHLOG_BIN + "' json " + file}, out), 0) << file;
    json local = json::parse(read_file(out))["blocks"][0];
    auto r = post(s.url, token, file, text);
    ASSERT_TRUE(r && r->status == 200) << file;
    int64_t machine = json::parse(get(s.url, "/api/machines")->body).back()["id"];
    json listed = json::parse(get(s.url, "/api/machines/" + std::to_string(machine) + "/blocks")->body);
    json last;
    for (const json& b : listed)
      if (b["hash"] == sha256_hex(text)) last = b;
    ASSERT_TRUE(last.contains("id")) << file;
    EXPECT_FALSE(last.contains("raw"));
    json served = json::parse(get(s.url, "/api/blocks/" + std::to_string(last["id"].get<int64_t>()))->body);
    EXPECT_EQ(served["raw"], text) << file;
    for (const char* own : {"id", "hash", "raw"}) served.erase(own);
    for (const char* own : {"id", "hash"}) last.erase(own);
    EXPECT_EQ(served, local) << file << "\n" << served.dump(1) << "\n" << local.dump(1);
    EXPECT_EQ(last, local) << file;
  }
  json machines = json::parse(get(s.url, "/api/machines")->body);
  std::string ids;
  for (const json& m : machines) ids += (ids.empty() ? "?m=" : "&m=") + std::to_string(m["id"].get<int64_t>());
  json compared = json::parse(get(s.url, "/api/compare" + ids)->body);
  ASSERT_FALSE(compared["rows"].empty());
  for (const json& row : compared["rows"]) {
    EXPECT_TRUE(row["pass"].is_null() || row["pass"].get<int>() > 0) << row;
    EXPECT_TRUE(row["size_bytes"].is_null() || row["size_bytes"].get<int64_t>() >= 0) << row;
    if (row["program"] == "whetstone") {
      EXPECT_TRUE(row["size_bytes"].is_null()) << row;
    }
  }
}

TEST_P(ServeTest, PagesReadAfterAnUploadShowIt) {
  std::string token = add_token("lab");
  Server a, b;
  ASSERT_TRUE(a.start({"--db", db, "--listen", "127.0.0.1:0"}, scratch.dir)) << a.err();
  ASSERT_TRUE(b.start({"--db", db, "--listen", "127.0.0.1:0"}, scratch.dir)) << b.err();
  std::string whets = fixture("machineA/Whets.txt");
  ASSERT_EQ(post(a.url, token, "Whets.txt", whets)->status, 200);
  int64_t id = machine_with_brand(a.url, "AMD EPYC");
  ASSERT_GT(id, 0);
  std::string ids = std::to_string(id);
  // The machine's row of the list: its block count and headline figures.
  auto row = [&](const std::string& page) {
    auto r = get(a.url, page);
    EXPECT_TRUE(r && r->status == 200) << page;
    if (!r) return std::string();
    size_t at = r->body.find("<tr id=\"m-" + ids + "\">");
    return at == std::string::npos ? std::string() : r->body.substr(at, r->body.find("</tr>", at) - at);
  };
  auto body = [&](const std::string& page) {
    auto r = get(a.url, page);
    EXPECT_TRUE(r && r->status == 200) << page;
    return r ? r->body : std::string();
  };
  // Read once, so each is kept: the list, a filtered list, a comparison, the machine.
  EXPECT_NE(row("/").find("<td class=\"n\">1</td>"), std::string::npos) << row("/");
  EXPECT_EQ(body("/?brand=second").find("Second machine"), std::string::npos);
  EXPECT_NE(body("/compare?m=" + ids + "&m=" + ids).find("Comparison"), std::string::npos);
  std::string compare_page = "/api/compare?m=" + ids;
  EXPECT_EQ(json::parse(body(compare_page))["rows"][0]["runs"][0], 1);
  EXPECT_EQ(json::parse(body(compare_page))["machines"][0]["mhz"], 2445);
  EXPECT_EQ(body("/machine/" + ids).find("2446"), std::string::npos);

  // A later run of the machine, through the other service: every page has it.
  std::string later = whets;
  replace_all(later, "Measured 2445 MHz", "Measured 2446 MHz");
  ASSERT_EQ(post(b.url, token, "Whets.txt", later)->status, 200);
  EXPECT_NE(row("/").find("<td class=\"n\">2</td>"), std::string::npos) << row("/");
  EXPECT_EQ(json::parse(body(compare_page))["rows"][0]["runs"][0], 2);
  // The machine as described by its latest run (kept with its figures).
  EXPECT_EQ(json::parse(body(compare_page))["machines"][0]["mhz"], 2446);
  EXPECT_NE(body("/machine/" + ids).find("2446"), std::string::npos);
  // A new machine, through this service: the list and the filtered list.
  std::string second = whets;
  replace_all(second, "AMD EPYC", "Second machine");
  ASSERT_EQ(post(a.url, token, "Whets.txt", second)->status, 200);
  EXPECT_NE(body("/").find("Second machine"), std::string::npos);
  EXPECT_NE(body("/?brand=second").find("Second machine"), std::string::npos);
  EXPECT_EQ(body("/?brand=second").find("<tr id=\"m-" + ids + "\">"), std::string::npos);
}

struct PostgresServeTest : ServeTest {};

// Run records: a host that ran (its results with the record), one whose
// run failed and left no results, one never heard of; fleet-status names
// each inventory host's fate, and /api/machines the host of each machine.
TEST_P(ServeTest, RunRecordsAndFleetStatusNameEveryHost) {
  auto write_file = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
  std::string token = add_token("fleet");
  Server s;
  ASSERT_TRUE(s.start({"--db", db, "--listen", "127.0.0.1:0"}, scratch.dir)) << s.err();
  const std::string token_file = scratch.dir + "/token-fleet", out = scratch.dir + "/out";
  std::string failed = scratch.dir + "/failed";
  ASSERT_EQ(mkdir(failed.c_str(), 0755), 0);
  write_file(failed + "/run.json", "{\"host\": \"h2\", \"programs\": [\"strider64\"]}\n");
  write_file(failed + "/stderr.txt", "== strider64 A\nstrider64: cannot allocate the test array\n");
  EXPECT_EQ(run({BENCHLOG_BIN, "upload", s.url, std::string(BENCHLOG_FIXTURES) + "/machineA", "--token-file",
                 token_file, "--host", "h1", "--run-status", "0"},
                out),
            0)
      << read_file(out);
  EXPECT_NE(read_file(out).find("the run's record sent (0)"), std::string::npos) << read_file(out);
  EXPECT_EQ(run({BENCHLOG_BIN, "upload", s.url, failed, "--token-file", token_file, "--run-status", "1"}, out), 0)
      << read_file(out);
  // Without a token nothing is sent.
  EXPECT_EQ(run({BENCHLOG_BIN, "upload", s.url, failed, "--run-status", "1"}, out), 2);

  auto r = get(s.url, "/api/machines");
  ASSERT_TRUE(r);
  std::set<std::string> machine_hosts;
  for (const json& m : json::parse(r->body)) machine_hosts.insert(m["host"].is_string() ? m["host"].get<std::string>() : "-");
  EXPECT_EQ(machine_hosts, (std::set<std::string>{"h1"}));
  r = get(s.url, "/api/hosts");
  ASSERT_TRUE(r);
  json hosts = json::parse(r->body);
  ASSERT_EQ(hosts.size(), 2u) << r->body;
  EXPECT_EQ(hosts[0]["host"], "h1");
  EXPECT_EQ(hosts[0]["status"], "complete");
  EXPECT_TRUE(hosts[0]["last_block"].is_string());
  EXPECT_EQ(hosts[1]["host"], "h2");
  EXPECT_EQ(hosts[1]["exit_status"], 1);
  EXPECT_EQ(hosts[1]["run"]["programs"][0], "strider64");
  EXPECT_TRUE(hosts[1]["last_block"].is_null());

  write_file(scratch.dir + "/hosts.ini", "[nodes]\nh1 ansible_host=10.0.0.1\nh2\nh3\n[nodes:vars]\nansible_user=me\n");
  EXPECT_EQ(run({BENCHLOG_BIN, "fleet-status", s.url, "--inventory", scratch.dir + "/hosts.ini"}, out), 1);
  std::string o = read_file(out);
  expect_text(o,
              {"h1: reported ", ": complete\n", "h2: reported ",
               "run-suite exited 1; it said: strider64: cannot allocate the test array", "h3: never reported",
               "1 of 3 hosts reported a complete run; 1 failed, 1 not reported"},
              {"ansible_user"});
  EXPECT_EQ(run({BENCHLOG_BIN, "fleet-status", s.url, "--inventory", scratch.dir + "/hosts.ini", "--since",
                 "2999-01-01T00:00:00Z"},
                out),
            1);
  EXPECT_NE(read_file(out).find("h1: not reported since 2999-01-01T00:00:00Z (last: "), std::string::npos)
      << read_file(out);
}

TEST_P(PostgresServeTest, AnswersUnavailableWhileTheServerIsAway) {
  std::string token = add_token("lab");
  Server s;
  ASSERT_TRUE(s.start({"--db", db, "--listen", "127.0.0.1:0"}, scratch.dir)) << s.err();
  std::string whets = fixture("machineA/Whets.txt");
  auto r = get(s.url, "/api/machines");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  pg->stop();
  for (const char* path : {"/api/machines", "/"}) {
    r = get(s.url, path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503) << path;
  }
  r = post(s.url, token, "Whets.txt", whets);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  ASSERT_TRUE(pg->start());
  r = post(s.url, token, "Whets.txt", whets);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(json::parse(r->body)["blocks_added"], 2);
}

// A server that takes connections and answers nothing (stopped with
// SIGSTOP): what needs no database answers at once, what does answers 503
// within the timeout, and all of it answers again once the server does.
TEST_P(PostgresServeTest, AnswersWithinTheTimeoutWhileTheServerIsFrozen) {
  std::string token = add_token("lab");
  Server s;
  ASSERT_TRUE(s.start({"--db", db, "--listen", "127.0.0.1:0", "--db-timeout", "1"}, scratch.dir)) << s.err();
  ASSERT_EQ(post(s.url, token, "Whets.txt", fixture("machineA/Whets.txt"))->status, 200);
  pg->freeze(true);
  struct Thaw {
    PgCluster& pg;
    ~Thaw() { pg.freeze(false); }
  } thaw{*pg};
  auto timed = [&](const std::string& path, int& status) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = get(s.url, path);
    status = r ? r->status : -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  // More requests that need the database than it has idle connections,
  // at once; meanwhile the routes that need none.
  std::vector<std::thread> readers;
  std::vector<int> statuses(6);
  std::vector<double> seconds(6);
  for (size_t k = 0; k < statuses.size(); ++k)
    readers.emplace_back([&, k] { seconds[k] = timed(k % 2 ? "/api/machines" : "/", statuses[k]); });
  for (const char* path : {"/favicon.ico", "/metrics", "/login"}) {
    int status = 0;
    EXPECT_LT(timed(path, status), 0.5) << path;
    EXPECT_LT(status, 300) << path;
  }
  for (auto& t : readers) t.join();
  for (size_t k = 0; k < statuses.size(); ++k) {
    EXPECT_EQ(statuses[k], 503) << k;
    // 1 s, the watchdog's slack, and a new connection's 2 s at most.
    EXPECT_LT(seconds[k], 4.5) << k;
  }
  int status = 0;
  EXPECT_LT(timed("/api/machines", status), 4.5);
  EXPECT_EQ(status, 503);
  pg->freeze(false);
  EXPECT_EQ(get(s.url, "/api/machines")->status, 200) << s.err();
  EXPECT_NE(s.err().find("postgresql"), std::string::npos) << s.err();
}

INSTANTIATE_TEST_SUITE_P(Databases, ServeTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Databases, PostgresServeTest, ::testing::Values("postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
