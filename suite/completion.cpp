// Writes the programs' bash completion: the template with its program
// cases and command list filled in from the descriptions.
// Usage: suite-completion TEMPLATE OUTPUT
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "suite/programs.h"

namespace {

// "strider32|strider64" (or "sysreport"), joined with sep.
std::string commands(const suite::ProgramDescription& p, const char* sep) {
  if (!p.builds) return p.name;
  return std::string(p.name) + "32" + sep + p.name + "64";
}

// Builds one branch of a shell case statement by sorting the option letters into overlapping
// lists. For strider, letters is "A D L M P S T", files "L", numbers "S:1,2,3,4,5,6,7,8
// T:1,2,3,4,5" and valued "L M P S T"; M and P have no upper bound, so they appear only in letters
// and valued.
std::string program_case(const suite::ProgramDescription& p) {
  std::string letters, files, numbers, valued;
  for (const suite::OptionDescription& o : p.options) {
    letters += (letters.empty() ? "" : " ") + std::string(1, o.letter);
    if (!o.value_name) continue;
    valued += (valued.empty() ? "" : " ") + std::string(1, o.letter);
    if (o.target == suite::OptionTarget::log_name) {
      files += (files.empty() ? "" : " ") + std::string(1, o.letter);
    } else if (o.high != suite::kUnbounded) {
      std::string list;
      // Every value is spelled out, so a bounded option should have a short range. The kUnbounded
      // test above also keeps n from overflowing past INT_MAX.
      for (int n = o.low; n <= o.high; ++n) list += (n == o.low ? "" : ",") + std::to_string(n);
      numbers += (numbers.empty() ? "" : " ") + std::string(1, o.letter) + ":" + list;
    }
  }
  return "    " + commands(p, "|") + ") letters=\"" + letters + "\" files=\"" + files + "\" numbers=\"" + numbers +
         "\" valued=\"" + valued + "\" ;;\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: suite-completion TEMPLATE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  // Tests the input stream, not text: an empty template sets only text's fail bit and is reported
  // below as lacking its first marker.
  if (!in) {
    std::fprintf(stderr, "suite-completion: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string cases, all;
  for (const suite::ProgramDescription* p : suite::kPrograms) {
    // A program without options gets no case but still joins the command list.
    if (!p->options.empty()) cases += program_case(*p);
    all += (all.empty() ? "" : " ") + commands(*p, " ");
  }
  if (!cases.empty()) cases.pop_back();  // the template's line ends it
  std::string s = text.str();
  // Only the first occurrence of each marker is replaced. A missing one ends the run before any
  // output is written.
  for (auto [key, value] : {std::pair<std::string, std::string>{"@PROGRAM_CASES@", cases}, {"@PROGRAM_COMMANDS@", all}}) {
    size_t at = s.find(key);
    if (at == std::string::npos) {
      std::fprintf(stderr, "suite-completion: %s holds no %s\n", argv[1], key.c_str());
      return 1;
    }
    s.replace(at, key.size(), value);
  }
  // Writing beside the target and renaming afterwards means a failed write leaves an existing
  // output file as it was.
  const std::string tmp = std::string(argv[2]) + ".tmp";
  std::ofstream out(tmp);
  out << s;
  // Closing flushes the buffer, so the test below also sees errors that appear only at the final
  // write.
  out.close();
  if (!out || std::rename(tmp.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "suite-completion: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
