// The real repeated runs of strider64 on the development machine
// (tests/fixtures/benchlog/strider64_aa.txt) with a planted shift, for the
// change tests of benchlog and of the service.
#pragma once
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// text with the table rows of min_kb and more times factor, from block
// from on (1-based), each number right-aligned in its 9 columns as the
// program writes them.
inline std::string planted(const std::string& text, int from, double factor, int64_t min_kb) {
  std::istringstream in(text);
  std::string line, out;
  int block = 0;
  while (std::getline(in, line)) {
    if (line.find("MP Bus Speed Test") != std::string::npos) ++block;
    std::istringstream row(line);
    long long kb = 0;
    std::vector<long> cells;
    long v;
    if (block >= from && (row >> kb) && kb >= min_kb) {
      while (row >> v) cells.push_back(v);
      if (cells.size() == 7) {
        char buf[32];
        snprintf(buf, sizeof buf, "%9lld", kb);
        line = buf;
        for (long c : cells) {
          snprintf(buf, sizeof buf, "%9ld", std::lround(static_cast<double>(c) * factor));
          line += buf;
        }
      }
    }
    out += line + "\n";
  }
  return out;
}

// The text of blocks [first, last) (0-based), each starting at its marker line.
inline std::string blocks_of(const std::string& text, int first, int last) {
  std::vector<size_t> at;
  for (size_t p = text.find("\n ####"); p != std::string::npos; p = text.find("\n ####", p + 1)) at.push_back(p + 1);
  at.push_back(text.size());
  if (first >= static_cast<int>(at.size()) - 1) return "";
  size_t end = at[std::min<size_t>(static_cast<size_t>(last), at.size() - 1)];
  return text.substr(at[static_cast<size_t>(first)], end - at[static_cast<size_t>(first)]);
}
