// Change events in the service: found after uploads on the real A/A runs
// with a planted drop, kept once, paged newest first; alerts to a command
// and to a receiver on loopback, retried and logged; and the running
// service sending one alert per new event without holding up an upload.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "benchlog/serve/app/app.h"
#include "benchlog/serve/alerts/watch.h"
#include "benchlog/serve/app/env.h"
#include "tests/planted_history.h"
#include "tests/serve_fixture.h"
#include "tests/test_files.h"

using namespace benchlog::serve;

namespace {

std::string aa_runs() { return read_file(std::string(BENCHLOG_FIXTURES) + "/strider64_aa.txt"); }

// A token named lab added to the database db by benchlog token (its output
// kept in file); empty when that failed.
std::string lab_token(const std::string& db, const std::string& file) {
  if (std::system((std::string(BENCHLOG_BIN) + " token add lab --db '" + db + "' > '" + file + "' 2>/dev/null").c_str()) != 0)
    return "";
  std::string token = read_file(file);
  token.erase(token.find_last_not_of("\n") + 1);
  return token;
}

// A receiver on a free loopback port: answers the first `failures` POSTs
// with 500, then 200; keeps every body.  With hold set it answers a POST
// only once released.
struct Receiver {
  httplib::Server svr;
  std::thread thread;
  int port = 0;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> bodies;
  int failures = 0;
  bool hold = false;
  Receiver() {
    svr.Post("/hook", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(mu);
      bodies.push_back(req.body);
      cv.notify_all();
      cv.wait(lock, [this] { return !hold; });
      res.status = failures-- > 0 ? 500 : 200;
    });
    port = svr.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { svr.listen_after_bind(); });
  }
  ~Receiver() {
    release();
    svr.stop();
    thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/hook"; }
  void release() {
    std::lock_guard<std::mutex> lock(mu);
    hold = false;
    cv.notify_all();
  }
  std::vector<std::string> got() {
    std::lock_guard<std::mutex> lock(mu);
    return bodies;
  }
  // Waits up to 60 s for n bodies.
  bool wait_for(size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return bodies.size() >= n; });
  }
};

// Headless Chromium lays a page out no narrower than 500 pixels, so the
// page is loaded into a frame of the phone's width; a script added to it
// posts the page's scroll width and the frame's width after load, and the
// frame's parent writes them into its own document, which is dumped.
// The page's script is loaded from the service.  Returns "WIDTH INNER
// CANVASES" (the charts' canvases show that the page's script ran) or ""
// (dump failed).
std::string scroll_widths(const std::vector<std::string>& chromium, const std::string& dir, const std::string& url,
                          std::string page, int width) {
  const std::string asset = "<script src=\"/assets/";
  if (size_t at = page.find(asset); at != std::string::npos) page.insert(at + 13, url);
  page.insert(page.find("</body>"),
              "<script>window.addEventListener('load',function(){setTimeout(function(){parent.postMessage("
              "document.documentElement.scrollWidth+' '+window.innerWidth+' '+document.querySelectorAll('canvas').length,'*');"
              "},200);});</script>");
  std::ofstream(dir + "/probed.html") << page;
  std::ofstream(dir + "/phone.html")
      << "<!DOCTYPE html><html><body style=\"margin:0\"><iframe src=\"probed.html\" style=\"width:" << width
      << "px;height:800px;border:0\"></iframe><script>window.addEventListener('message',function(e){"
         "var p=document.createElement('pre');p.id='probe';p.textContent=e.data;document.body.appendChild(p);});"
         "</script></body></html>";
  std::string cmd;
  for (const std::string& a : chromium) cmd += "'" + a + "' ";
  cmd += "'file://" + dir + "/phone.html' > '" + dir + "/dom.html' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return "";
  std::string dom = read_file(dir + "/dom.html");
  size_t at = dom.find("<pre id=\"probe\">");
  if (at == std::string::npos) return "";
  at += 16;
  return dom.substr(at, dom.find('<', at) - at);
}

}  // namespace

TEST(ServeChanges, EventsAreFoundOnceKeptAndPaged) {
  Scratch dir("serve-changes");
  auto store = open_store(dir.path("results.sqlite"));
  ASSERT_TRUE(add_token(*store, "lab", sha256_hex("secret")));
  int64_t token = find_token(*store, sha256_hex("secret"));
  std::string aa = aa_runs();
  std::string drop = planted(aa, 16, 0.75, 16380);
  benchlog::EventOptions opt;

  // The A/A runs alone: no event.  Each upload's environment record goes
  // to its last block (the run the folder's env.json describes).
  auto env = [](const char* kernel) {
    return std::string("{\"kernel_release\":\"") + kernel + "\",\"governor\":\"performance\",\"unreadable\":{}}";
  };
  std::vector<FormFile> parts{{"Strider.txt", "x"}, {"env.json", env("6.18.2")}};
  std::string env_a, bad;
  std::vector<std::string> problems;
  take_env(parts, env_a, problems);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_TRUE(problems.empty());
  parts.push_back({"ENV.JSON", "[not a record"});
  take_env(parts, bad, problems);
  EXPECT_TRUE(bad.empty());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("env.json: not a JSON object; not kept"), std::string::npos);
  Upload first = read_upload("Strider.txt", blocks_of(drop, 0, 15));
  ASSERT_EQ(first.blocks.size(), 15u);
  give_env(first, env_a, 1);
  EXPECT_TRUE(first.blocks[13].block.env.empty());
  EXPECT_FALSE(first.blocks[14].block.env.empty());
  store_upload(*store, token, "Strider.txt", first.blocks);
  StoredMachine m;
  ASSERT_TRUE(get_machine(*store, 1, m));
  Search s = search_machine(*store, m, opt, {});
  EXPECT_TRUE(s.events.empty());
  // The runs after the drop: one new event; searched again, none new.
  Upload after = read_upload("Strider.txt", blocks_of(drop, 15, 16));
  give_env(after, env("6.19.0"), 1);
  store_upload(*store, token, "Strider.txt", after.blocks);
  store_upload(*store, token, "Strider.txt", read_upload("Strider.txt", blocks_of(drop, 16, 30)).blocks);
  s = search_machine(*store, m, opt, machine_events(*store, 1));
  ASSERT_EQ(s.events.size(), 1u);
  ASSERT_EQ(s.fresh.size(), 1u);
  store_events(*store, 1, s.events);
  std::vector<StoredEvent> kept = machine_events(*store, 1);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].program, "strider");
  EXPECT_EQ(kept[0].build, 64);
  auto j = nlohmann::json::parse(kept[0].json);
  EXPECT_EQ(j["machine_id"], 1);
  EXPECT_EQ(j["link"], "/machine/1");
  EXPECT_EQ(j["position"], 16);
  EXPECT_EQ(j["suspects"]["text"], "kernel 6.18.2 → 6.19.0") << kept[0].json;
  EXPECT_NE(page_changes(kept, false).find("kernel 6.18.2 → 6.19.0"), std::string::npos);
  s = search_machine(*store, m, opt, kept);
  EXPECT_EQ(s.events.size(), 1u);
  EXPECT_TRUE(s.fresh.empty());
  // Alerted about, it stays so when a search loses it for a while (the
  // kept events are replaced) and a later one finds it again; its targets
  // are marked as each takes it.
  std::vector<PendingAlert> sent = add_alerts(*store, s.events, true, false);
  ASSERT_EQ(sent.size(), 1u);
  store_events(*store, 1, {});
  EXPECT_TRUE(search_machine(*store, m, opt, alerted_events(*store, 1)).fresh.empty());
  EXPECT_EQ(pending_alerts(*store, true, true).size(), 1u);
  EXPECT_TRUE(pending_alerts(*store, false, true).empty());
  alert_done(*store, sent[0].id, true);
  EXPECT_TRUE(pending_alerts(*store, true, true).empty());
  store_events(*store, 1, s.events);

  // A second machine (its description differs) with the drop five runs
  // later: newest first, a page at a time.
  std::string later = planted(aa, 21, 0.75, 16380);
  for (size_t p = later.find("AMD EPYC"); p != std::string::npos; p = later.find("AMD EPYC", p + 1))
    later.replace(p, 8, "AMD ZEN9");
  store_upload(*store, token, "Strider.txt", read_upload("Strider.txt", later).blocks);
  StoredMachine m2;
  ASSERT_TRUE(get_machine(*store, 2, m2));
  store_events(*store, 2, search_machine(*store, m2, opt, {}).events);
  bool more = false;
  std::vector<StoredEvent> page = recent_events(*store, 1, 0, more);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_TRUE(more);
  EXPECT_EQ(page[0].machine_id, 2);
  std::vector<StoredEvent> next = recent_events(*store, 1, page[0].id, more);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_FALSE(more);
  EXPECT_EQ(next[0].machine_id, 1);
  auto api = nlohmann::json::parse(json_changes(page, true));
  EXPECT_EQ(api["next"], std::to_string(page[0].id));
  EXPECT_EQ(api["events"][0]["machine_id"], 2);
  std::string html = page_changes(page, true);
  EXPECT_NE(html.find("href=\"/machine/2\""), std::string::npos);
  EXPECT_NE(html.find("href=\"/changes?cursor=" + std::to_string(page[0].id) + "\""), std::string::npos);
  // A comparison whose runs lie on both sides of the event says so; runs
  // all after it, or all before, do not.
  std::vector<std::string> notes = spans_notes(m, {"2026-01-01T00:00:00", "2099-01-01T00:00:00"}, kept);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find(" changed on " + kept[0].date.substr(0, 10) + " (strider64): comparing runs from before and after"),
            std::string::npos) << notes[0];
  EXPECT_TRUE(spans_notes(m, {kept[0].date, "2099-01-01T00:00:00"}, kept).empty());
  EXPECT_TRUE(spans_notes(m, {"2026-01-01T00:00:00"}, kept).empty());
  // The machine page lists its event and marks it on the plot.
  std::string machine_page = page_machine(m, machine_blocks(*store, 1, true), machine_events(*store, 1));
  EXPECT_NE(machine_page.find("<h2>Changes</h2>"), std::string::npos);
  EXPECT_NE(machine_page.find("&quot;events&quot;:[{&quot;s&quot;:&quot;" + kept[0].date), std::string::npos)
      << "the event is not in the chart's data";
}

TEST(ServeChanges, AlertsAreRetriedWithAPauseAndLogged) {
  Scratch dir("serve-alerts");
  const std::string event = "{\"program\":\"strider\",\"note\":\"it's <odd>\"}";
  AlertOptions opt;
  opt.attempts = 3;
  opt.pause_ms = 10;
  opt.timeout_s = 1;
  struct Case {
    const char* name;
    std::string command;
    bool sent;
    int failures_logged;
  } cases[] = {
      {"taken at once", "cat > '" + dir.path("got") + "'", true, 0},
      // Fails until it has run twice: sent on the third try.
      {"taken on the third try",
       "echo x >> '" + dir.path("count") + "'; [ $(wc -l < '" + dir.path("count") + "') -ge 3 ] && cat > '" +
           dir.path("got") + "'",
       true, 2},
      {"never taken", "exit 3", false, 3},
      {"too slow", "sleep 30", false, 3},
  };
  for (const Case& c : cases) {
    unlink(dir.path("got").c_str());
    unlink(dir.path("count").c_str());
    opt.command = c.command;
    std::ostringstream log;
    EXPECT_EQ(send_alert(opt, event, log), c.sent) << c.name << "\n" << log.str();
    if (c.sent) {
      EXPECT_EQ(read_file(dir.path("got")), event) << c.name;
    }
    int logged = 0;
    for (size_t p = log.str().find("alert command failed"); p != std::string::npos;
         p = log.str().find("alert command failed", p + 1))
      ++logged;
    EXPECT_EQ(logged, c.failures_logged) << c.name << "\n" << log.str();
  }
  // The URL: a receiver that fails once gets the body twice.
  Receiver r;
  r.failures = 1;
  opt.command.clear();
  opt.url = r.url();
  std::ostringstream log;
  EXPECT_TRUE(send_alert(opt, event, log)) << log.str();
  std::vector<std::string> got = r.got();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], event);
  EXPECT_NE(log.str().find("alert URL failed (answered 500), try 1 of 3"), std::string::npos) << log.str();
  // Nobody listening: every try fails and is logged.
  opt.url = "http://127.0.0.1:1/hook";
  std::ostringstream none;
  EXPECT_FALSE(send_alert(opt, event, none));
  EXPECT_NE(none.str().find("try 3 of 3; the alert is dropped"), std::string::npos) << none.str();
}

// The running service: an upload is answered while its alert is still
// held by the receiver, and each new event is sent once.
TEST(ServeChanges, ServiceSendsOneAlertPerNewEventAfterAnsweringTheUpload) {
  Scratch dir("serve-watch");
  std::string db = dir.path("results.sqlite");
  std::string token = lab_token(db, dir.path("token"));
  ASSERT_FALSE(token.empty());
  Receiver r;
  r.hold = true;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  std::string err_file = dir.path("serve.err");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    int e = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(e, 2);
    execl(BENCHLOG_BIN, BENCHLOG_BIN, "serve", "--db", db.c_str(), "--listen", "127.0.0.1:0", "--alert-url",
          r.url().c_str(), "--alert-command", ("cat >> '" + dir.path("alerts") + "'; echo >> '" + dir.path("alerts") + "'").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char ch;
  while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
  close(out[0]);
  size_t at = line.find("http://");
  ASSERT_NE(at, std::string::npos) << read_file(err_file);
  std::string url = line.substr(at, line.size() - at - 1);
  httplib::Client cli(url);
  cli.set_read_timeout(30);
  httplib::Headers auth{{"Authorization", "Bearer " + token}};
  std::string drop = planted(aa_runs(), 16, 0.75, 16380);
  auto up = cli.Post("/api/upload?file=Strider.txt", auth, blocks_of(drop, 0, 15), "text/plain");
  ASSERT_TRUE(up && up->status == 200);
  up = cli.Post("/api/upload?file=Strider.txt", auth, blocks_of(drop, 15, 25), "text/plain");
  ASSERT_TRUE(up && up->status == 200);
  ASSERT_TRUE(r.wait_for(1)) << read_file(err_file);
  // The receiver holds the alert: uploads are answered all the same.
  up = cli.Post("/api/upload?file=Whets.txt", auth, read_file(std::string(BENCHLOG_FIXTURES) + "/machineA/Whets.txt"),
                "text/plain");
  ASSERT_TRUE(up && up->status == 200);
  auto changes = cli.Get("/api/changes");
  ASSERT_TRUE(changes && changes->status == 200);
  auto j = nlohmann::json::parse(changes->body);
  ASSERT_EQ(j["events"].size(), 1u) << changes->body;
  EXPECT_EQ(j["events"][0]["program"], "strider");
  EXPECT_EQ(j["next"], nullptr);
  auto bad = cli.Get("/api/changes?limit=x");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  auto page = cli.Get("/changes");
  ASSERT_TRUE(page && page->status == 200);
  EXPECT_NE(page->body.find("href=\"/machine/1\""), std::string::npos);
  // The last runs sharpen the event but make none new: still one alert.
  up = cli.Post("/api/upload?file=Strider.txt", auth, blocks_of(drop, 25, 30), "text/plain");
  ASSERT_TRUE(up && up->status == 200);
  r.release();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_status(pid), 0) << read_file(err_file);
  std::vector<std::string> got = r.got();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(got[0])["program"], "strider");
  std::string alerts = read_file(dir.path("alerts"));
  EXPECT_EQ(alerts, got[0] + "\n");
  EXPECT_NE(read_file(err_file).find("change found on machine 1: strider64"), std::string::npos);
}

// SIGTERM while an alert command hangs: the service ends at once, the
// command's whole process group with it, and the alert is kept and sent
// after the next start (once).
TEST(ServeChanges, StopsAtOnceWhateverAnAlertDoesAndSendsItAfterTheNextStart) {
  Scratch dir("serve-alert-stop");
  std::string db = dir.path("results.sqlite");
  std::string token = lab_token(db, dir.path("token"));
  ASSERT_FALSE(token.empty());
  std::string child = dir.path("child"), alerts = dir.path("alerts");
  Server s;
  ASSERT_TRUE(s.start({"--db", db, "--listen", "127.0.0.1:0", "--alert-command",
                       "sleep 60 & echo $! > '" + child + "'; wait"},
                      dir.dir))
      << s.err();
  auto up = post(s.url, token, "Strider.txt", blocks_of(planted(aa_runs(), 16, 0.75, 16380), 0, 30));
  ASSERT_TRUE(up && up->status == 200);
  auto waited = [](const std::function<bool()>& done) {
    for (int i = 0; i < 600 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
  };
  ASSERT_TRUE(waited([&] { return read_file(child).find('\n') != std::string::npos; })) << s.err();
  pid_t sleeper = static_cast<pid_t>(atol(read_file(child).c_str()));
  ASSERT_GT(sleeper, 0);
  auto t0 = std::chrono::steady_clock::now();
  s.stop();
  // Within the 2 s it may take (a hanging command kept it 44 s before).
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 4.0);
  auto gone = [&] {
    std::string st = read_file("/proc/" + std::to_string(sleeper) + "/stat");
    size_t close = st.rfind(')');
    return st.empty() || (close != std::string::npos && close + 2 < st.size() && st[close + 2] == 'Z');
  };
  EXPECT_TRUE(waited(gone)) << "the command's child outlived the service";
  EXPECT_NE(s.err().find("kept and sent after the next start"), std::string::npos) << s.err();
  EXPECT_EQ(open_sqlite(db)->query("SELECT COUNT(*) FROM alerts WHERE to_command = 1"), Rows{{"1"}});

  Server again;
  ASSERT_TRUE(again.start({"--db", db, "--listen", "127.0.0.1:0", "--alert-command", "cat >> '" + alerts + "'"},
                          dir.dir))
      << again.err();
  ASSERT_TRUE(waited([&] { return !read_file(alerts).empty(); })) << again.err();
  again.stop();
  EXPECT_EQ(nlohmann::json::parse(read_file(alerts))["program"], "strider");
  EXPECT_EQ(open_sqlite(db)->query("SELECT COUNT(*) FROM alerts WHERE to_command = 1"), Rows{{"0"}});
}

// The machine page in headless Chromium: 30 hourly runs with a 25 % drop
// planted in their large sizes are 30 points, and strider64's chart opens
// on the event's largest move, where the drop is a step; /changes links
// that move to the chart, and the index names the change.
TEST(ServeChanges, MachinePageOpensOnTheMovedFigureAsAStep) {
  std::string chromium;
  for (const char* name : {"chromium", "chromium-browser"})
    if (chromium.empty()) chromium = benchlog::find_in_path(name, std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
  if (chromium.empty()) {
    if (std::getenv("CI")) FAIL() << "chromium not found in PATH, though the test packages name it";
    GTEST_SKIP() << "chromium not found in PATH";
  }
  Scratch dir("serve-page");
  std::string db = dir.path("results.sqlite");
  std::string token = lab_token(db, dir.path("token"));
  ASSERT_FALSE(token.empty());
  // The recorded runs one hour apart.
  std::string runs = planted(aa_runs(), 16, 0.75, 16380), hourly;
  std::istringstream in(runs);
  int k = 0;
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find("Version 2.0 ");
    if (line.find("MP Bus Speed Test") != std::string::npos && at != std::string::npos) {
      char date[40];
      snprintf(date, sizeof date, "Sat Dec %02d %02d:00:00 2026", 26 + k / 24, k % 24);
      line = line.substr(0, at + 12) + date;
      ++k;
    }
    hourly += line + "\n";
  }
  ASSERT_EQ(k, 30);
  Server s;
  ASSERT_TRUE(s.start({"--db", db, "--listen", "127.0.0.1:0"}, dir.dir)) << s.err();
  auto up = post(s.url, token, "Strider.txt", hourly);
  ASSERT_TRUE(up && up->status == 200) << (up ? up->body : "");
  nlohmann::json events;
  for (int i = 0; i < 100 && events.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto got = get(s.url, "/api/changes");
    if (got && got->status == 200) events = nlohmann::json::parse(got->body)["events"];
  }
  ASSERT_EQ(events.size(), 1u) << s.err();
  const nlohmann::json& moved = events[0]["largest"][0];
  std::string test = moved["test"];
  int threads = moved["threads"];
  int64_t kb = moved["size_bytes"].get<int64_t>() / 1024;

  std::vector<std::string> args = {"timeout", "120", chromium, "--headless", "--disable-gpu", "--no-first-run",
                                   "--disable-background-networking", "--user-data-dir=" + dir.path("profile"),
                                   "--window-size=1280,900", "--virtual-time-budget=5000", "--dump-dom",
                                   s.url + "/machine/1"};
  if (geteuid() == 0) args.insert(args.begin() + 4, "--no-sandbox");
  std::string cmd;
  for (const std::string& a : args) cmd += "'" + a + "' ";
  ASSERT_EQ(std::system((cmd + "> '" + dir.path("dom.html") + "' 2>/dev/null").c_str()), 0);
  std::string dom = read_file(dir.path("dom.html"));
  // The script drew the chart of that figure, a point per run.
  std::string idle = "strider64 " + test + ", " + std::to_string(threads) + (threads == 1 ? " thread, " : " threads, ") +
                     std::to_string(kb) + " KB: 30 points";
  EXPECT_NE(dom.find(idle), std::string::npos) << idle;
  size_t bad = dom.find("<p class=\"bad\">This chart could not be drawn");
  EXPECT_EQ(bad, std::string::npos) << dom.substr(bad == std::string::npos ? 0 : bad, 200);
  // Its data: the default figure steps down by about a quarter at the event.
  const std::string attr = "id=\"h-strider64\" data-chart=\"";
  size_t at = dom.find(attr);
  ASSERT_NE(at, std::string::npos);
  at += attr.size();
  std::string data = dom.substr(at, dom.find('"', at) - at);
  for (auto [from, to] : {std::pair<std::string, std::string>{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
    for (size_t p = data.find(from); p != std::string::npos; p = data.find(from, p + 1)) data.replace(p, from.size(), to);
  auto chart = nlohmann::json::parse(data);
  const nlohmann::json& fig = chart["figs"][chart["d"].get<size_t>()];
  EXPECT_EQ(fig["t"], test);
  EXPECT_EQ(fig["n"], threads);
  int event_at = events[0]["position"].get<int>() - 1;
  std::vector<double> before, after;
  for (size_t i = 0; i < fig["v"].size(); ++i)
    for (double v : fig["v"][i]) (static_cast<int>(i) < event_at ? before : after).push_back(v);
  ASSERT_GE(before.size(), 8u);
  ASSERT_GE(after.size(), 8u);
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_LT(after[after.size() / 2] / before[before.size() / 2], 0.85);
  // /compare over a date range, as benchlog compare --since/--until: the
  // whole history spans the change and says so; from the change on, or
  // before it, it does not; the range stays in the page's links.
  const std::string date = events[0]["date"];
  const int last = events[0]["position"].get<int>() - 2;  // the last run before the change
  char last_before[32];
  snprintf(last_before, sizeof last_before, "2026-12-%02dT%02d:00", 26 + last / 24, last % 24);
  auto compared = [&](const std::string& query) {
    auto r = get(s.url, "/api/compare?m=1" + query);
    EXPECT_TRUE(r && r->status == 200) << query << " " << (r ? r->body : "");
    return r && r->status == 200 ? nlohmann::json::parse(r->body) : nlohmann::json::object();
  };
  nlohmann::json whole = compared(""), after_it = compared("&since=" + date.substr(0, 16)),
                 before_it = compared(std::string("&until=") + last_before);
  ASSERT_EQ(whole["notes"].size(), 1u);
  EXPECT_NE(whole["notes"][0].get<std::string>().find("changed on " + date.substr(0, 10) + " (strider64): comparing runs"),
            std::string::npos) << whole["notes"];
  EXPECT_TRUE(after_it["notes"].empty()) << after_it["notes"];
  EXPECT_TRUE(before_it["notes"].empty()) << before_it["notes"];
  EXPECT_EQ(after_it["since"], date.substr(0, 16));
  ASSERT_FALSE(whole["rows"].empty());
  EXPECT_EQ(whole["rows"][0]["runs"][0], 30);
  EXPECT_EQ(after_it["rows"][0]["runs"][0].get<int>() + before_it["rows"][0]["runs"][0].get<int>(), 30);
  auto page = get(s.url, "/compare?m=1&since=" + date.substr(0, 10));
  ASSERT_TRUE(page && page->status == 200);
  EXPECT_NE(page->body.find("href=\"/compare?m=1&amp;since=" + date.substr(0, 10) + "\""), std::string::npos);
  EXPECT_NE(page->body.find("name=\"since\" size=\"16\" placeholder=\"2026-11-26\" value=\"" + date.substr(0, 10)),
            std::string::npos);
  auto bad_date = get(s.url, "/compare?m=1&since=yesterday");
  ASSERT_TRUE(bad_date);
  EXPECT_EQ(bad_date->status, 400);
  // The index names the machine's latest change and links every change.
  auto index = get(s.url, "/");
  ASSERT_TRUE(index && index->status == 200);
  EXPECT_NE(index->body.find("<a href=\"/machine/1#changes\">change from " + events[0]["date"].get<std::string>()),
            std::string::npos);
  EXPECT_NE(index->body.find("<a href=\"/changes\">"), std::string::npos);
  // The pages load their script from one address, cached and compressed.
  size_t src = index->body.find("<script src=\"/assets/page-");
  ASSERT_NE(src, std::string::npos);
  EXPECT_EQ(index->body.find("<script>"), std::string::npos) << "a script inlined";
  std::string address = index->body.substr(src + 13, index->body.find('"', src + 13) - src - 13);
  httplib::Client cli(s.url);
  auto plain = cli.Get(address.c_str());
  auto packed = cli.Get(address.c_str(), httplib::Headers{{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(plain && packed);
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_GT(plain->body.size(), 100000u);
  EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
  std::string etag = plain->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());
  auto again = cli.Get(address.c_str(), httplib::Headers{{"If-None-Match", etag}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  EXPECT_TRUE(again->body.empty());
  // /changes links the largest move to this chart.
  auto changes = get(s.url, "/changes");
  ASSERT_TRUE(changes && changes->status == 200);
  EXPECT_NE(changes->body.find("href=\"/machine/1#h-strider64:" + test + ":" + std::to_string(threads) + ":"),
            std::string::npos);
  // No page scrolls sideways on a phone (390 pixels wide).
  args.resize(args.size() - 4);  // without the window size, budget, dump and address
  for (const char* more : {"--window-size=800,900", "--hide-scrollbars", "--virtual-time-budget=5000", "--dump-dom"})
    args.push_back(more);
  for (const std::string& page : {std::string("/"), std::string("/machine/1"), std::string("/compare?m=1"),
                                  std::string("/changes")}) {
    auto r = get(s.url, page);
    ASSERT_TRUE(r && r->status == 200) << page;
    std::istringstream widths(scroll_widths(args, dir.dir, s.url, r->body, 390));
    int scroll = 0, inner = 0, canvases = 0;
    ASSERT_TRUE(widths >> scroll >> inner >> canvases) << page << ": the page did not report its width";
    EXPECT_EQ(inner, 390) << page;
    EXPECT_LE(scroll, inner) << page << " scrolls sideways at 390 px";
    if (page == "/machine/1") {
      EXPECT_GT(canvases, 0) << "the page's script drew no chart";
    }
  }
}
