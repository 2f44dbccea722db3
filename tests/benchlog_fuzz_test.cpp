// A bounded, seeded random-mutation run of the benchlog readers on real and
// fixture blocks: lines dropped, doubled, swapped and spliced between files,
// bytes changed, numbers widened, files cut at any byte.  Under ASan and
// UBSan (build-asan) any out-of-bounds read or overflow fails the test; in
// every tree the results must stay consistent and the writers must cope.
#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "benchlog/benchlog.h"
#include "tests/test_files.h"

using namespace benchlog;

namespace {

constexpr int kIterations = 100000;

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

// Whole files and their single blocks (cut at the marker lines).
std::vector<std::string> seeds() {
  std::vector<std::string> out;
  const std::string dir = BENCHLOG_FIXTURES;
  for (const char* f : {"machineA/Whets.txt", "whets32.txt", "machineA/Hoplog.txt", "machineA/Strider.txt",
                        "machineA/DUZIdid.txt", "machineB/Strider.txt", "strider_small.txt"}) {
    std::string text = read_file(dir + "/" + f);
    EXPECT_FALSE(text.empty()) << f;
    std::vector<std::string> lines = split(text);
    if (lines.size() < 130) out.push_back(text);  // whole files of several blocks
    std::vector<size_t> marks;
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].size() > 40 && (lines[i][1] == '#' || lines[i][1] == '*')) marks.push_back(i);
    for (size_t k = 0; k < marks.size(); ++k) {
      size_t end = k + 1 < marks.size() ? marks[k + 1] : lines.size();
      out.push_back(join(std::vector<std::string>(lines.begin() + marks[k], lines.begin() + end)));
    }
  }
  return out;
}

// One to four mutations of a seed's lines, then possibly of its bytes.
std::string mutate(const std::vector<std::string>& seed, const std::vector<std::vector<std::string>>& pool,
                   std::mt19937& rng) {
  auto pick = [&](size_t n) { return n == 0 ? size_t(0) : static_cast<size_t>(rng() % n); };
  std::vector<std::string> lines = seed;
  int byte_changes = 0;
  bool cut = false;
  int rounds = 1 + static_cast<int>(rng() % 4);
  for (int r = 0; r < rounds; ++r) {
    int op = static_cast<int>(rng() % 11);
    if (lines.empty()) op = 4;
    switch (op) {
      case 0: lines.erase(lines.begin() + pick(lines.size())); break;
      case 1: {
        size_t i = pick(lines.size());
        lines.insert(lines.begin() + i, lines[i]);
        break;
      }
      case 2: std::swap(lines[pick(lines.size())], lines[pick(lines.size())]); break;
      case 3: {  // delete a run of lines
        size_t i = pick(lines.size()), n = 1 + pick(12);
        lines.erase(lines.begin() + i, lines.begin() + std::min(lines.size(), i + n));
        break;
      }
      case 4: {  // a line of another file
        const std::vector<std::string>& other = pool[pick(pool.size())];
        if (!other.empty()) lines.insert(lines.begin() + pick(lines.size() + 1), other[pick(other.size())]);
        break;
      }
      case 5: byte_changes += 1 + static_cast<int>(rng() % 3); break;
      case 6: {  // a digit run, widening a field or joining two
        std::string& l = lines[pick(lines.size())];
        l.insert(pick(l.size() + 1), std::string(1 + pick(24), '9'));
        break;
      }
      case 7: {  // a number replaced by an extreme one
        std::string& l = lines[pick(lines.size())];
        static const char* const kNums[] = {"-1", "0", "99999999999999999999999", "1e308", "nan",
                                            "-2147483648", "4294967296", ".", "-", "18446744073709551616"};
        size_t d = l.find_first_of("0123456789");
        if (d != std::string::npos) {
          size_t e = l.find_first_not_of("0123456789.", d);
          l.replace(d, (e == std::string::npos ? l.size() : e) - d, kNums[pick(std::size(kNums))]);
        }
        break;
      }
      case 8: {  // a block start of another program in the middle
        static const char* const kTitles[] = {
            " Whetstone Single Precision 8 Thread Benchmark Tue Dec 22 17:50:15 2026",
            " Hopscan 8 Thread Write/Read Test 64 bit Ver. 2.0 Mon Dec 21 10:00:00 2026",
            "      MP Bus Speed Test 32 bit Version 2.0 Mon Dec 21 11:02:00 2026",
            "   Addspeed 8 Thread Test 64 bit Version 1.0 Mon Dec 21 12:00:00 2026"};
        size_t i = pick(lines.size() + 1);
        int t = static_cast<int>(pick(4));
        lines.insert(lines.begin() + i, kTitles[t]);
        lines.insert(lines.begin() + i, " " + std::string(t == 0 ? 56 : 69, t == 0 ? '*' : '#'));
        break;
      }
      case 9: cut = true; break;
      default: {  // a line cut short
        std::string& l = lines[pick(lines.size())];
        l.resize(pick(l.size() + 1));
        break;
      }
    }
  }
  std::string text = join(lines);
  if (byte_changes && !text.empty())  // NUL and high bytes included
    for (int k = 0; k < byte_changes; ++k) text[pick(text.size())] = static_cast<char>(rng() % 256);
  if (cut) text.resize(pick(text.size() + 1));  // the file cut at any byte
  return text;
}

}  // namespace

TEST(BenchlogFuzz, MutatedBlocksNeverBreakTheReaders) {
  std::vector<std::string> texts = seeds();
  ASSERT_GT(texts.size(), 10u);
  std::vector<std::vector<std::string>> pool;
  for (auto& t : texts) pool.push_back(split(t));
  std::mt19937 rng(20261222);
  size_t blocks = 0, errors = 0;
  for (int it = 0; it < kIterations; ++it) {
    std::string input = mutate(pool[rng() % pool.size()], pool, rng);
    ParseResult r;
    bool any = parse_text("fuzz.txt", input, r);
    ASSERT_EQ(any, !r.blocks.empty()) << input;
    size_t lines = std::count(input.begin(), input.end(), '\n') + 1;
    for (const Diagnostic& d : r.errors) {
      ASSERT_GE(d.line, 0);
      ASSERT_LE(static_cast<size_t>(d.line), lines + 1) << format_diagnostic(d);
      ASSERT_FALSE(d.message.empty());
    }
    for (const Block& b : r.blocks) {
      ASSERT_TRUE(b.status == "complete" || b.status == "cancelled" || b.status == "failed" ||
                  b.status == "cut")
          << b.status;
      ASSERT_TRUE(b.build == 0 || b.build == 32 || b.build == 64);
      for (const Figure& f : b.figures) {
        ASSERT_TRUE(std::isfinite(f.value));
        ASSERT_GE(f.threads, 1);
        ASSERT_GE(f.thread, 0);
        ASSERT_LE(f.thread, f.threads) << f.test << "\n" << input;
      }
    }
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
      for (const Block* b : latest_blocks(r)) {
        PlotFiles p = plot_files(*b, {32768});
        ASSERT_FALSE(p.script.empty());
      }
    }
  }
  // The run exercised both sides: blocks read and damage reported.
  EXPECT_GT(blocks, static_cast<size_t>(kIterations) / 2);
  EXPECT_GT(errors, static_cast<size_t>(kIterations) / 4);
}
