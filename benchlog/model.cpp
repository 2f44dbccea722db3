// A block's status as text, and the machine a block ran on.
#include "benchlog/model.h"

#include <algorithm>
#include <iterator>
#include <ostream>

namespace benchlog {

namespace {

// Indexed by the value of Status, so the order here must follow the enum; status_of reads the same
// table backwards.
const char* const kStatusText[] = {"complete", "cancelled", "failed", "cut", "stopped"};

}  // namespace

const char* status_text(Status s) { return kStatusText[static_cast<int>(s)]; }

// Only an exact match counts, and out keeps its old value when the text names no status.
bool status_of(std::string_view text, Status& out) {
  for (int k = 0; k < static_cast<int>(std::size(kStatusText)); ++k)
    if (text == kStatusText[k]) {
      out = static_cast<Status>(k);
      return true;
    }
  return false;
}

std::ostream& operator<<(std::ostream& out, Status s) { return out << status_text(s); }

std::string machine_brand(const Machine& m) { return m.brand.empty() ? m.vendor : m.brand; }

std::string machine_label(std::string_view host, std::string_view brand, int processors) {
  std::string hardware(brand);
  // A count below 1 is left out, and the comma appears only after a brand: "X" with 4 gives "X, 4
  // processors", an empty brand gives "4 processors".
  if (processors > 0) hardware += (hardware.empty() ? "" : ", ") + std::to_string(processors) + " processors";
  if (host.empty()) return hardware.empty() ? "a machine the blocks do not describe" : hardware;
  return std::string(host) + (hardware.empty() ? "" : " (" + hardware + ")");
}

// A larger unit is used only when it divides evenly, so no digits are lost: 6144 gives "6 KB", but
// 1536 stays "1536 B".
std::string size_text(int64_t bytes) {
  if (bytes < 0) return "";
  if (bytes >= 1048576 && bytes % 1048576 == 0) return std::to_string(bytes / 1048576) + " MB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes) + " B";
}

// Family is -1 when the description did not show it; the vendor then stands alone instead of being
// followed by "family -1".
std::string machine_name(const Machine& m) {
  if (!m.brand.empty()) return m.brand;
  if (m.family >= 0) return m.vendor + " family " + std::to_string(m.family) + " model " + std::to_string(m.model);
  return m.vendor;
}


MachineId machine_id(const Block& b) {
  MachineId id;
  const Machine& m = b.machine;
  id.host = b.host;
  id.described = m.present;
  if (m.present) {
    id.vendor = m.vendor;
    id.features_code = m.features_code;
    id.model_code = m.model_code;
    id.brand = m.brand;
    id.processors = m.processors;
    id.memory_mb = m.memory_mb;
  }
  // One field a line: no field holds a line end (the readers split at
  // them, and the host is read without control characters).
  if (!id.host.empty() || id.described) {
    // The host line is written even when the host is empty, so a described machine without a host
    // never shares a key with a named one. Stored keys are compared as text, so changing a word or
    // the order here would split existing histories.
    id.key = "host " + id.host + "\n";
    if (id.described)
      id.key += "vendor " + id.vendor + "\nfeatures " + id.features_code + "\nmodel " + id.model_code + "\nbrand " +
                id.brand + "\nprocessors " + std::to_string(id.processors) + "\nmemory " +
                std::to_string(id.memory_mb) + "\n";
  }
  // Without a description the empty brand and -1 leave the host alone, or the fallback text when
  // that is empty too.
  id.label = id.described ? machine_label(id.host, machine_brand(m), m.processors) : machine_label(id.host, "", -1);
  return id;
}

std::string history_key(const Block& b) {
  std::string key = machine_id(b).key;
  // A key with a host already tells machines apart, and an empty key stays empty so that blocks
  // naming no machine are not given one by their folder.
  if (!b.host.empty() || key.empty()) return key;
  const size_t slash = b.file.rfind('/');
  // For "runs/a/Whets.txt" the prefix is "folder runs/a"; a path without a slash counts as folder
  // ".".
  return "folder " + (slash == std::string::npos ? std::string(".") : b.file.substr(0, slash)) + "\n" + key;
}

// Compares each machine with all the others and returns one label per id in the same order, so
// callers can pair them by index.
std::vector<std::string> distinct_labels(const std::vector<MachineId>& ids) {
  std::vector<std::string> out;
  for (const MachineId& a : ids) {
    std::string label = a.label;
    std::vector<std::string> tells;
    for (const MachineId& b : ids) {
      // An equal key is the same machine listed again (or a itself), which needs nothing to tell
      // it apart.
      if (b.label != a.label || b.key == a.key) continue;
      std::string t;
      // Only the first difference in this order is named, from a's side: equal labels with 8192
      // and 16384 MB become "... [memory 8192 MB]" and "... [memory 16384 MB]".
      if (a.memory_mb != b.memory_mb) t = "memory " + std::to_string(a.memory_mb) + " MB";
      else if (a.model_code != b.model_code) t = "model code " + a.model_code;
      else if (a.features_code != b.features_code) t = "features code " + a.features_code;
      else if (a.vendor != b.vendor) t = "vendor " + a.vendor;
      else if (a.described != b.described) t = a.described ? "described" : "not described";
      else t = a.host.empty() ? "no host" : "host " + a.host;
      // Several others may differ from a in the same way; the detail is then shown once.
      if (std::find(tells.begin(), tells.end(), t) == tells.end()) tells.push_back(t);
    }
    for (size_t i = 0; i < tells.size(); ++i) label += (i ? ", " : " [") + tells[i];
    if (!tells.empty()) label += "]";
    out.push_back(label);
  }
  return out;
}

}  // namespace benchlog
