// Each command's arguments read into its options: one parser per command,
// pure (the tests call them), a usage error as text.
#pragma once
#include <string>
#include <vector>

#include "benchlog/benchlog.h"
#include "benchlog/contention.h"

namespace benchlog {

struct CommandArgs {
  std::vector<std::string> paths;  // as given (json, csv, ... default to '.' later)
  PlotOptions plot;                // plot: out_dir; plot, html, report: caches
  std::string html_file;           // html: -o FILE
  CompareOptions compare;          // compare: --csv, --alpha, --outlier
  bool quiet_only = false;         // compare: --quiet-only
  ContentionThresholds busy_at = kContentionDefaults;  // every command: --busy-at
};

// The parser of a command (args[0]); nullptr for a command that has none
// (changes, files, serve, ...: they read their own arguments).  A parser
// returns the usage error, empty when the arguments are good.
using ArgsParser = std::string (*)(const std::vector<std::string>& args, CommandArgs& out);
ArgsParser args_parser(const std::string& command);

}  // namespace benchlog
