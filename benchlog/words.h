// Usage errors as one line, with a guess at what was meant: pure, for
// every command of benchlog.
#pragma once
#include <string>
#include <vector>

namespace benchlog {

// The word of words nearest to typed: at most 2 edits away (1 for words of
// up to 4 letters), else the one word it begins; empty when none is near.
std::string nearest_word(const std::string& typed, const std::vector<std::string>& words);

// "benchlog: unknown option --cvs; did you mean --csv? (see benchlog compare
// --help)": why, a guess when a word of words is near typed (empty typed:
// no guess), and where the usage is (empty command: benchlog --help).
std::string usage_line(const std::string& command, const std::string& why, const std::string& typed = "",
                       const std::vector<std::string>& words = {});

// The word an "unknown option X" message names, empty for other messages.
std::string unknown_option_of(const std::string& why);

}  // namespace benchlog
