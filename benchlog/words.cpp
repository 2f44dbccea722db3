// Usage errors as one line with a guess (see words.h).
#include "benchlog/words.h"

#include <algorithm>

namespace benchlog {

namespace {

// Edits (insert, delete, replace, swap of neighbours) from a to b.
size_t edits(const std::string& a, const std::string& b) {
  // d[i][j] is the cost of turning the first i characters of a into the first j of b, so the
  // borders are pure deletions and insertions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      // A swap costs one edit: from "cvs" to "csv" the last cell takes d[1][1] + 1 = 1, where two
      // replacements would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::string nearest_word(const std::string& typed, const std::vector<std::string>& words) {
  if (typed.empty() || typed.size() > 64) return "";
  std::string best;
  size_t best_edits = 0;
  for (const std::string& w : words) {
    size_t e = edits(typed, w);
    size_t limit = w.size() <= 4 ? 1 : 2;
    // The strict comparison keeps the earlier word on a tie.
    if (e <= limit && (best.empty() || e < best_edits)) {
      best = w;
      best_edits = e;
    }
  }
  if (!best.empty()) return best;
  // A shortened word: one word begins with what was typed.
  std::string only;
  // Reached when no word is close enough. Two words with the same beginning give no guess.
  for (const std::string& w : words)
    if (typed.size() >= 3 && w.compare(0, typed.size(), typed) == 0) {
      if (!only.empty()) return "";
      only = w;
    }
  return only;
}

std::string usage_line(const std::string& command, const std::string& why, const std::string& typed,
                       const std::vector<std::string>& words) {
  std::string line = "benchlog: " + why;
  std::string near = nearest_word(typed, words);
  // A typed word that is itself in the list comes back as its own nearest word, which is no guess.
  if (!near.empty() && near != typed) line += "; did you mean " + near + "?";
  return line + " (see benchlog " + (command.empty() ? "" : command + " ") + "--help)\n";
}

std::string unknown_option_of(const std::string& why) {
  static const std::string kUnknown = "unknown option ";
  if (why.compare(0, kUnknown.size(), kUnknown) != 0) return "";
  std::string w = why.substr(kUnknown.size());
  // Cuts off a value, so "--cvs=x" becomes "--cvs"; without '=' the whole word stays.
  return w.substr(0, w.find('='));
}

}  // namespace benchlog
