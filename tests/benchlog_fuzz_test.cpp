// A bounded, seeded random-mutation run of the benchlog readers on real and
// fixture blocks: lines dropped, doubled, swapped and spliced between files,
// bytes changed, numbers widened, files cut at any byte.  Under ASan and
// UBSan (build-asan) any out-of-bounds read or overflow fails the test; in
// every tree the results must stay consistent and the writers must cope;
// every block's gnuplot script must hold file text only as inert strings.
// BENCHLOG_FUZZ_ITERATIONS and BENCHLOG_FUZZ_SEED override the bounded run
// for a longer search by hand.
#include <cmath>
#include <cstdlib>
#include <deque>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "benchlog/benchlog.h"
#include "tests/test_files.h"

using namespace benchlog;

namespace {

constexpr int kIterations = 100000;
constexpr unsigned kSeed = 20261222;

long env_number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < text.size()) {
    size_t nl = text.find('\n', p);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(p, nl - p));
    p = nl + 1;
  }
  return lines;
}

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (auto& l : lines) s += l + "\n";
  return s;
}

// Single blocks (cut at the marker lines) and one small file of two blocks;
// the mutations splice lines and block starts between them.
std::vector<std::string> seeds() {
  std::vector<std::string> out;
  const std::string dir = BENCHLOG_FIXTURES;
  for (const char* f : {"machineA/Whets.txt", "whets32.txt", "machineA/Hoplog.txt", "machineA/Strider.txt",
                        "machineA/DUZIdid.txt", "machineB/Strider.txt", "strider_small.txt", "handmade/Hoplog.txt",
                        "handmade/Strider.txt", "handmade/DUZIdid.txt", "hoplog32.txt",
                        "strider64_full.txt"}) {
    std::string text = read_file(dir + "/" + f);
    EXPECT_FALSE(text.empty()) << f;
    std::vector<std::string> lines = split(text);
    std::vector<size_t> marks;
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].size() > 40 && (lines[i][1] == '#' || lines[i][1] == '*')) marks.push_back(i);
    if (marks.size() > 1 && lines.size() < 100) out.push_back(text);  // a whole file of several blocks
    for (size_t k = 0; k < marks.size(); ++k) {
      size_t end = k + 1 < marks.size() ? marks[k + 1] : lines.size();
      out.push_back(join(std::vector<std::string>(lines.begin() + marks[k], lines.begin() + end)));
    }
  }
  return out;
}

// One to four mutations of a seed's lines, then possibly of its bytes.  Lines
// are views into the seeds; changed lines live in the arena.
std::string mutate(const std::vector<std::string_view>& seed, const std::vector<std::vector<std::string_view>>& pool,
                   std::mt19937& rng, std::deque<std::string>& arena) {
  auto pick = [&](size_t n) { return n == 0 ? size_t(0) : static_cast<size_t>(rng() % n); };
  std::vector<std::string_view> lines = seed;
  // A copy of line i to change; the view is set again after the change.
  auto changed = [&](size_t i) -> std::string& {
    arena.emplace_back(lines[i]);
    return arena.back();
  };
  int byte_changes = 0;
  bool cut = false;
  int rounds = 1 + static_cast<int>(rng() % 4);
  for (int r = 0; r < rounds; ++r) {
    int op = static_cast<int>(rng() % 12);
    if (lines.empty()) op = 4;
    size_t i = pick(lines.size());
    switch (op) {
      case 0: lines.erase(lines.begin() + i); break;
      case 1: lines.insert(lines.begin() + i, lines[i]); break;
      case 2: std::swap(lines[i], lines[pick(lines.size())]); break;
      case 3: lines.erase(lines.begin() + i, lines.begin() + std::min(lines.size(), i + 1 + pick(12))); break;
      case 4: {  // a line of another file
        const auto& other = pool[pick(pool.size())];
        if (!other.empty()) lines.insert(lines.begin() + pick(lines.size() + 1), other[pick(other.size())]);
        break;
      }
      case 5: byte_changes += 1 + static_cast<int>(rng() % 3); break;
      case 6: {  // a digit run, widening a field or joining two
        std::string& l = changed(i);
        l.insert(pick(l.size() + 1), std::string(1 + pick(24), '9'));
        lines[i] = l;
        break;
      }
      case 7: {  // a number replaced by an extreme one
        static const char* const kNums[] = {"-1", "0", "99999999999999999999999", "1e308", "nan",
                                            "-2147483648", "4294967296", ".", "-", "18446744073709551616"};
        std::string& l = changed(i);
        size_t d = l.find_first_of("0123456789");
        if (d != std::string::npos) {
          size_t e = l.find_first_not_of("0123456789.", d);
          l.replace(d, (e == std::string::npos ? l.size() : e) - d, kNums[pick(std::size(kNums))]);
        }
        lines[i] = l;
        break;
      }
      case 8: {  // a block start of another program in the middle
        static const char* const kStarts[4][2] = {
            {" ********************************************************",
             " Whetstone Single Precision 8 Thread Benchmark Tue Dec 22 17:50:15 2026"},
            {" #####################################################################",
             " Hopscan 8 Thread Write/Read Test 64 bit Ver. 2.0 Mon Dec 21 10:00:00 2026"},
            {" #####################################################################",
             "      MP Bus Speed Test 32 bit Version 2.0 Mon Dec 21 11:02:00 2026"},
            {" #####################################################################",
             "   Addspeed 8 Thread Test 64 bit Version 1.0 Mon Dec 21 12:00:00 2026"}};
        size_t at = pick(lines.size() + 1), t = pick(4);
        lines.insert(lines.begin() + at, kStarts[t][1]);
        lines.insert(lines.begin() + at, kStarts[t][0]);
        break;
      }
      case 9: cut = true; break;
      case 10: {  // text that gnuplot or a shell would treat as code
        static const char* const kHostile[] = {"`", "'", "\"", "@x", "\\", "$(", "''", "#", "\r"};
        std::string& l = changed(i);
        l.insert(pick(l.size() + 1), kHostile[pick(std::size(kHostile))]);
        lines[i] = l;
        break;
      }
      default: {  // a line cut short
        std::string& l = changed(i);
        l.resize(pick(l.size() + 1));
        lines[i] = l;
        break;
      }
    }
  }
  std::string text;
  size_t total = 0;
  for (auto l : lines) total += l.size() + 1;
  text.reserve(total);
  for (auto l : lines) {
    text += l;
    text += '\n';
  }
  if (byte_changes && !text.empty())  // NUL and high bytes included
    for (int k = 0; k < byte_changes; ++k) text[pick(text.size())] = static_cast<char>(rng() % 256);
  if (cut) text.resize(pick(text.size() + 1));  // the file cut at any byte
  return text;
}

// What is wrong with a gnuplot script, or "": a backquote anywhere, a
// string left open at its line end or at the end of the script, an @ (a
// macro) outside strings and comments, a comment continued by a backslash,
// a control character.
std::string gp_script_problem(const std::string& s) {
  if (s.find('`') != std::string::npos) return "a backquote";
  char quote = 0;
  bool comment = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (comment) {
      if (c == '\n' && s[i - 1] == '\\') return "a comment continued by a backslash";
      comment = c != '\n';
    } else if (quote) {
      if (c == '\n' || c == '\r') return "a line end inside a string";
      if (quote == '\'' && c == '\'') {
        if (i + 1 < s.size() && s[i + 1] == '\'') ++i;  // '' is a quote inside the string
        else quote = 0;
      } else if (quote == '"') {
        if (c == '\\') ++i;
        else if (c == '"') quote = 0;
      }
    } else if (c == '#') {
      comment = true;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '@') {
      return "@ outside a string";
    } else if (static_cast<unsigned char>(c) < 32 && c != '\n' && c != '\t') {
      return "a control character";
    }
  }
  return quote ? "an unbalanced quote" : "";
}

}  // namespace

TEST(BenchlogFuzz, MutatedBlocksNeverBreakTheReaders) {
  std::vector<std::string> texts = seeds();
  ASSERT_GT(texts.size(), 10u);
  // Views into the seed texts.
  std::vector<std::vector<std::string_view>> pool;
  for (auto& t : texts) {
    std::vector<std::string_view> lines;
    std::string_view all = t;
    for (size_t p = 0; p < all.size();) {
      size_t nl = all.find('\n', p);
      if (nl == std::string_view::npos) nl = all.size();
      lines.push_back(all.substr(p, nl - p));
      p = nl + 1;
    }
    pool.push_back(std::move(lines));
  }
  std::deque<std::string> arena;
  // Seeds are drawn with weights 1/lines, so the long blocks (the memory
  // test's runtime tables) come up less often and the run stays short.
  std::vector<double> weights;
  for (auto& p : pool) weights.push_back(1.0 / static_cast<double>(p.size() + 1));
  std::discrete_distribution<size_t> choose(weights.begin(), weights.end());
  const long iterations = env_number("BENCHLOG_FUZZ_ITERATIONS", kIterations);
  std::mt19937 rng(static_cast<unsigned>(env_number("BENCHLOG_FUZZ_SEED", kSeed)));
  size_t blocks = 0, errors = 0;
  for (long it = 0; it < iterations; ++it) {
    arena.clear();
    std::string input = mutate(pool[choose(rng)], pool, rng, arena);
    // File names reach the plot script's comment.
    static const std::string kNames[] = {"fuzz.txt", "dir\nsystem 'touch x'\n/Whets.txt", "it's `x` @y\\"};
    const std::string& name = kNames[it % 3];
    ParseResult r;
    bool any = parse_text(name, input, r);
    ASSERT_EQ(any, !r.blocks.empty()) << input;
    // Plain checks in the loop (gtest assertions cost more than the parse).
    int lines = static_cast<int>(std::count(input.begin(), input.end(), '\n')) + 1;
    std::string bad;
    for (const Diagnostic& d : r.errors)
      if (d.line < 0 || d.line > lines + 1 || d.message.empty() ||
          d.message.find("found found") != std::string::npos)
        bad = "diagnostic " + format_diagnostic(d);
    for (const Block& b : r.blocks) {
      Status named;
      if (!status_of(status_text(b.status), named) || named != b.status)
        bad = "status " + std::to_string(static_cast<int>(b.status));
      if (b.build != 0 && b.build != 32 && b.build != 64) bad = "build " + std::to_string(b.build);
      for (const Figure& f : b.figures)
        if (!std::isfinite(f.value) || f.threads < 1 || f.thread < 0 || f.thread > f.threads)
          bad = "figure " + std::string(f.test) + " threads " + std::to_string(f.threads) + " thread " +
                std::to_string(f.thread);
    }
    // Every block through the plot-script writer (gnuplot is not run).
    for (const Block& b : r.blocks) {
      if (b.figures.empty()) continue;
      std::string problem = gp_script_problem(plot_files(b, {32768}).script);
      if (!problem.empty()) bad = "plot script of " + b.program + ": " + problem;
    }
    ASSERT_EQ(bad, "") << "iteration " << it << ", input:\n" << input;
    blocks += r.blocks.size();
    errors += r.errors.size();
    if (it % 256 == 0) {
      // The writers on whatever was read: valid JSON, one CSV row per figure.
      std::ostringstream json, csv, cmp, sum;
      write_json(r, json);
      auto doc = nlohmann::json::parse(json.str(), nullptr, false);
      ASSERT_FALSE(doc.is_discarded()) << json.str().substr(0, 400);
      write_csv(r, csv);
      size_t figures = 0;
      for (auto& b : r.blocks) figures += b.figures.size();
      std::string c = csv.str();
      size_t rows = 0;
      for (size_t p = 0; (p = c.find("\r\n", p)) != std::string::npos; p += 2) ++rows;
      ASSERT_GE(rows, figures + 1);
      write_compare(r, r, "a", "b", CompareOptions{}, cmp);
      write_summary(r, sum);
    }
  }
  // The run exercised both sides: blocks read and damage reported.
  EXPECT_GT(blocks, static_cast<size_t>(iterations) / 2);
  EXPECT_GT(errors, static_cast<size_t>(iterations) / 4);
}
