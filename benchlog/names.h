// The programs whose results benchlog reads: one entry per program with
// what the rest of benchlog knows about it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace benchlog {

struct ProgramInfo {
  const char* program;       // as in Block::program: "whetstone", ...
  const char* results_file;  // the file the program appends its blocks to
  // What the program's figures measure, in the README's words (the
  // report's caption of the figures table).
  const char* caption;
};

// In the order results folders are read: whetstone, hopscan, strider,
// addspeed.
const std::vector<ProgramInfo>& programs();
// The entry of a program; nullptr for a name that is none.
const ProgramInfo* program_info(std::string_view program);
// The results file of a program ("Whets.txt"); empty for an unknown one.
std::string results_file(std::string_view program);
// A program and build as users name it: "strider64" ("strider" without a build).
std::string program_label(const std::string& program, int build);
// "Whets.txt, Hoplog.txt, Strider.txt or DUZIdid.txt" (joined with last).
std::string results_files_text(const char* last);

}  // namespace benchlog
