// Writes what the shell side of the suite takes from the descriptions:
//   suite-generate completion TEMPLATE OUTPUT
//     the programs' bash completion: the template with its program cases
//     and command list filled in;
//   suite-generate shell OUTPUT
//     suite-programs.sh, sourced by tools/suite.sh: the suite's commands in
//     the order it runs them, the option letters each takes and the stated
//     length of its run.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "suite/programs.h"

namespace {

// A program's commands in the order the suite runs them: "strider64",
// "strider32" (or "sysreport" alone).
std::vector<std::string> command_names(const suite::ProgramDescription& p) {
  if (!p.builds) return {p.name};
  return {std::string(p.name) + "64", std::string(p.name) + "32"};
}

// Its commands joined with sep.
std::string commands(const suite::ProgramDescription& p, const char* sep) {
  std::string out;
  for (const std::string& c : command_names(p)) out += (out.empty() ? "" : sep) + c;
  return out;
}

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
      for (int n = o.low; n <= o.high; ++n) list += (n == o.low ? "" : ",") + std::to_string(n);
      numbers += (numbers.empty() ? "" : " ") + std::string(1, o.letter) + ":" + list;
    }
  }
  return "    " + commands(p, "|") + ") letters=\"" + letters + "\" files=\"" + files + "\" numbers=\"" + numbers +
         "\" valued=\"" + valued + "\" ;;\n";
}

bool write_file(const char* path, const std::string& text) {
  const std::string tmp = std::string(path) + ".tmp";
  std::ofstream out(tmp);
  out << text;
  out.close();
  if (!out || std::rename(tmp.c_str(), path) != 0) {
    std::fprintf(stderr, "suite-generate: cannot write %s\n", path);
    return false;
  }
  return true;
}

int completion(const char* template_path, const char* output) {
  std::ifstream in(template_path);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "suite-generate: cannot read %s\n", template_path);
    return 1;
  }
  std::string cases, all;
  for (const suite::ProgramDescription* p : suite::kPrograms) {
    if (!p->options.empty()) cases += program_case(*p);
    all += (all.empty() ? "" : " ") + commands(*p, " ");
  }
  if (!cases.empty()) cases.pop_back();  // the template's line ends it
  std::string s = text.str();
  for (auto [key, value] : {std::pair<std::string, std::string>{"@PROGRAM_CASES@", cases}, {"@PROGRAM_COMMANDS@", all}}) {
    size_t at = s.find(key);
    if (at == std::string::npos) {
      std::fprintf(stderr, "suite-generate: %s holds no %s\n", template_path, key.c_str());
      return 1;
    }
    s.replace(at, key.size(), value);
  }
  return write_file(output, s) ? 0 : 1;
}

// A program's option letters as suite.sh checks them: "L=" takes any value
// word (a file name), "S#" a whole number, a letter alone none.
std::string option_words(const suite::ProgramDescription& p) {
  std::string words;
  for (const suite::OptionDescription& o : p.options) {
    words += (words.empty() ? "" : " ") + std::string(1, o.letter);
    if (o.value_name) words += o.target == suite::OptionTarget::log_name ? "=" : "#";
  }
  return words;
}

int shell(const char* output) {
  std::string all, options;
  for (const suite::ProgramDescription* p : suite::kPrograms) {
    all += (all.empty() ? "" : " ") + commands(*p, " ");
    std::vector<std::string> names = command_names(*p);
    for (size_t i = 0; i < names.size(); ++i)
      options += "suite_options_" + names[i] + "=\"" + option_words(*p) + "\" suite_seconds_" + names[i] + "=" +
                 std::to_string(p->stated_seconds[i]) + "\n";
  }
  return write_file(output,
                    "# The suite's commands in the order it runs them; the option letters\n"
                    "# each takes (\"L=\" a value word, \"S#\" a whole number; none for the\n"
                    "# console programs) and the stated length of a run with the default\n"
                    "# options in seconds. Written from the programs' descriptions (suite/)\n"
                    "# when the suite is built, for tools/suite.sh: change those, not this.\n"
                    "suite_programs=\"" +
                        all + "\"\n" + options)
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "completion") == 0) return completion(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "shell") == 0) return shell(argv[2]);
  std::fprintf(stderr, "usage: suite-generate completion TEMPLATE OUTPUT\n       suite-generate shell OUTPUT\n");
  return 2;
}
