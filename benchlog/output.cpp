// JSON document, tidy CSV table and the short summary of headline figures.
#include <charconv>
#include <cmath>
#include <map>
#include <ostream>

#include <nlohmann/json.hpp>

#include "benchlog/benchlog.h"
#include "benchlog/group.h"
#include "benchlog/group_json.h"

namespace benchlog {

namespace {

using nlohmann::ordered_json;

ordered_json machine_json(const Machine& m) {
  if (!m.present) return nullptr;
  ordered_json j;
  auto opt_int = [](int64_t v) -> ordered_json { return v < 0 ? ordered_json(nullptr) : ordered_json(v); };
  j["vendor"] = m.vendor;
  j["brand"] = m.brand;
  j["features_code"] = m.features_code;
  j["model_code"] = m.model_code;
  j["family"] = opt_int(m.family);
  j["model"] = opt_int(m.model);
  j["stepping"] = opt_int(m.stepping);
  ordered_json flags = ordered_json::object();
  for (const char* f : {"MMX", "SSE", "SSE2", "SSE3", "3DNow"}) {
    auto it = m.flags.find(f);
    if (it != m.flags.end()) flags[f] = it->second;
  }
  for (auto& [k, v] : m.flags)
    if (!flags.contains(k)) flags[k] = v;
  j["flags"] = flags;
  j["mhz"] = opt_int(m.mhz);
  j["architecture"] = m.architecture;
  j["processors"] = opt_int(m.processors);
  j["os"] = m.os;
  j["memory_mb"] = opt_int(m.memory_mb);
  j["memory_free_mb"] = opt_int(m.memory_free_mb);
  j["virtual_mb"] = opt_int(m.virtual_mb);
  j["virtual_free_mb"] = opt_int(m.virtual_free_mb);
  j["lines"] = m.lines;
  return j;
}

ordered_json opt_text(const std::string& s) { return s.empty() ? ordered_json(nullptr) : ordered_json(s); }

// Whole numbers as JSON integers, others as the shortest exact decimal.
ordered_json number_json(double v) {
  if (std::floor(v) == v && std::fabs(v) < 9e15) return static_cast<int64_t>(v);
  return v;
}

}  // namespace

std::string number_text(double v) {
  if (std::floor(v) == v && std::fabs(v) < 9e15) return std::to_string(static_cast<int64_t>(v));
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

void write_json(const ParseResult& r, std::ostream& out) {
  ordered_json doc;
  doc["format"] = "benchlog results 1";
  ordered_json blocks = ordered_json::array();
  for (const Block& b : r.blocks) {
    ordered_json j;
    j["file"] = b.file;
    j["line"] = b.line;
    j["block"] = b.index;
    j["program"] = b.program;
    j["build"] = b.build == 0 ? ordered_json(nullptr) : ordered_json(b.build);
    j["version"] = b.version;
    j["build_line"] = b.build_line;
    j["start"] = opt_text(b.start);
    j["end"] = opt_text(b.end);
    j["status"] = b.status;
    ordered_json opts = ordered_json::object();
    for (auto& [k, v] : b.options) opts[k] = ordered_json::parse(v);
    j["options"] = opts;
    j["notes"] = b.notes;
    j["machine"] = machine_json(b.machine);
    ordered_json figs = ordered_json::array();
    for (const Figure& f : b.figures) {
      ordered_json g;
      g["test"] = f.test;
      g["threads"] = f.threads;
      g["thread"] = f.thread;
      g["size_bytes"] = f.size_bytes < 0 ? ordered_json(nullptr) : ordered_json(f.size_bytes);
      g["pass"] = f.pass == 0 ? ordered_json(nullptr) : ordered_json(f.pass);
      g["value"] = number_json(f.value);
      g["unit"] = f.unit;
      figs.push_back(std::move(g));
    }
    j["figures"] = std::move(figs);
    blocks.push_back(std::move(j));
  }
  doc["blocks"] = std::move(blocks);
  ordered_json errs = ordered_json::array();
  for (const Diagnostic& d : r.errors) {
    ordered_json e;
    e["file"] = d.file;
    e["line"] = d.line == 0 ? ordered_json(nullptr) : ordered_json(d.line);
    e["message"] = d.message;
    errs.push_back(std::move(e));
  }
  doc["errors"] = std::move(errs);
  // Statistics of repeated runs; absent when nothing repeats.
  if (ordered_json groups = groups_json(r); !groups.is_null()) doc["groups"] = std::move(groups);
  // Invalid UTF-8 from a damaged file is replaced rather than refused.
  out << doc.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

std::string csv_field(const std::string& s) {
  bool needs = s.find_first_of(",\"\r\n") != std::string::npos ||
               (!s.empty() && (s.front() == ' ' || s.back() == ' '));
  if (!needs) return s;
  std::string q = "\"";
  for (char ch : s) {
    if (ch == '"') q += '"';
    q += ch;
  }
  return q + "\"";
}

void write_csv(const ParseResult& r, std::ostream& out) {
  // Repeated figures add the columns n, median, min, max and spread.
  RepeatColumns repeats = repeat_columns(r);
  out << "file,block,program,build,date,test,threads,thread,size_bytes,pass,value,unit"
      << (repeats.any ? RepeatColumns::kHeader : "") << "\r\n";
  for (size_t bi = 0; bi < r.blocks.size(); ++bi) {
    const Block& b = r.blocks[bi];
    std::string head = csv_field(b.file) + "," + std::to_string(b.index) + "," + csv_field(b.program) +
                       "," + (b.build ? std::to_string(b.build) : "") + "," + csv_field(b.start) + ",";
    for (size_t fi = 0; fi < b.figures.size(); ++fi) {
      const Figure& f = b.figures[fi];
      out << head << csv_field(std::string(f.test)) << ',' << f.threads << ',' << f.thread << ','
          << (f.size_bytes < 0 ? std::string() : std::to_string(f.size_bytes)) << ','
          << (f.pass == 0 ? std::string() : std::to_string(f.pass)) << ',' << number_text(f.value)
          << ',' << csv_field(std::string(f.unit)) << (repeats.any ? repeats.cells(bi, fi) : "") << "\r\n";
    }
  }
}

std::vector<const Block*> latest_blocks(const ParseResult& r) {
  // Rank: complete 3, cancelled 2, cut 1; later blocks win among equals.
  std::map<std::pair<std::string, int>, const Block*> best;
  std::vector<std::pair<std::string, int>> order;
  auto rank = [](const Block* b) {
    if (b->figures.empty()) return 0;
    if (b->status == "complete") return 3;
    if (b->status == "cancelled") return 2;
    return 1;
  };
  for (const Block& b : r.blocks) {
    if (b.figures.empty()) continue;
    auto key = std::make_pair(b.program, b.build);
    auto it = best.find(key);
    if (it == best.end()) {
      order.push_back(key);
      best[key] = &b;
    } else if (rank(&b) >= rank(it->second)) {
      it->second = &b;
    }
  }
  std::vector<const Block*> out;
  for (auto& k : order) out.push_back(best[k]);
  return out;
}

namespace {

const Figure* find(const Block& b, const std::string& test, int threads, int thread, int64_t size,
                   int pass, const std::string& unit) {
  for (const Figure& f : b.figures)
    if (f.test == test && f.threads == threads && f.thread == thread && f.size_bytes == size &&
        f.pass == pass && f.unit == unit)
      return &f;
  return nullptr;
}

std::string size_text(int64_t bytes) {
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes / 1024) + " KB";
}

int max_threads(const Block& b, const std::string& test) {
  int n = 0;
  for (const Figure& f : b.figures)
    if (f.test == test && f.thread == 0 && f.threads > n) n = f.threads;
  return n;
}

}  // namespace

void write_summary(const ParseResult& r, std::ostream& out) {
  auto blocks = latest_blocks(r);
  if (blocks.empty()) {
    out << "No results to summarise.\n";
    return;
  }
  out << "Headline figures (the latest block of each program):\n";
  for (const Block* b : blocks) {
    std::string name = b->program + (b->build ? std::to_string(b->build) : "");
    out << "  " << name << std::string(name.size() < 12 ? 12 - name.size() : 1, ' ');
    std::string sep;
    if (b->program == "whetstone") {
      int n = max_threads(*b, "MWIPS");
      const Figure* one = find(*b, "MWIPS", 1, 0, -1, 0, "MWIPS");
      const Figure* many = find(*b, "MWIPS", n, 0, -1, 0, "MWIPS");
      if (one) out << "MWIPS " << number_text(one->value) << " with 1 thread";
      if (many && n > 1) out << ", " << number_text(many->value) << " with " << n << " threads";
    } else if (b->program == "hopscan" || b->program == "strider") {
      std::string test = b->program == "hopscan" ? "Serial RD" : "ReadAll";
      int64_t small = -1, large = -1;
      for (const Figure& f : b->figures)
        if (f.test == test && f.unit == "MB/s" && f.threads == 1) {
          if (small < 0 || f.size_bytes < small) small = f.size_bytes;
          if (f.size_bytes > large) large = f.size_bytes;
        }
      int n = max_threads(*b, test);
      out << test << " MB/s";
      for (int64_t s : {small, large}) {
        if (s < 0 || (s == large && large == small && sep.size())) continue;
        const Figure* one = find(*b, test, 1, 0, s, 0, "MB/s");
        const Figure* many = find(*b, test, n, 0, s, 0, "MB/s");
        out << sep << " " << size_text(s) << ":";
        if (one) out << " " << number_text(one->value) << " (1 thread)";
        if (many && n > 1) out << ", " << number_text(many->value) << " (" << n << " threads)";
        sep = ";";
      }
    } else if (b->program == "addspeed") {
      std::string ft = "SSE";
      for (const Figure& f : b->figures)
        if (f.unit == "MFLOPS") ft = f.test;
      auto best = [&](const std::string& test, int threads, const std::string& unit) {
        double v = -1;
        for (int p = 1; p <= 3; ++p)
          if (const Figure* f = find(*b, test, threads, 0, -1, p, unit)) v = std::max(v, f->value);
        return v;
      };
      double sf = best(ft, 1, "MFLOPS"), si = best("Integer", 1, "MIPS");
      double tf = best(ft, 8, "MFLOPS"), ti = best("Integer", 8, "MIPS");
      out << "best of 3 passes: " << ft << " " << number_text(sf) << " MFLOPS, Integer "
          << number_text(si) << " MIPS alone";
      if (tf >= 0 && ti >= 0)
        out << "; 8 threads in total " << number_text(tf) << " MFLOPS, " << number_text(ti) << " MIPS";
    }
    if (b->status != "complete") out << " [" << b->status << "]";
    out << "\n";
  }
  write_repeat_summary(r, out);
}

}  // namespace benchlog
