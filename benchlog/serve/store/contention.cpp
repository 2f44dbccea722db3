// Blocks' contention records in the store: one packed text a block, read
// back judged by the thresholds in force.  Values reach SQL only as bound
// parameters.
#include <map>
#include <nlohmann/json.hpp>

#include "benchlog/contention.h"
#include "benchlog/serve/store/store.h"

namespace benchlog::serve {

// Each measurement becomes an array of 13 values known only by position, and unpack_contention
// reads them back by the same indexes. The order here and there must change together, and texts
// already stored keep the order they were written in.
std::string pack_contention(const std::vector<ContentionRow>& rows) {
  nlohmann::json a = nlohmann::json::array();
  for (const ContentionRow& r : rows) {
    if (r.stop) {  // the stop line as an object among the measurements' arrays
      a.push_back({{"stop", {r.stop->signal, r.stop->time, r.stop->reached}}});
      continue;
    }
    const ContentionFigures& f = r.figures;
    // A negative pressure_share means no value: it is written as null, and unpack_contention turns
    // null back into -1.
    a.push_back({r.test, r.threads, f.wall_s, f.cpus, f.used, f.steal_s, f.steal_share, f.others_s, f.others_cpus,
                 f.runnable_max, f.pressure_share >= 0 ? nlohmann::json(f.pressure_share) : nlohmann::json(),
                 f.mhz_start, f.mhz_end});
  }
  // With the replace handler, bytes that are not valid UTF-8 in a test name or stop text become
  // U+FFFD; the default handler would throw and the record would not be written.
  return a.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Rows come back in the order they were packed. Text that is not JSON, an array that is too short
// or a value of the wrong type throws, so the caller gets no partial list.
std::vector<ContentionRow> unpack_contention(const std::string& packed) {
  std::vector<ContentionRow> rows;
  const nlohmann::json a = nlohmann::json::parse(packed);
  for (const nlohmann::json& m : a) {
    ContentionRow r;
    if (m.is_object()) {
      const nlohmann::json& s = m.at("stop");
      r.stop = std::make_shared<const ContentionStop>(
          ContentionStop{s.at(0).get<std::string>(), s.at(1).get<std::string>(), s.at(2).get<std::string>()});
      rows.push_back(std::move(r));
      continue;
    }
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

// An empty list writes no row, so such a block later reads back with a null contention.
void insert_contention(Db& db, int64_t block_id, const std::vector<ContentionRow>& rows) {
  if (rows.empty()) return;
  // A block keeps the first record it was given.
  db.query("INSERT INTO block_contention (block_id, measurements) VALUES (?, ?) ON CONFLICT (block_id) DO NOTHING",
           {Param::of(block_id), Param::of(pack_contention(rows))});
}

// select_in must end inside an open "IN (": the marks and the closing parenthesis are added here.
// Ids go in batches of at most 100, so 250 ids make three queries of 100, 100 and 50, and no ids
// make none. Rows reach row_of in the order the database returns them, not that of ids.
void rows_of_blocks(Db& db, const std::vector<int64_t>& ids, const std::string& select_in,
                    const std::function<void(const Row&)>& row_of) {
  for (size_t at = 0; at < ids.size();) {
    std::string sql = select_in;
    std::vector<Param> params;
    // This loop advances the outer loop's position. The SQL text varies only with the batch size,
    // so a connection that caches statements by text keeps at most 100 for one select_in.
    for (; at < ids.size() && params.size() < 100; ++at) {
      sql += params.empty() ? "?" : ", ?";
      params.push_back(Param::of(ids[at]));
    }
    for (const Row& r : db.query(sql + ")", params)) row_of(r);
  }
}

namespace {

// Rows read back judged by the thresholds in force: null when there are
// none.
std::shared_ptr<const BlockContention> judged_contention(const std::vector<ContentionRow>& rows) {
  if (rows.empty()) return nullptr;
  std::vector<ContentionMeasurement> ms;
  std::shared_ptr<const ContentionStop> stop;
  // Stop lines are taken out before judging; if there are several, the last one is kept. A record
  // holding only a stop line still gives a non-null result, with no measurements passed to the
  // judging.
  for (const ContentionRow& r : rows)
    if (r.stop)
      stop = r.stop;
    else
      ms.push_back({r.test, r.threads, r.figures, 0, false});
  BlockContention c = judge_contention(std::move(ms), contention_thresholds);
  c.stop = stop;
  return std::make_shared<const BlockContention>(std::move(c));
}

}  // namespace

// Blocks without a record are absent from the map, so callers must look ids up with find.
std::map<int64_t, std::shared_ptr<const BlockContention>> contention_of(Store& s, const std::vector<int64_t>& ids) {
  std::map<int64_t, std::shared_ptr<const BlockContention>> out;
  if (ids.empty()) return out;
  with_db(s, [&](Db& db) {
    // Starts empty on each run of the callback, so a repeated run would not keep results of an
    // earlier one.
    out.clear();
    rows_of_blocks(db, ids, "SELECT block_id, measurements FROM block_contention WHERE block_id IN (",
                   [&](const Row& r) {
                     if (auto c = judged_contention(unpack_contention(r[1]))) out[std::stoll(r[0])] = std::move(c);
                   });
  });
  return out;
}

void read_contention(Store& s, std::vector<StoredBlock>& blocks) {
  std::vector<int64_t> ids;
  ids.reserve(blocks.size());
  for (const StoredBlock& b : blocks) ids.push_back(b.id);
  std::map<int64_t, std::shared_ptr<const BlockContention>> found = contention_of(s, ids);
  // Blocks without a record are set to null, which also clears a contention they held before.
  for (StoredBlock& b : blocks) {
    auto it = found.find(b.id);
    b.block.contention = it == found.end() ? nullptr : it->second;
  }
}

void read_contention(Store& s, StoredBlock& block) {
  std::map<int64_t, std::shared_ptr<const BlockContention>> found = contention_of(s, {block.id});
  auto it = found.find(block.id);
  block.block.contention = it == found.end() ? nullptr : it->second;
}

}  // namespace benchlog::serve
