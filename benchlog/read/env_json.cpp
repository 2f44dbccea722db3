// Reading a results folder's env.json, and the differences of two records.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "benchlog/env_json.h"
#include "benchlog/run_json.h"

namespace benchlog {

namespace {

// The record's fields in order, with the words users read.
struct FieldName {
  const char* name;
  const char* words;
};
// The order here fixes the index of each entry in EnvRecord::fields. env_suspects pairs two
// records by that index, so both must have been filled from the same table.
constexpr FieldName kFields[] = {
    {"kernel_release", "kernel"},   {"kernel_cmdline", "kernel command line"},
    {"governor", "governor"},       {"boost", "boost"},
    {"microcode", "microcode"},     {"thp", "transparent huge pages"},
    {"smt", "SMT"},                 {"compiler", "compiler"},
    {"build_flags", "build flags"}, {"suite_version", "suite version"},
    {"suite_commit", "suite commit"}, {"memory_bytes", "memory"},
    {"numa_nodes", "NUMA nodes"},
};

// Maps a field's key to the words shown to users. The fields outside the table are handled by
// hand, and an unknown key comes back unchanged.
std::string words_of(const std::string& field) {
  for (const FieldName& f : kFields)
    if (field == f.name) return f.words;
  if (field == "mitigations") return "mitigations";
  if (field == "system") return "system";
  if (field == "build") return "build";
  return field;
}

// Printable text without control characters, cut at 200 bytes.
std::string clean(const std::string& s) {
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
  // The cut counts bytes, so it can split a multi-byte UTF-8 character. The dump in suspects_json
  // replaces such a broken tail instead of throwing.
  if (out.size() > 200) out.resize(200);
  return out;
}

std::string value_text(const nlohmann::json& v) {
  if (v.is_string()) return clean(v.get<std::string>());
  // Unsigned comes first because is_number_integer is also true for unsigned values, and one above
  // the int64_t maximum would not survive the signed read.
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  return "";
}

// "kernel 6.18.2 → 6.19.0"; of long values only the words that differ
// ("kernel command line: added nosmt", "system: 7.3 … → 7.4 …"), or
// "changed" when those are long too.
std::string arrow(const EnvChange& c) {
  const std::string& a = c.before;
  const std::string& b = c.after;
  if (a.size() <= 40 && b.size() <= 40) return words_of(c.field) + " " + a + " → " + b;
  // Finds the common prefix, then steps back to a space so that no word is shown in halves:
  // "mode=fast" against "mode=full" stops inside the word and goes back to before "mode".
  size_t pre = 0;
  while (pre < a.size() && pre < b.size() && a[pre] == b[pre]) ++pre;
  while (pre > 0 && a[pre - 1] != ' ') --pre;  // back to a word's start
  // The common suffix is counted only in what lies behind the prefix, so the two never overlap and
  // the substr lengths below cannot wrap around. With "... quiet splash" against "... quiet nosmt
  // splash", the prefix ends after "quiet " and the suffix is "splash". That leaves an empty
  // middle and "nosmt ", which reads as "added nosmt" once trimmed.
  size_t suf = 0;
  while (suf < a.size() - pre && suf < b.size() - pre && a[a.size() - 1 - suf] == b[b.size() - 1 - suf]) ++suf;
  // Forward to a word's start (or all the rest of one of them).
  while (suf > 0 && a[a.size() - suf] != ' ' && a.size() - suf != pre && b.size() - suf != pre) --suf;
  std::string mid_a = a.substr(pre, a.size() - pre - suf), mid_b = b.substr(pre, b.size() - pre - suf);
  auto trim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
  };
  mid_a = trim(mid_a);
  mid_b = trim(mid_b);
  // The limit applies to the differing middles, not to the whole values, so a short edit in a very
  // long command line is still spelled out.
  if (mid_a.size() > 60 || mid_b.size() > 60) return words_of(c.field) + " changed";
  if (mid_a.empty()) return words_of(c.field) + ": added " + mid_b;
  if (mid_b.empty()) return words_of(c.field) + ": removed " + mid_a;
  return words_of(c.field) + ": " + mid_a + " → " + mid_b;
}

}  // namespace

bool parse_env_json(const std::string& text, EnvRecord& out, std::string& why) {
  // The false argument turns off exceptions: a syntax error gives a discarded value, which is
  // tested next.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    why = "not a JSON object";
    return false;
  }
  // The reset comes after the check, so a text that is no JSON object leaves out as it was, while
  // a good one leaves nothing of an earlier record behind.
  out = EnvRecord{};
  out.text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  for (const FieldName& f : kFields) {
    // Each field starts as null and is pushed even when its key is absent, which keeps the indexes
    // aligned between records. A value that is neither a string nor an integer, such as true or
    // 1.5, also stays null.
    EnvField field{f.name, true, ""};
    auto it = j.find(f.name);
    if (it != j.end() && (it->is_string() || it->is_number_integer())) {
      field.null = false;
      field.value = value_text(*it);
    }
    out.fields.push_back(std::move(field));
  }
  auto m = j.find("mitigations");
  if (m != j.end() && m->is_object()) {
    out.has_mitigations = true;
    // A mitigation whose value is not a string keeps its name with an empty text, so it still
    // counts as present in a comparison.
    for (auto& [name, v] : m->items()) out.mitigations[clean(name)] = v.is_string() ? clean(v.get<std::string>()) : "";
  }
  auto u = j.find("unreadable");
  if (u != j.end() && u->is_object())
    for (auto& [name, v] : u->items())
      if (v.is_string()) out.unreadable[clean(name)] = clean(v.get<std::string>());
  return true;
}

// On false, why tells two cases apart: it is empty when the file could not be read, and holds the
// path and the reason when the content was no JSON object.
bool read_env_json(const std::string& dir, EnvRecord& out, std::string& why) {
  std::string path, text;
  why.clear();
  if (!read_folder_file(dir, "env.json", 1 << 20, path, text)) return false;
  if (!parse_env_json(text, out, why)) {
    why = path + ": " + why;
    return false;
  }
  return true;
}

// Compares the two records field by field, then the system and build lines. Each difference goes
// to s.changes as data and, in words, to parts, which is joined into s.text at the end. Either
// record may be null; the record comparison is then left out and only the machine lines count.
Suspects env_suspects(const EnvRecord* before, const EnvRecord* after, const std::string& system_before,
                      const std::string& system_after, const std::string& build_before,
                      const std::string& build_after) {
  Suspects s;
  s.env_before = before != nullptr;
  s.env_after = after != nullptr;
  std::vector<std::string> parts;
  if (before && after) {
    for (size_t i = 0; i < before->fields.size() && i < after->fields.size(); ++i) {
      const EnvField& a = before->fields[i];
      const EnvField& b = after->fields[i];
      // The null flags are compared as well, because a null field and one recorded as an empty
      // string both have the value "".
      if (a.null == b.null && a.value == b.value) continue;
      EnvChange c{a.name, a.null ? "null" : a.value, b.null ? "null" : b.value};
      if (a.name == "memory_bytes" && !a.null && !b.null) {
        // Shifting right by 20 divides by 1048576: 17179869184 bytes become "16384 MB". Only the
        // shown change is converted; the comparison above used the exact byte counts.
        c.before = std::to_string(std::strtoll(a.value.c_str(), nullptr, 10) >> 20) + " MB";
        c.after = std::to_string(std::strtoll(b.value.c_str(), nullptr, 10) >> 20) + " MB";
      }
      if (a.null) parts.push_back(words_of(a.name) + " now readable: " + c.after);
      else if (b.null) parts.push_back(words_of(a.name) + " now unreadable");
      else parts.push_back(arrow(c));
      s.changes.push_back(std::move(c));
    }
    // When only one side has the mitigations object, one change says so, instead of one for every
    // name in it.
    if (before->has_mitigations != after->has_mitigations) {
      s.changes.push_back({"mitigations", before->has_mitigations ? "recorded" : "null",
                           after->has_mitigations ? "recorded" : "null"});
      parts.push_back(after->has_mitigations ? "mitigations now readable" : "mitigations now unreadable");
    } else {
      std::string names;
      // Two passes are needed: this one finds names that are new or have another text, the next
      // one finds names that are gone. The text lists only the names, while s.changes keeps both
      // values.
      for (const auto& [name, text] : after->mitigations) {
        auto was = before->mitigations.find(name);
        if (was != before->mitigations.end() && was->second == text) continue;
        names += (names.empty() ? "" : ", ") + name;
        s.changes.push_back({"mitigations." + name, was == before->mitigations.end() ? "null" : was->second, text});
      }
      for (const auto& [name, text] : before->mitigations)
        if (!after->mitigations.count(name)) {
          names += (names.empty() ? "" : ", ") + name;
          s.changes.push_back({"mitigations." + name, text, "null"});
        }
      if (!names.empty()) parts.push_back("mitigations: " + names + " changed");
    }
  }
  // The machine lines: the system line every block ends with, and the
  // program's build line (compiler).
  if (!system_before.empty() && !system_after.empty() && system_before != system_after) {
    // Both lines must be present to be compared, so a missing line never counts as a change. The
    // wording is built before c is moved into s.changes.
    EnvChange c{"system", clean(system_before), clean(system_after)};
    parts.push_back(arrow(c));
    s.changes.push_back(std::move(c));
  }
  if (!build_before.empty() && !build_after.empty() && build_before != build_after) {
    EnvChange c{"build", clean(build_before), clean(build_after)};
    parts.push_back(arrow(c));
    s.changes.push_back(std::move(c));
  }
  for (const std::string& p : parts) s.text += (s.text.empty() ? "" : "; ") + p;
  if (s.text.empty()) {
    s.text = "no recorded change: the machine is the same as far as it knows";
    if (!s.env_before || !s.env_after)
      s.text += std::string(" (no environment record ") +
                (!s.env_before && !s.env_after ? "on either side" : !s.env_before ? "before the change" : "after it") +
                "; the machine lines agree)";
  } else if (s.env_before != s.env_after) {
    // With a record on one side only, the changes listed can come only from the system and build
    // lines, so the text says which record is missing.
    s.text += !s.env_before ? " (no environment record before the change)" : " (no environment record after it)";
  }
  return s;
}

std::string suspects_json(const Suspects& s) {
  nlohmann::json j;
  j["text"] = s.text;
  j["recorded"] = {{"before", s.env_before}, {"after", s.env_after}};
  nlohmann::json changes = nlohmann::json::array();
  for (const EnvChange& c : s.changes) changes.push_back({{"field", c.field}, {"before", c.before}, {"after", c.after}});
  j["changes"] = changes;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace benchlog
