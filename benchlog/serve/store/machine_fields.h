// The machine's fields the store keeps, once: their columns (and JSON
// members), where each lives in MachineRow and in the model's Machine, and
// whether a later run's description replaces it.  The SQL, the copies
// between the records and the API's machine objects loop over this table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "benchlog/model.h"
#include "benchlog/serve/store/store.h"

namespace benchlog::serve {

struct MachineField {
  const char* name;  // the column and the JSON member
  // Where it lives: one of the three in MachineRow, the same kind in
  // Machine where the model has it.
  std::string MachineRow::*text = nullptr;
  int MachineRow::*small = nullptr;
  int64_t MachineRow::*big = nullptr;
  std::string Machine::*machine_text = nullptr;
  int Machine::*machine_small = nullptr;
  int64_t Machine::*machine_big = nullptr;
  bool latest = false;  // the latest run's description replaces it (not part of the identity)
  bool in_json = true;  // a member of the API's machine objects
};

inline constexpr MachineField kMachineFields[] = {
    {"vendor", &MachineRow::vendor, nullptr, nullptr, &Machine::vendor},
    {"brand", &MachineRow::brand, nullptr, nullptr, &Machine::brand, nullptr, nullptr, true},
    {"features_code", &MachineRow::features_code, nullptr, nullptr, &Machine::features_code},
    {"model_code", &MachineRow::model_code, nullptr, nullptr, &Machine::model_code},
    {"family", nullptr, &MachineRow::family, nullptr, nullptr, &Machine::family, nullptr, true},
    {"model", nullptr, &MachineRow::model, nullptr, nullptr, &Machine::model, nullptr, true},
    {"stepping", nullptr, &MachineRow::stepping, nullptr, nullptr, &Machine::stepping, nullptr, true},
    {"mhz", nullptr, &MachineRow::mhz, nullptr, nullptr, &Machine::mhz, nullptr, true},
    {"architecture", &MachineRow::architecture, nullptr, nullptr, &Machine::architecture, nullptr, nullptr, true},
    {"processors", nullptr, &MachineRow::processors, nullptr, nullptr, &Machine::processors},
    {"os", &MachineRow::os, nullptr, nullptr, &Machine::os, nullptr, nullptr, true},
    {"memory_mb", nullptr, nullptr, &MachineRow::memory_mb, nullptr, nullptr, &Machine::memory_mb},
    {"lines", &MachineRow::lines, nullptr, nullptr, nullptr, nullptr, nullptr, true, false},
    {"host", &MachineRow::host, nullptr, nullptr, nullptr, nullptr, nullptr, false, false},
    {"key", &MachineRow::key, nullptr, nullptr, nullptr, nullptr, nullptr, false, false},
};
inline constexpr size_t kMachineFieldCount = sizeof kMachineFields / sizeof kMachineFields[0];

// The fields the model's Machine and MachineRow share, copied either way.
void machine_to_row(const Machine& from, MachineRow& to);
void row_to_machine(const MachineRow& from, Machine& to);
// A machine's row as read: the model's description (present when it
// holds description lines) with the row's id, host and listing fields.
StoredMachine stored_machine(const MachineRow& m);
// "m.id, m.vendor, ..." (prefix "m."), the id first and the fields in the
// table's order; and the row read back from such columns, from column at.
std::string machine_columns(const char* prefix);
MachineRow machine_of_columns(const Row& r, size_t at = 0);
// A field's value as a bound parameter.
Param machine_param(const MachineRow& m, const MachineField& f);

}  // namespace benchlog::serve
