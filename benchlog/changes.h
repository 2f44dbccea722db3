// benchlog changes: the change events in the history of each machine read.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "benchlog/benchlog.h"
#include "benchlog/history.h"

namespace benchlog {

// One machine's history among blocks read: its label and its events.
struct MachineChanges {
  std::string label;
  int runs = 0;
  int series = 0;  // series searched
  std::vector<ChangeEvent> events;
  // Blocks measured while the machine was busy (marked by their contention
  // record), left out of the search: "FILE:LINE START: why".
  std::vector<std::string> left_out;
};

// Blocks of many machines, added as they are read (in input order), split
// per machine and searched when done.
struct ChangesBuilder {
  bool with_busy = false;  // keep the busy blocks in the search
  std::vector<std::string> keys;
  std::vector<MachineId> ids;  // named by distinct_labels when done
  std::vector<History> histories;
  std::vector<std::vector<std::string>> left_out;
  // Per history, each run's file and build (for the environment records).
  struct Source {
    std::string file;
    int build = 0;
  };
  std::vector<std::vector<Source>> sources;
};
void changes_add(ChangesBuilder& b, const Block& block);
// Gives the runs their folders' environment records: a folder's env.json
// describes its latest suite run, so it goes to the last blocks of each
// results file and build, as many as that run.json's "repeat" (1 without
// one).  Problems reading a record go to problems.
void changes_attach_env(ChangesBuilder& b, std::vector<std::string>& problems);
std::vector<MachineChanges> changes_finish(ChangesBuilder& b, const EventOptions& opt);

// The text and the JSON document of benchlog changes.
void write_changes_text(const std::vector<MachineChanges>& m, std::ostream& out);
void write_changes_json(const std::vector<MachineChanges>& m, const EventOptions& opt, std::ostream& out,
                        bool with_busy = false);

// The report's section of the events (as changes_finish found them with
// opt): empty when no program of the inputs ran often enough for a search.
std::string html_changes(const std::vector<MachineChanges>& ms, const EventOptions& opt = EventOptions{});

// benchlog changes PATH... [--json] [--with-busy] [--alpha P] [--min-segment N] [--window N]:
// exit 0 when nothing changed, 4 when an event was found, 1 when an input
// could not be read, 2 on a usage error.
int changes_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
extern const char kChangesUsage[];

}  // namespace benchlog
