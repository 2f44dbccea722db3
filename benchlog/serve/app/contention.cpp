// The contention record of uploaded blocks: read, joined, stored and shown
// (see contention_store.h).  Values reach SQL only as bound parameters.
#include "benchlog/serve/app/contention.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "benchlog/escape.h"
#include "benchlog/serve/app/app.h"

namespace benchlog::serve {

namespace {

std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

bool is_sidecar(const std::string& name) {
  std::string n = upload_name(name);
  for (char& c : n) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return n == kContentionFileName;
}

}  // namespace

int take_sidecar(std::vector<FormFile>& files, ContentionJoin& join, std::vector<std::string>& problems,
                  std::string& refusal) {
  std::vector<FormFile> kept;
  for (FormFile& f : files) {
    if (!is_sidecar(f.name)) {
      kept.push_back(std::move(f));
      continue;
    }
    if (f.text.size() > kMaxUploadSidecar) {
      refusal = std::string(kContentionFileName) + " is larger than " + std::to_string(kMaxUploadSidecar >> 20) +
                " MB; nothing was stored (benchlog upload sends each results file with its own records only)";
      return 413;
    }
    std::vector<Diagnostic> found;
    add_contention_text(join, kContentionFileName, unix_lines(std::move(f.text)), found);
    for (const Diagnostic& d : found) problems.push_back(format_diagnostic(d));
  }
  files = std::move(kept);
  if (files.empty()) {
    refusal = std::string("no results file came with ") + kContentionFileName +
              ": send it in one form with the files it describes (curl -F file=@Strider.txt -F file=@" +
              kContentionFileName + ")";
    return 400;
  }
  return 0;
}

std::vector<ContentionRow> contention_rows(ContentionJoin& join, Block& b) {
  std::vector<ContentionRow> rows;
  if (!attach_contention(join, b, contention_thresholds)) return rows;
  for (const ContentionMeasurement& m : b.contention->measurements) rows.push_back({m.test, m.threads, m.figures});
  return rows;
}

std::string pack_contention(const std::vector<ContentionRow>& rows) {
  nlohmann::json a = nlohmann::json::array();
  for (const ContentionRow& r : rows) {
    const ContentionFigures& f = r.figures;
    a.push_back({r.test, r.threads, f.wall_s, f.cpus, f.used, f.steal_s, f.steal_share, f.others_s, f.others_cpus,
                 f.runnable_max, f.pressure_share >= 0 ? nlohmann::json(f.pressure_share) : nlohmann::json(),
                 f.mhz_start, f.mhz_end});
  }
  return a.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<ContentionRow> unpack_contention(const std::string& packed) {
  std::vector<ContentionRow> rows;
  const nlohmann::json a = nlohmann::json::parse(packed);
  for (const nlohmann::json& m : a) {
    ContentionRow r;
    r.test = m.at(0).get<std::string>();
    r.threads = m.at(1).get<int>();
    ContentionFigures& f = r.figures;
    f.wall_s = m.at(2).get<double>();
    f.cpus = m.at(3).get<int>();
    f.used = m.at(4).get<int>();
    f.steal_s = m.at(5).get<double>();
    f.steal_share = m.at(6).get<double>();
    f.others_s = m.at(7).get<double>();
    f.others_cpus = m.at(8).get<double>();
    f.runnable_max = m.at(9).get<int>();
    f.pressure_share = m.at(10).is_null() ? -1 : m.at(10).get<double>();
    f.mhz_start = m.at(11).get<double>();
    f.mhz_end = m.at(12).get<double>();
    rows.push_back(std::move(r));
  }
  return rows;
}

void insert_contention(Db& db, int64_t block_id, const std::vector<ContentionRow>& rows) {
  if (rows.empty()) return;
  // A block keeps the first record it was given.
  db.query("INSERT INTO block_contention (block_id, measurements) VALUES (?, ?) ON CONFLICT (block_id) DO NOTHING",
           {Param::of(block_id), Param::of(pack_contention(rows))});
}

void read_contention(Store& s, std::vector<BlockRow>& blocks) {
  if (blocks.empty()) return;
  std::map<int64_t, BlockRow*> by_id;
  for (BlockRow& b : blocks) by_id[b.id] = &b;
  with_db(s, [&](Db& db) {
    for (auto& [id, b] : by_id) b->contention.clear();
    // The blocks of a page in statements of up to 100 ids.
    auto it = by_id.begin();
    while (it != by_id.end()) {
      std::string sql = "SELECT block_id, measurements FROM block_contention WHERE block_id IN (";
      std::vector<Param> ids;
      for (; it != by_id.end() && ids.size() < 100; ++it) {
        sql += ids.empty() ? "?" : ", ?";
        ids.push_back(Param::of(it->first));
      }
      for (const Row& r : db.query(sql + ")", ids)) by_id.at(std::stoll(r[0]))->contention = unpack_contention(r[1]);
    }
  });
}

void read_contention(Store& s, BlockRow& block) {
  std::vector<BlockRow> one(1);
  one[0].id = block.id;
  read_contention(s, one);
  block.contention = std::move(one[0].contention);
}

std::shared_ptr<const BlockContention> stored_contention(const BlockRow& b) {
  if (b.contention.empty()) return nullptr;
  std::vector<ContentionMeasurement> ms;
  for (const ContentionRow& r : b.contention) ms.push_back({r.test, r.threads, r.figures, 0, false});
  return std::make_shared<const BlockContention>(judge_contention(std::move(ms), contention_thresholds));
}

std::string stored_contention_json(const BlockRow& b) {
  std::shared_ptr<const BlockContention> c = stored_contention(b);
  return c ? contention_json(*c) : "";
}

std::string contention_cell(const BlockRow& b) {
  std::shared_ptr<const BlockContention> c = stored_contention(b);
  if (!c) return "";
  const ContentionFigures& f = c->total;
  const char* cls = c->marked() ? "bad" : "muted";
  std::string figures = "others " + fixed(f.others_cpus, 1) + " processors, steal " + fixed(f.steal_share * 100, 1) +
                        " %, clock " + fixed(f.mhz_start, 0) + " to " + fixed(f.mhz_end, 0) + " MHz";
  return "<span class=\"" + std::string(cls) + "\">" + html_escape(contention_words(*c)) + "</span><br><small>" +
         html_escape(figures) + " over the run</small>";
}

}  // namespace benchlog::serve
