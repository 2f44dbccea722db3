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
  std::string since, until;        // every command: --since, --until (dates, "YYYY-MM-DD[THH:MM[:SS]]")
};

// The parser of a command (args[0]); nullptr for a command that has none
// (changes, files, serve, ...: they read their own arguments).  A parser
// returns the usage error, empty when the arguments are good.
using ArgsParser = std::string (*)(const std::vector<std::string>& args, CommandArgs& out);
ArgsParser args_parser(const std::string& command);

// A date as --since and --until take it: "2026-11-26", "2026-11-26T08:00"
// or "2026-11-26T08:00:00".
bool date_text(const std::string& s);

// The blocks a date range keeps: started at since or later and, on the day
// or minute until names, at until or earlier; a block without a date only
// when no range is given.
bool in_range(const std::string& start, const std::string& since, const std::string& until);

}  // namespace benchlog
