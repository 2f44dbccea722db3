// The machine field table's loops.
#include "benchlog/serve/store/machine_fields.h"

namespace benchlog::serve {

namespace {

int64_t num(const std::string& s) { return s.empty() ? 0 : std::stoll(s); }

}  // namespace

// Fields without a counterpart in the model (lines, host and key) have null Machine pointers and
// keep whatever the row already held; the caller fills them.
void machine_to_row(const Machine& from, MachineRow& to) {
  for (const MachineField& f : kMachineFields) {
    if (f.machine_text) to.*f.text = from.*f.machine_text;
    if (f.machine_small) to.*f.small = from.*f.machine_small;
    if (f.machine_big) to.*f.big = from.*f.machine_big;
  }
}

void row_to_machine(const MachineRow& from, Machine& to) {
  for (const MachineField& f : kMachineFields) {
    if (f.machine_text) to.*f.machine_text = from.*f.text;
    if (f.machine_small) to.*f.machine_small = from.*f.small;
    if (f.machine_big) to.*f.machine_big = from.*f.big;
  }
}

StoredMachine stored_machine(const MachineRow& m) {
  StoredMachine out;
  out.id = m.id;
  out.host = m.host;
  out.last_run = m.last_run;
  out.blocks = m.blocks;
  out.programs = m.programs;
  Machine& d = out.machine;
  d.present = !m.lines.empty();
  size_t p = 0;
  // "a\nb\n" gives "a" and "b": a final newline adds no empty line, but an empty line in the
  // middle is kept.
  while (p < m.lines.size()) {
    size_t e = m.lines.find('\n', p);
    if (e == std::string::npos) e = m.lines.size();
    d.lines.push_back(m.lines.substr(p, e - p));
    p = e + 1;
  }
  row_to_machine(m, d);
  return out;
}

std::string machine_columns(const char* prefix) {
  std::string out = std::string(prefix) + "id";
  for (const MachineField& f : kMachineFields) out += std::string(", ") + prefix + f.name;
  return out;
}

// Relies on the order machine_columns writes: the id at column at, field k at at + 1 + k. With at
// = 2 the id is column 2 and vendor column 3, so a query can put other columns first.
MachineRow machine_of_columns(const Row& r, size_t at) {
  MachineRow m;
  m.id = num(r[at]);
  for (size_t k = 0; k < kMachineFieldCount; ++k) {
    const MachineField& f = kMachineFields[k];
    const std::string& v = r[at + 1 + k];
    if (f.text) m.*f.text = v;
    if (f.small) m.*f.small = static_cast<int>(num(v));
    if (f.big) m.*f.big = num(v);
  }
  return m;
}

// Each table entry sets exactly one of the three row pointers, so a field that is neither text nor
// small must be big.
Param machine_param(const MachineRow& m, const MachineField& f) {
  if (f.text) return Param::of(m.*f.text);
  if (f.small) return Param::of(m.*f.small);
  return Param::of(m.*f.big);
}

}  // namespace benchlog::serve
