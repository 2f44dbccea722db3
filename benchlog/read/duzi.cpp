// DUZIdid.txt: header, the machine description, then the register-add
// rates of three passes: the separate tests and the 2, 4, 6 and 8 thread
// scenarios, floating-point rows before integer rows, with total lines.
#include "benchlog/names.h"
#include "benchlog/read/internal.h"
#include "suite/addspeed.h"

namespace benchlog {

namespace {

struct Scenario {
  const char* heading;
  int threads;
  int float_threads[4];  // thread numbers of the floating rows, in file order
  int int_threads[4];
  int rows_each;
  bool totals;
};

const Scenario kScenarios[5] = {
    {"Separate Tests", 1, {0}, {0}, 1, false},
    {"Two Threads Equal Priority", 2, {1}, {2}, 1, false},
    {"Four Threads, First Normal Priority, Others Normal - 1", 4, {1, 3}, {2, 4}, 2, true},
    {"Six Threads, All Normal Priority", 6, {1, 3, 5}, {2, 4, 6}, 3, true},
    {"Eight Threads, All Normal Priority", 8, {1, 3, 5, 7}, {2, 4, 6, 8}, 4, true},
};

// Row label to kind: 1 floating (SSE), 2 floating (x87), 3 integer,
// 4 floating total, 5 integer total; 0 for anything else.
int row_kind(std::string_view label) {
  if (label == "32 bit SSE   MFLOPS") return 1;
  if (label == "32 bit Float MFLOPS") return 2;
  if (label == "32 bit Integer MIPS") return 3;
  if (label == "Total  SSE   MFLOPS") return 4;
  if (label == "Total  Integer MIPS") return 5;
  return 0;
}

constexpr int kPasses = suite::kAddspeedPasses;

bool three_passes(Cursor& c, int& kind, int64_t pass[kPasses]) {
  std::string_view line = c.cur();
  auto w = split_ws(line);
  if (w.size() < static_cast<size_t>(kPasses) + 1 || w.size() > w.kept()) return false;
  // The label is everything before the last three numbers.
  size_t label_end = line.size();
  for (int k = 0; k < kPasses; ++k) {
    std::string_view num = w[w.size() - 1 - k];
    if (!parse_int(num, pass[kPasses - 1 - k])) return false;
    label_end = static_cast<size_t>(num.data() - line.data());
  }
  kind = row_kind(trim(line.substr(0, label_end)));
  return kind != 0;
}

}  // namespace

void read_addspeed(Cursor& c, Block& b, const suite::ProgramDescription& program) {
  read_title(c, b, program.name, "Addspeed 8 Thread Test ");
  while (!c.done() && !machine_starts(c, c.pos)) {
    std::string_view t = trim(c.cur());
    if (!t.empty() && b.build_line.empty()) b.build_line = std::string(t);
    ++c.pos;
  }
  if (c.done()) return;
  if (!read_machine(c, b.machine)) return;
  c.skip_blank();
  if (c.done()) return;
  if (!starts_with(trim(c.cur()), "Speed adding to registers")) {
    c.error("'  Speed adding to registers   Pass 1   Pass 2   Pass 3'");
    c.unreadable = true;
    return;
  }
  ++c.pos;
  const char* float_test = nullptr;  // "SSE" or "Float", from the first floating row
  for (int s = 0; s < 5; ++s) {
    const Scenario& sc = kScenarios[s];
    c.skip_blank();
    if (c.done()) return;
    if (trim(c.cur()) != sc.heading) {
      c.error(std::string("'") + sc.heading + "'");
      c.unreadable = true;
      return;
    }
    ++c.pos;
    // Floating rows, then integer rows, then (after an empty line) totals.
    for (int part = 0; part < (sc.totals ? 3 : 2); ++part) {
      int count = part == 2 ? 2 : sc.rows_each;
      if (part == 2) {
        c.skip_blank();
      }
      for (int r = 0; r < count; ++r) {
        if (c.done()) return;
        int kind;
        int64_t pass[kPasses];
        bool want_float = part == 0 || (part == 2 && r == 0);
        if (!three_passes(c, kind, pass) ||
            (part < 2 && (want_float ? (kind != 1 && kind != 2) : kind != 3)) ||
            (part == 2 && kind != (r == 0 ? 4 : 5))) {
          std::string what = part == 2 ? (r == 0 ? "the floating-point total row" : "the integer total row")
                                       : (want_float ? "a floating-point row" : "an integer row");
          c.error(what + " of '" + sc.heading + "' with three rates");
          c.unreadable = true;
          return;
        }
        if (part == 0 && float_test == nullptr) float_test = kind == 1 ? kAddspeedTests[0] : kAddspeedTests[1];
        const char* test = want_float ? float_test : kAddspeedTests[2];
        const char* unit = want_float ? kUnitMflops : kUnitMips;
        int thread = part == 2 ? 0 : (want_float ? sc.float_threads[r] : sc.int_threads[r]);
        for (int p = 0; p < kPasses; ++p)
          b.figures.push_back({test, sc.threads, thread, -1, p + 1, static_cast<double>(pass[p]), unit});
        ++c.pos;
      }
    }
  }
  b.options["sse"] = std::string_view(float_test) == "SSE" ? "true" : "false";
  b.status = Status::complete;
  c.skip_blank();
  if (!c.done()) c.error("the end of the block after the eight-thread totals");
}

}  // namespace benchlog
