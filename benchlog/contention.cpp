// Joining contention.jsonl records to blocks and judging them (see
// contention.h; write/contention.cpp holds what shows them).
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

// Read by with_contention each time a block is prepared, so a change here affects the blocks that
// come after it and not those already judged.
ContentionThresholds contention_thresholds = kContentionDefaults;

namespace {

constexpr size_t kMaxSidecarBytes = size_t(64) << 20;
// Bad lines reported one by one per text; the rest are only counted, so 25 bad lines give 20
// diagnostics and one "5 more problems".
constexpr int kMaxProblems = 20;

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, hence the cast through unsigned char
  // for bytes above 127.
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


// At least 1, so that a run using every processor still leaves a divisor: 16 processors with 12
// used give 4, 8 with 8 used give 1.
int free_cpus(const ContentionFigures& f) { return f.cpus - f.used > 1 ? f.cpus - f.used : 1; }


// A directory's sidecar lies inside it, a file's lies next to it. A path that cannot be examined
// counts as a file, and one without a slash gives the bare name, relative to the working
// directory.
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
  // Figures without the asked mark are passed over. The first with it is taken whatever its
  // excess, and later ones must exceed it strictly, so a tie keeps the earlier. Excess is a
  // fraction in all three cases: 3 processors used by others out of 12 free give 0.25, a clock
  // going from 3000 to 2700 MHz gives 0.1.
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
  // Measurements too short to judge carry no marks of their own; they count only through the
  // pooled figures below.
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

}  // namespace

// Takes exactly three comma-separated numbers and writes t only once all of them have passed, so a
// caller's thresholds survive a bad argument.
bool parse_thresholds(const std::string& text, ContentionThresholds& t) {
  double v[3];
  char tail = 0;
  // The trailing %c catches anything after the third number, even a space: "0.1,0.05,0.2x"
  // converts four items and is refused.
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

// Written in the form parse_thresholds reads. Two decimals are kept, so a default with finer steps
// would be shown rounded.
std::string default_thresholds_arg() {
  const ContentionThresholds& t = kContentionDefaults;
  return fixed(t.others_share, 2) + "," + fixed(t.steal_share, 2) + "," + fixed(t.clock_change, 2);
}

// On false r may already be partly overwritten, so the caller must drop it. Parsing runs without
// exceptions: malformed text comes back as a discarded value.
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
      // A null number becomes -1, which tells "not recorded" from a real 0. Only pressure_share is
      // allowed to be null.
      out = -1;
      return true;
    }
    if (!it->is_number()) return false;
    out = it->get<double>();
    return std::isfinite(out);
  };
  double build, pid, threads, used, cpus, runnable;
  r.stop.reset();
  auto stop = j.find("stop");
  if (stop != j.end()) {
    // A stopped run's line: its key and the stop.
    if (!stop->is_object() || !text("program", r.program, false) || !text("file", r.file, false) ||
        !text("start", r.start, false) || !number("build", build, false) || !number("pid", pid, false))
      return false;
    auto field = [&](const char* k, std::string& out) {
      auto it = stop->find(k);
      if (it == stop->end() || !it->is_string()) return false;
      out = it->get<std::string>();
      return true;
    };
    auto s = std::make_shared<ContentionStop>();
    if (!field("signal", s->signal) || !field("time", s->time) || !field("reached", s->reached)) return false;
    r.build = static_cast<int>(build);
    r.pid = static_cast<long>(pid);
    // A stop line has no measurement, so these fields are emptied; a record object used again
    // would otherwise keep those of an earlier line.
    r.test.clear();
    r.threads = 0;
    r.figures = {};
    r.stop = std::move(s);
    return true;
  }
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
  // Tested on the doubles before the casts below, so 0.5 threads is refused instead of being cut
  // to 0.
  if (threads < 1 || threads > 64 || cpus < 1 || used < 0 || f.wall_s < 0) return false;
  r.build = static_cast<int>(build);
  r.pid = static_cast<long>(pid);
  r.threads = static_cast<int>(threads);
  f.used = static_cast<int>(used);
  f.cpus = static_cast<int>(cpus);
  f.runnable_max = static_cast<int>(runnable);
  return true;
}

// Each measurement long enough is judged alone; the others are added up and judged once as a
// whole, so many short ones can together reach a verdict. The block's marks are the union of both
// kinds. With no measurements, or too little time even when pooled, judged stays false and no mark
// is set.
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

// Groups the lines into runs under the block key they share. Runs with equal keys but different
// processes get separate entries in order of first appearance, the order in which
// attach_contention hands them out. The process map lives for one call only, so a later text
// always starts new runs.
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
    // Holds the run's index, not a pointer to it, because adding another run to the same key can
    // move the vector's elements.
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

// Gives the block the next unused run with its key, so blocks with equal keys must come in the
// order their runs were recorded. Returns false and leaves the block unchanged when no run has the
// key or all are used up.
bool attach_contention(ContentionJoin& join, Block& b, const ContentionThresholds& t) {
  ContentionJoin::Key key{lower(base_name(b.file)), b.program, b.build, b.start};
  auto it = join.runs.find(key);
  if (it == join.runs.end()) return false;
  size_t& next = join.taken[key];
  if (next >= it->second.size()) return false;
  std::vector<ContentionMeasurement> ms;
  std::shared_ptr<const ContentionStop> stop;
  for (ContentionRecord& r : it->second[next])
    if (r.stop)
      stop = r.stop;
    else
      ms.push_back({r.test, r.threads, r.figures, 0, false});
  // Frees the records but keeps the emptied slot, since taken counts positions in this vector.
  it->second[next].clear();
  ++next;
  BlockContention c = judge_contention(std::move(ms), t);
  c.stop = stop;
  // Only a block that ended early becomes stopped; one with any other status keeps it, even when a
  // stop was recorded.
  if (stop && (b.status == Status::cut || b.status == Status::cancelled)) b.status = Status::stopped;
  b.contention = std::make_shared<const BlockContention>(std::move(c));
  return true;
}

std::string stop_reason(const Block& b) {
  if (b.status != Status::stopped || !b.contention || !b.contention->stop) return "";
  const ContentionStop& s = *b.contention->stop;
  const std::string where = s.reached == "calibration" ? " during calibration"
                            : s.reached == "start"     ? " before its first measurement"
                                                       : " at " + s.reached;
  std::string when = s.time;
  if (when.size() == 19 && when[10] == 'T') when[10] = ' ';
  return "stopped by " + s.signal + where + (when.empty() ? "" : ", " + when);
}

// Without a readable sidecar the sink comes back unchanged, with a diagnostic only if the reader
// gave a reason. Otherwise the returned copy refers to the caller's sink, which must outlive it.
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
  joined.prepare = [join, &sink](Block& b) {
    // Attached before the inner prepare runs, so that step already sees the block's contention and
    // its changed status.
    attach_contention(*join, b, contention_thresholds);
    if (sink.prepare) sink.prepare(b);
  };
  return joined;
}

// The first match in recorded order wins, and a measurement without a test name fits any test at
// its thread count. The pointer leads into c and lasts no longer than it.
const ContentionMeasurement* measurement_of(const BlockContention& c, const Figure& f) {
  for (const ContentionMeasurement& m : c.measurements)
    if (m.threads == f.threads && (m.test.empty() || m.test == f.test)) return &m;
  return nullptr;
}

std::string contention_words(const BlockContention& c) {
  if (!c.judged) return "not judged: measurements too short";
  if (!c.marked()) return "quiet";
  // busy_words and tally_contention cut off this word and the space after it as 8 characters, so a
  // new wording must change them too.
  std::string out = "marked:";
  const char* sep = " ";
  for (int bit : {kMarkOthers, kMarkSteal, kMarkClock}) {
    if (!(c.marks & bit)) continue;
    out += sep + reason(c, bit);
    sep = "; ";
  }
  return out;
}

bool contention_beside_any(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    struct stat st;
    if (stat(sidecar_beside(p).c_str(), &st) == 0) return true;
  }
  return false;
}

std::string busy_words(const Block& b) {
  return b.contention && b.contention->marked() ? contention_words(*b.contention).substr(8) : "";
}

void tally_contention(ContentionTally& t, const Block& b) {
  ContentionTally::Part& part = t.parts[{b.program, b.build}];
  ++part.blocks;
  const std::string stop = stop_reason(b);
  if (!stop.empty())
    t.stopped.push_back(program_label(b.program, b.build) + ": " + stop + " (" + b.file + ":" + std::to_string(b.line) + ")");
  // A block with nothing but a stop record is listed as stopped yet not counted as recorded, as it
  // has no measurements to judge.
  if (!b.contention || (b.contention->measurements.empty() && b.contention->stop)) return;
  ++part.recorded;
  if (!b.contention->marked()) return;
  ++part.marked;
  part.marked_blocks.push_back(b.file + ":" + std::to_string(b.line) + " " +
                               (b.start.empty() ? "-" : b.start) + ": " +
                               contention_words(*b.contention).substr(8));
}

}  // namespace benchlog
