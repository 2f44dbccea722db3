// How quiet the machine was, as every writer shows it: the JSON member, the
// CSV cells, compare's lines and columns, summary's lines and the report's
// section, from the judged records (benchlog/contention.h).
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "benchlog/contention.h"
#include "benchlog/escape.h"
#include "benchlog/names.h"

namespace benchlog {

namespace {

// snprintf cuts the text to the 64-byte buffer instead of running past it. Callers pick the
// decimals: 2 for CPUs, 4 for shares, 0 for clock rates.
std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// Serves both the run's total and the single measurements, so both carry the same members in the
// same order. Rounding scales up, rounds and scales back: a steal share of 0.012345 becomes
// 123.45, then 123, then 0.0123.
nlohmann::ordered_json figures_json(const ContentionFigures& f) {
  nlohmann::ordered_json j;
  j["wall_s"] = std::round(f.wall_s * 1000) / 1000;
  j["cpus"] = f.cpus;
  j["used"] = f.used;
  j["others_cpus"] = std::round(f.others_cpus * 100) / 100;
  j["steal_share"] = std::round(f.steal_share * 10000) / 10000;
  j["runnable_max"] = f.runnable_max;
  // A negative share stands for no value. It is written as null, so the member is present either
  // way and a reader can tell it from a real 0.
  if (f.pressure_share >= 0)
    j["pressure_share"] = std::round(f.pressure_share * 10000) / 10000;
  else
    j["pressure_share"] = nullptr;
  j["mhz_start"] = std::round(f.mhz_start);
  j["mhz_end"] = std::round(f.mhz_end);
  return j;
}

// marks is a set of bits, so several words can appear together. Their order is that of the tests
// here, and no marks give an empty array rather than null.
nlohmann::ordered_json marks_json(int marks) {
  nlohmann::ordered_json j = nlohmann::ordered_json::array();
  if (marks & kMarkOthers) j.push_back("others");
  if (marks & kMarkSteal) j.push_back("steal");
  if (marks & kMarkClock) j.push_back("clock");
  return j;
}

}  // namespace

// Builds the whole member in an ordered object, so the text keeps the order of the assignments
// below.
std::string contention_json(const BlockContention& c) {
  nlohmann::ordered_json j;
  j["records"] = c.measurements.size();
  j["judged"] = c.judged;
  j["marked"] = c.marked();
  j["marks"] = marks_json(c.marks);
  // Drops the first eight characters of the words. substr throws when the text is shorter than
  // that, so contention_words must give at least eight characters for a marked block; an unmarked
  // block does not reach the call.
  j["why"] = c.marked() ? contention_words(c).substr(8) : "";
  j["run"] = figures_json(c.total);
  nlohmann::ordered_json ms = nlohmann::ordered_json::array();
  for (const ContentionMeasurement& m : c.measurements) {
    nlohmann::ordered_json e;
    if (m.test.empty())
      e["test"] = nullptr;
    else
      e["test"] = m.test;
    e["threads"] = m.threads;
    // update merges the figures into the same flat object. Their names differ from test and
    // threads, so they are appended after those two and overwrite nothing.
    e.update(figures_json(m.figures));
    e["judged"] = m.judged;
    e["marks"] = marks_json(m.marks);
    ms.push_back(std::move(e));
  }
  j["measurements"] = std::move(ms);
  if (c.stop) j["stop"] = {{"signal", c.stop->signal}, {"time", c.stop->time}, {"reached", c.stop->reached}};
  // An indent of -1 puts everything on one line. The replace handler swaps invalid UTF-8, which
  // may come in with a test name, for the replacement character, where the default handler would
  // throw.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Returns seven cells on every path, each led by its comma: one for the block and six for the
// figure's measurement. A new cell has to be added to both blank returns as well, or the columns
// after it shift.
std::string contention_csv_cells(const Block& b, const Figure& f) {
  if (!b.contention) return ",,,,,,,";
  const BlockContention& c = *b.contention;
  std::string o = ",";
  // The block's cell has three states: empty when it was not judged, 0 when judged and unmarked, 1
  // when marked.
  if (c.judged) o += c.marked() ? "1" : "0";
  const ContentionMeasurement* m = measurement_of(c, f);
  if (!m) return o + ",,,,,,";
  char words[64];
  contention_mark_words(m->marks, words, sizeof words);
  o += "," + csv_field(words) + "," + fixed(m->figures.others_cpus, 2) + "," +
       fixed(m->figures.steal_share, 4) + "," + std::to_string(m->figures.runnable_max) + "," +
       fixed(m->figures.mhz_start, 0) + "," + fixed(m->figures.mhz_end, 0);
  return o;
}

void write_contention_compare(const std::vector<std::string>& names,
                              const std::vector<ContentionTally>& tallies, bool quiet_only,
                              std::ostream& out) {
  // Without a single recorded block in the inputs the section is left out entirely, heading
  // included.
  bool any = false;
  for (const ContentionTally& t : tallies)
    for (const auto& [k, part] : t.parts) any = any || part.recorded > 0;
  if (!any) return;
  out << "\nHow quiet the machine was (a block is marked for "
      << thresholds_text(contention_thresholds) << ")\n";
  // Turns the tallies round, from input then program to program then input. The vectors hold one
  // slot per input, null where that input lacks the program and build. The pointers lead into
  // tallies, which outlives this map.
  std::map<std::pair<std::string, int>, std::vector<const ContentionTally::Part*>> by_part;
  for (size_t i = 0; i < tallies.size(); ++i)
    for (const auto& [k, part] : tallies[i].parts) {
      auto& v = by_part[k];
      // Grows the vector on the first input that has this key; later calls find the size already
      // right and keep the pointers stored before.
      v.resize(tallies.size(), nullptr);
      v[i] = &part;
    }
  // Two inputs are called A and B. With another number the input's own name is shown, so names
  // needs an entry for each tally.
  auto side = [&](size_t i) {
    return tallies.size() == 2 ? std::string(i == 0 ? "A" : "B") : terminal_text(names[i]);
  };
  for (const auto& [k, parts] : by_part) {
    const std::string name = program_label(k.first, k.second);
    for (size_t i = 0; i < parts.size(); ++i) {
      if (!parts[i]) continue;
      const auto& p = *parts[i];
      out << "  " << side(i) << "  " << name << ": " << p.blocks << (p.blocks == 1 ? " block, " : " blocks, ")
          << p.recorded << " with a record, " << p.marked << " marked"
          << (quiet_only && p.marked ? " and left out (--quiet-only)" : "") << "\n";
      for (const std::string& m : p.marked_blocks) out << "       " << terminal_text(m) << "\n";
    }
    // With marked blocks left out, what remains is blocks less marked. Of 4 blocks with 2 marked,
    // 2 quiet runs remain and the warning appears; of 5 with 2 marked, 3 remain and it does not.
    if (quiet_only) {
      for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i] && parts[i]->marked && parts[i]->blocks - parts[i]->marked < 3)
          out << "  " << name << ": " << side(i) << " keeps " << parts[i]->blocks - parts[i]->marked
              << " quiet run" << (parts[i]->blocks - parts[i]->marked == 1 ? "" : "s")
              << ", too few to judge (3 or more are needed)\n";
    } else {
      // Ratios whose inputs differ in marking.
      bool differ = false;
      // Compares the others with the first input, and by whether anything is marked, not by how
      // much: 0 of 5 against 1 of 5 differs, 1 of 5 against 4 of 5 does not.
      for (size_t i = 1; i < parts.size(); ++i)
        if (parts[0] && parts[i] && (parts[0]->marked > 0) != (parts[i]->marked > 0)) differ = true;
      if (differ) {
        out << "  " << name << ": the inputs differ in marking (";
        // differ implies that the first input has this part, so index 0 is printed and the comma
        // before later ones is right.
        for (size_t i = 0; i < parts.size(); ++i)
          if (parts[i])
            out << (i ? ", " : "") << side(i) << " " << parts[i]->marked << " of " << parts[i]->blocks;
        out << " marked): its ratios may show how busy the machine was, not the program\n";
      }
    }
  }
}

CompareCsvExtra contention_compare_csv(const std::vector<ContentionTally>& tallies, bool quiet_only) {
  CompareCsvExtra x;
  bool any = false;
  for (const ContentionTally& t : tallies)
    for (const auto& [k, part] : t.parts) any = any || part.recorded > 0;
  // Returns header and cells untouched, so the CSV gains no columns when nothing was recorded.
  if (!any) return x;
  const bool two = tallies.size() == 2;
  x.header = two ? ",blocks_a,marked_a,blocks_b,marked_b,marking_differs" : ",blocks,marked,marking_differs";
  // Captures the tallies by value because the function object outlives this call and the reference
  // passed in. The cells it returns must match the header in number: five for two inputs, three
  // otherwise.
  x.cells = [tallies, quiet_only, two](const std::string& program, int build, int column) -> std::string {
    if (program.empty()) return two ? ",,,,," : ",,,";
    auto part = [&](size_t i) {
      // Uses find because the captured copy is const; a missing program and build is stood in for
      // by an empty Part.
      auto it = tallies[i].parts.find({program, build});
      return it == tallies[i].parts.end() ? ContentionTally::Part{} : it->second;
    };
    // An input with no blocks cannot differ, and with quiet_only the answer is false throughout,
    // since the marked blocks are out of the comparison.
    auto differs = [&](const ContentionTally::Part& a, const ContentionTally::Part& b) {
      return !quiet_only && a.blocks && b.blocks && (a.marked > 0) != (b.marked > 0) ? "true" : "false";
    };
    if (two) {
      const ContentionTally::Part a = part(0), b = part(1);
      return "," + std::to_string(a.blocks) + "," + std::to_string(a.marked) + "," + std::to_string(b.blocks) + "," +
             std::to_string(b.marked) + "," + differs(a, b);
    }
    // column is the index of the input and must lie within tallies. Column 0 is compared with
    // itself and so gives false.
    const ContentionTally::Part c = part(static_cast<size_t>(column)), first = part(0);
    return "," + std::to_string(c.blocks) + "," + std::to_string(c.marked) + "," + differs(first, c);
  };
  return x;
}

// Stopped runs come first and do not depend on any contention record being there.
void write_contention_summary(const ContentionTally& t, std::ostream& out) {
  if (!t.stopped.empty()) out << "Stopped runs:\n";
  for (const std::string& s : t.stopped) out << "  " << terminal_text(s) << "\n";
  bool any = false;
  for (const auto& [k, part] : t.parts) any = any || part.recorded > 0;
  if (!any) return;
  out << "How quiet the machine was (marked for " << thresholds_text(contention_thresholds) << "):\n";
  for (const auto& [k, p] : t.parts) {
    const std::string name = program_label(k.first, k.second);
    // Pads the name to 12 columns, so 8 characters get 4 spaces. A name of 12 or more gets one
    // space; the test comes before the subtraction because the sizes are unsigned and would wrap.
    out << "  " << name << std::string(name.size() < 12 ? 12 - name.size() : 1, ' ') << p.blocks
        << (p.blocks == 1 ? " block, " : " blocks, ") << p.recorded << " with a record, " << p.marked
        << " marked\n";
    size_t shown = 0;
    for (const std::string& m : p.marked_blocks) {
      // The eleventh name ends the list: of 13 marked blocks 10 are shown, followed by "and 3
      // more".
      if (++shown > 10) {
        out << "    and " << p.marked_blocks.size() - 10 << " more\n";
        break;
      }
      out << "    " << terminal_text(m) << "\n";
    }
  }
}

std::string html_contention(const ContentionTally& t) {
  std::string stopped;
  for (const std::string& s : t.stopped) stopped += "<li>" + html_escape(s) + "</li>\n";
  if (!stopped.empty())
    stopped = "<section id=\"stopped\"><h2>Stopped runs</h2>\n<p>Their blocks end where the stop came; the "
              "rows before it are whole.</p>\n<ul>\n" + stopped + "</ul></section>\n";
  std::string items;
  for (const auto& [k, p] : t.parts) {
    // Parts without a record are skipped one by one, while the text summary lists every part once
    // any of them has a record.
    if (p.recorded == 0) continue;
    items += "<li>" + html_escape(program_label(k.first, k.second)) + ": " + std::to_string(p.blocks) +
             (p.blocks == 1 ? " block, " : " blocks, ") + std::to_string(p.recorded) + " with a record, " +
             std::to_string(p.marked) + " marked";
    if (!p.marked_blocks.empty()) {
      items += "<ul>";
      for (const std::string& m : p.marked_blocks) items += "<li><code>" + html_escape(m) + "</code></li>";
      items += "</ul>";
    }
    items += "</li>\n";
  }
  if (items.empty()) return stopped;
  return stopped + "<section id=\"quiet\"><h2>How quiet the machine was</h2>\n<p>A block is marked for " +
         html_escape(thresholds_text(contention_thresholds)) + " during one of its measurements.</p>\n<ul>\n" +
         items + "</ul></section>\n";
}

}  // namespace benchlog
