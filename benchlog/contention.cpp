// Joining contention.jsonl records to blocks, judging them, and the text,
// JSON and CSV pieces that show them (see contention.h).
#include "benchlog/contention.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "benchlog/escape.h"
#include "benchlog/infile.h"
#include "benchlog/names.h"

namespace benchlog {

ContentionThresholds contention_thresholds = kContentionDefaults;

namespace {

constexpr size_t kMaxSidecarBytes = size_t(64) << 20;
constexpr int kMaxProblems = 20;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}


int free_cpus(const ContentionFigures& f) { return f.cpus - f.used > 1 ? f.cpus - f.used : 1; }


std::string sidecar_beside(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return path + (path.empty() || path.back() == '/' ? "" : "/") + kContentionFileName;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(kContentionFileName)
                                    : path.substr(0, slash + 1) + kContentionFileName;
}

// Why a mark was set: the measurement (or the short ones together) that
// went furthest past the threshold.
std::string reason(const BlockContention& c, int bit) {
  const ContentionFigures* worst = nullptr;
  std::string where;
  double excess = 0;
  auto consider = [&](const ContentionFigures& f, int marks, const std::string& at) {
    if (!(marks & bit)) return;
    double e = bit == kMarkOthers  ? f.others_cpus / free_cpus(f)
               : bit == kMarkSteal ? f.steal_share
                                   : std::fabs(f.mhz_end - f.mhz_start) / f.mhz_start;
    if (!worst || e > excess) {
      worst = &f;
      excess = e;
      where = at;
    }
  };
  for (const ContentionMeasurement& m : c.measurements)
    if (m.judged)
      consider(m.figures, m.marks,
               (m.test.empty() ? "" : m.test + " ") + "at " + std::to_string(m.threads) +
                   (m.threads == 1 ? " thread" : " threads"));
  if (c.has_pooled) consider(c.pooled, c.pooled_marks, "over the short measurements together");
  if (!worst) return "";
  const ContentionFigures& f = *worst;
  if (bit == kMarkOthers)
    return "others used " + fixed(f.others_cpus, 1) + " of " + std::to_string(free_cpus(f)) +
           " free processors " + where;
  if (bit == kMarkSteal) return "steal " + fixed(f.steal_share * 100, 1) + " % " + where;
  return "clock " + fixed(f.mhz_start, 0) + " to " + fixed(f.mhz_end, 0) + " MHz " + where;
}

nlohmann::ordered_json figures_json(const ContentionFigures& f) {
  nlohmann::ordered_json j;
  j["wall_s"] = std::round(f.wall_s * 1000) / 1000;
  j["cpus"] = f.cpus;
  j["used"] = f.used;
  j["others_cpus"] = std::round(f.others_cpus * 100) / 100;
  j["steal_share"] = std::round(f.steal_share * 10000) / 10000;
  j["runnable_max"] = f.runnable_max;
  if (f.pressure_share >= 0)
    j["pressure_share"] = std::round(f.pressure_share * 10000) / 10000;
  else
    j["pressure_share"] = nullptr;
  j["mhz_start"] = std::round(f.mhz_start);
  j["mhz_end"] = std::round(f.mhz_end);
  return j;
}

nlohmann::ordered_json marks_json(int marks) {
  nlohmann::ordered_json j = nlohmann::ordered_json::array();
  if (marks & kMarkOthers) j.push_back("others");
  if (marks & kMarkSteal) j.push_back("steal");
  if (marks & kMarkClock) j.push_back("clock");
  return j;
}

}  // namespace

bool parse_thresholds(const std::string& text, ContentionThresholds& t) {
  double v[3];
  char tail = 0;
  if (std::sscanf(text.c_str(), "%lf,%lf,%lf%c", &v[0], &v[1], &v[2], &tail) != 3) return false;
  for (double x : v)
    if (!(x >= 0) || !std::isfinite(x)) return false;
  t.others_share = v[0];
  t.steal_share = v[1];
  t.clock_change = v[2];
  return true;
}

std::string thresholds_text(const ContentionThresholds& t) {
  return "others above " + fixed(t.others_share * 100, 0) + " % of the free processors, steal above " +
         fixed(t.steal_share * 100, 0) + " % or the clock moving more than " +
         fixed(t.clock_change * 100, 0) + " %";
}

std::string default_thresholds_arg() {
  const ContentionThresholds& t = kContentionDefaults;
  return fixed(t.others_share, 2) + "," + fixed(t.steal_share, 2) + "," + fixed(t.clock_change, 2);
}

bool parse_contention_line(std::string_view line, ContentionRecord& r) {
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  auto text = [&](const char* k, std::string& out, bool null_ok) {
    auto it = j.find(k);
    if (it == j.end()) return false;
    if (it->is_null() && null_ok) {
      out.clear();
      return true;
    }
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  auto number = [&](const char* k, double& out, bool null_ok) {
    auto it = j.find(k);
    if (it == j.end()) return false;
    if (it->is_null() && null_ok) {
      out = -1;
      return true;
    }
    if (!it->is_number()) return false;
    out = it->get<double>();
    return std::isfinite(out);
  };
  double build, pid, threads, used, cpus, runnable;
  ContentionFigures& f = r.figures;
  if (!text("program", r.program, false) || !text("file", r.file, false) ||
      !text("start", r.start, false) || !text("test", r.test, true) ||
      !number("build", build, false) || !number("pid", pid, false) ||
      !number("threads", threads, false) || !number("used", used, false) ||
      !number("cpus", cpus, false) || !number("wall_s", f.wall_s, false) ||
      !number("steal_s", f.steal_s, false) || !number("steal_share", f.steal_share, false) ||
      !number("others_s", f.others_s, false) || !number("others_cpus", f.others_cpus, false) ||
      !number("runnable_max", runnable, false) ||
      !number("pressure_share", f.pressure_share, true) ||
      !number("mhz_start", f.mhz_start, false) || !number("mhz_end", f.mhz_end, false))
    return false;
  if (threads < 1 || threads > 64 || cpus < 1 || used < 0 || f.wall_s < 0) return false;
  r.build = static_cast<int>(build);
  r.pid = static_cast<long>(pid);
  r.threads = static_cast<int>(threads);
  f.used = static_cast<int>(used);
  f.cpus = static_cast<int>(cpus);
  f.runnable_max = static_cast<int>(runnable);
  return true;
}

BlockContention judge_contention(std::vector<ContentionMeasurement> measurements,
                                 const ContentionThresholds& t) {
  BlockContention c;
  c.measurements = std::move(measurements);
  bool first = true;
  for (ContentionMeasurement& m : c.measurements) {
    c.total = first ? m.figures : contention_sum(c.total, m.figures);
    first = false;
    m.judged = contention_judged(m.figures, t);
    if (m.judged) {
      m.marks = contention_marks(m.figures, t);
      c.marks |= m.marks;
      c.judged = true;
    } else {
      c.pooled = c.has_pooled ? contention_sum(c.pooled, m.figures) : m.figures;
      c.has_pooled = true;
    }
  }
  if (c.has_pooled && contention_judged(c.pooled, t)) {
    c.pooled_marks = contention_marks(c.pooled, t);
    c.marks |= c.pooled_marks;
    c.judged = true;
  }
  return c;
}

void add_contention_text(ContentionJoin& join, const std::string& name, std::string_view text,
                         std::vector<Diagnostic>& problems) {
  // A run's records follow one another; a run is told apart by its process.
  std::map<std::tuple<ContentionJoin::Key, long>, std::pair<ContentionJoin::Key, size_t>> open;
  int line_no = 0, bad = 0;
  size_t p = 0;
  while (p < text.size()) {
    size_t nl = text.find('\n', p);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(p, nl - p);
    p = nl + 1;
    ++line_no;
    if (line.empty()) continue;
    ContentionRecord r;
    if (!parse_contention_line(line, r)) {
      if (++bad <= kMaxProblems) problems.push_back({name, line_no, "expected a contention record"});
      continue;
    }
    ContentionJoin::Key key{lower(r.file), r.program, r.build, r.start};
    auto [it, fresh] = open.try_emplace({key, r.pid}, key, 0);
    auto& runs = join.runs[key];
    if (fresh) {
      it->second.second = runs.size();
      runs.emplace_back();
    }
    runs[it->second.second].push_back(std::move(r));
  }
  if (bad > kMaxProblems) problems.push_back({name, 0, std::to_string(bad - kMaxProblems) + " more problems"});
}

bool attach_contention(ContentionJoin& join, Block& b, const ContentionThresholds& t) {
  ContentionJoin::Key key{lower(base_name(b.file)), b.program, b.build, b.start};
  auto it = join.runs.find(key);
  if (it == join.runs.end()) return false;
  size_t& next = join.taken[key];
  if (next >= it->second.size()) return false;
  std::vector<ContentionMeasurement> ms;
  for (ContentionRecord& r : it->second[next])
    ms.push_back({r.test, r.threads, r.figures, 0, false});
  it->second[next].clear();
  ++next;
  b.contention = std::make_shared<const BlockContention>(judge_contention(std::move(ms), t));
  return true;
}

BlockSink with_contention(const std::string& path, BlockSink& sink) {
  const std::string side = sidecar_beside(path);
  std::string text, why;
  if (!read_bounded(side, kMaxSidecarBytes, text, why)) {
    if (!why.empty()) sink.diagnostic({side, 0, why});
    return sink;
  }
  auto join = std::make_shared<ContentionJoin>();
  std::vector<Diagnostic> problems;
  add_contention_text(*join, side, text, problems);
  for (const Diagnostic& d : problems) sink.diagnostic(d);
  BlockSink joined = sink;
  joined.block = [join, &sink](Block&& b) {
    attach_contention(*join, b, contention_thresholds);
    sink.block(std::move(b));
  };
  return joined;
}

const ContentionMeasurement* measurement_of(const BlockContention& c, const Figure& f) {
  for (const ContentionMeasurement& m : c.measurements)
    if (m.threads == f.threads && (m.test.empty() || m.test == f.test)) return &m;
  return nullptr;
}

std::string contention_words(const BlockContention& c) {
  if (!c.judged) return "not judged: measurements too short";
  if (!c.marked()) return "quiet";
  std::string out = "marked:";
  const char* sep = " ";
  for (int bit : {kMarkOthers, kMarkSteal, kMarkClock}) {
    if (!(c.marks & bit)) continue;
    out += sep + reason(c, bit);
    sep = "; ";
  }
  return out;
}

std::string contention_json(const BlockContention& c) {
  nlohmann::ordered_json j;
  j["records"] = c.measurements.size();
  j["judged"] = c.judged;
  j["marked"] = c.marked();
  j["marks"] = marks_json(c.marks);
  j["why"] = c.marked() ? contention_words(c).substr(8) : "";
  j["run"] = figures_json(c.total);
  nlohmann::ordered_json ms = nlohmann::ordered_json::array();
  for (const ContentionMeasurement& m : c.measurements) {
    nlohmann::ordered_json e;
    if (m.test.empty())
      e["test"] = nullptr;
    else
      e["test"] = m.test;
    e["threads"] = m.threads;
    e.update(figures_json(m.figures));
    e["judged"] = m.judged;
    e["marks"] = marks_json(m.marks);
    ms.push_back(std::move(e));
  }
  j["measurements"] = std::move(ms);
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string contention_csv_cells(const Block& b, const Figure& f) {
  if (!b.contention) return ",,,,,,,";
  const BlockContention& c = *b.contention;
  std::string o = ",";
  if (c.judged) o += c.marked() ? "1" : "0";
  const ContentionMeasurement* m = measurement_of(c, f);
  if (!m) return o + ",,,,,,";
  char words[64];
  contention_mark_words(m->marks, words, sizeof words);
  o += "," + csv_field(words) + "," + fixed(m->figures.others_cpus, 2) + "," +
       fixed(m->figures.steal_share, 4) + "," + std::to_string(m->figures.runnable_max) + "," +
       fixed(m->figures.mhz_start, 0) + "," + fixed(m->figures.mhz_end, 0);
  return o;
}

bool contention_beside_any(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    struct stat st;
    if (stat(sidecar_beside(p).c_str(), &st) == 0) return true;
  }
  return false;
}

void tally_contention(ContentionTally& t, const Block& b) {
  ContentionTally::Part& part = t.parts[{b.program, b.build}];
  ++part.blocks;
  if (!b.contention) return;
  ++part.recorded;
  if (!b.contention->marked()) return;
  ++part.marked;
  part.marked_blocks.push_back(b.file + ":" + std::to_string(b.line) + " " +
                               (b.start.empty() ? "-" : b.start) + ": " +
                               contention_words(*b.contention).substr(8));
}

void write_contention_compare(const std::vector<std::string>& names,
                              const std::vector<ContentionTally>& tallies, bool quiet_only,
                              std::ostream& out) {
  bool any = false;
  for (const ContentionTally& t : tallies)
    for (const auto& [k, part] : t.parts) any = any || part.recorded > 0;
  if (!any) return;
  out << "\nHow quiet the machine was (a block is marked for "
      << thresholds_text(contention_thresholds) << ")\n";
  std::map<std::pair<std::string, int>, std::vector<const ContentionTally::Part*>> by_part;
  for (size_t i = 0; i < tallies.size(); ++i)
    for (const auto& [k, part] : tallies[i].parts) {
      auto& v = by_part[k];
      v.resize(tallies.size(), nullptr);
      v[i] = &part;
    }
  auto side = [&](size_t i) {
    return tallies.size() == 2 ? std::string(i == 0 ? "A" : "B") : terminal_text(names[i]);
  };
  for (const auto& [k, parts] : by_part) {
    const std::string name = program_label(k.first, k.second);
    for (size_t i = 0; i < parts.size(); ++i) {
      if (!parts[i]) continue;
      const auto& p = *parts[i];
      out << "  " << side(i) << "  " << name << ": " << p.blocks << (p.blocks == 1 ? " block, " : " blocks, ")
          << p.recorded << " with a record, " << p.marked << " marked"
          << (quiet_only && p.marked ? " and left out (--quiet-only)" : "") << "\n";
      for (const std::string& m : p.marked_blocks) out << "       " << terminal_text(m) << "\n";
    }
    if (quiet_only) {
      for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i] && parts[i]->marked && parts[i]->blocks - parts[i]->marked < 3)
          out << "  " << name << ": " << side(i) << " keeps " << parts[i]->blocks - parts[i]->marked
              << " quiet run" << (parts[i]->blocks - parts[i]->marked == 1 ? "" : "s")
              << ", too few to judge (3 or more are needed)\n";
    } else {
      // Ratios whose inputs differ in marking.
      bool differ = false;
      for (size_t i = 1; i < parts.size(); ++i)
        if (parts[0] && parts[i] && (parts[0]->marked > 0) != (parts[i]->marked > 0)) differ = true;
      if (differ) {
        out << "  " << name << ": the inputs differ in marking (";
        for (size_t i = 0; i < parts.size(); ++i)
          if (parts[i])
            out << (i ? ", " : "") << side(i) << " " << parts[i]->marked << " of " << parts[i]->blocks;
        out << " marked): its ratios may show how busy the machine was, not the program\n";
      }
    }
  }
}

CompareCsvExtra contention_compare_csv(const std::vector<ContentionTally>& tallies, bool quiet_only) {
  CompareCsvExtra x;
  bool any = false;
  for (const ContentionTally& t : tallies)
    for (const auto& [k, part] : t.parts) any = any || part.recorded > 0;
  if (!any) return x;
  const bool two = tallies.size() == 2;
  x.header = two ? ",blocks_a,marked_a,blocks_b,marked_b,marking_differs" : ",blocks,marked,marking_differs";
  x.cells = [tallies, quiet_only, two](const std::string& program, int build, int column) -> std::string {
    if (program.empty()) return two ? ",,,,," : ",,,";
    auto part = [&](size_t i) {
      auto it = tallies[i].parts.find({program, build});
      return it == tallies[i].parts.end() ? ContentionTally::Part{} : it->second;
    };
    auto differs = [&](const ContentionTally::Part& a, const ContentionTally::Part& b) {
      return !quiet_only && a.blocks && b.blocks && (a.marked > 0) != (b.marked > 0) ? "true" : "false";
    };
    if (two) {
      const ContentionTally::Part a = part(0), b = part(1);
      return "," + std::to_string(a.blocks) + "," + std::to_string(a.marked) + "," + std::to_string(b.blocks) + "," +
             std::to_string(b.marked) + "," + differs(a, b);
    }
    const ContentionTally::Part c = part(static_cast<size_t>(column)), first = part(0);
    return "," + std::to_string(c.blocks) + "," + std::to_string(c.marked) + "," + differs(first, c);
  };
  return x;
}

void write_contention_summary(const ContentionTally& t, std::ostream& out) {
  bool any = false;
  for (const auto& [k, part] : t.parts) any = any || part.recorded > 0;
  if (!any) return;
  out << "How quiet the machine was (marked for " << thresholds_text(contention_thresholds) << "):\n";
  for (const auto& [k, p] : t.parts) {
    const std::string name = program_label(k.first, k.second);
    out << "  " << name << std::string(name.size() < 12 ? 12 - name.size() : 1, ' ') << p.blocks
        << (p.blocks == 1 ? " block, " : " blocks, ") << p.recorded << " with a record, " << p.marked
        << " marked\n";
    size_t shown = 0;
    for (const std::string& m : p.marked_blocks) {
      if (++shown > 10) {
        out << "    and " << p.marked_blocks.size() - 10 << " more\n";
        break;
      }
      out << "    " << terminal_text(m) << "\n";
    }
  }
}

std::string html_contention(const std::vector<Block>& blocks) {
  ContentionTally t;
  for (const Block& b : blocks) tally_contention(t, b);
  std::string items;
  for (const auto& [k, p] : t.parts) {
    if (p.recorded == 0) continue;
    items += "<li>" + html_escape(program_label(k.first, k.second)) + ": " + std::to_string(p.blocks) +
             (p.blocks == 1 ? " block, " : " blocks, ") + std::to_string(p.recorded) + " with a record, " +
             std::to_string(p.marked) + " marked";
    if (!p.marked_blocks.empty()) {
      items += "<ul>";
      for (const std::string& m : p.marked_blocks) items += "<li><code>" + html_escape(m) + "</code></li>";
      items += "</ul>";
    }
    items += "</li>\n";
  }
  if (items.empty()) return "";
  return "<section id=\"quiet\"><h2>How quiet the machine was</h2>\n<p>A block is marked for " +
         html_escape(thresholds_text(contention_thresholds)) + " during one of its measurements.</p>\n<ul>\n" +
         items + "</ul></section>\n";
}

}  // namespace benchlog
