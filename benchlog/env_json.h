// A results folder's env.json: the machine's environment recorded by the
// suite runner once per run (kernel, governor, microcode, mitigations, the
// build), and what changed in it between two runs: the suspects of a
// change event.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "benchlog/model.h"

namespace benchlog {

// One field of the record: its value as text, or null with the reason the
// runner gave ("" when it gave none).
struct EnvField {
  std::string name;
  bool null = true;
  std::string value;
};

struct EnvRecord {
  std::vector<EnvField> fields;                    // in the record's order, mitigations apart
  bool has_mitigations = false;                    // false: null
  std::map<std::string, std::string> mitigations;  // vulnerability -> text
  std::map<std::string, std::string> unreadable;   // field -> why
  std::string text;                                // the record as read (one JSON object)
};

// Parses an env.json text; false (with why) when it is no JSON object.
// Members of other types than the record's read as null; unknown members
// are kept in text only.
bool parse_env_json(const std::string& text, EnvRecord& out, std::string& why);
// Reads DIR/env.json (at most 1 MB); false when there is none or it does
// not parse (why then says so; empty when there is none).
bool read_env_json(const std::string& dir, EnvRecord& out, std::string& why);

// One difference between the runs before and after a point.
struct EnvChange {
  std::string field;  // "kernel_release", "mitigations", "system", ...
  std::string before, after;  // values as text ("null" when unreadable)
};

// What changed between the last run before a point and the first after
// it: the environment records where both runs have one (either may be
// null), else only the machine lines (the system line and the build line)
// they both have.
struct Suspects {
  std::vector<EnvChange> changes;
  bool env_before = false, env_after = false;  // records present
  std::string text;  // "kernel 6.18.2 → 6.19.0; mitigations: spectre_v2 changed"
};
Suspects env_suspects(const EnvRecord* before, const EnvRecord* after, const std::string& system_before,
                      const std::string& system_after, const std::string& build_before,
                      const std::string& build_after);
// The suspects as a JSON object {"text", "recorded": {"before", "after"},
// "changes": [{"field", "before", "after"}]}.
std::string suspects_json(const Suspects& s);

}  // namespace benchlog
