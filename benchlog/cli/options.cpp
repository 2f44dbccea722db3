// The option parsers of json, csv, summary, plot, html, report and compare.
#include "benchlog/cli/options.h"

#include <cctype>
#include <cstdlib>

namespace benchlog {

namespace {

// The words after the command, one at a time, with the value an option takes.
struct Words {
  // A reference: the caller's arguments must outlive this object.
  const std::vector<std::string>& args;
  // Starts on the command itself; next moves first, so the first word seen is args[1].
  size_t i = 0;
  bool next() { return ++i < args.size(); }
  const std::string& word() const { return args[i]; }
  // The option's value (the next word, or after '=' for --name=value);
  // false when there is none.
  bool value(const std::string& name, std::string& v) {
    // For "--caches=32K" and the name "--caches", character 8 is the '=' and v becomes "32K". An
    // empty value after '=' still counts as given.
    const std::string& a = args[i];
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
      v = a.substr(name.size() + 1);
      return true;
    }
    if (i + 1 == args.size()) return false;
    // Moves on to the value, so the next call of next passes over it. A value that starts with '-'
    // is taken too.
    v = args[++i];
    return true;
  }
  // The name must be whole or be followed by '=', so a longer word that merely begins with it does
  // not match. The '=' form is for names with two dashes.
  bool is(const char* name) const {
    const std::string& a = args[i];
    size_t n = std::char_traits<char>::length(name);
    return a == name || (a.size() > n && a.compare(0, n, name) == 0 && a[n] == '=' && a[1] == '-');
  }
};

}  // namespace

bool date_text(const std::string& s) {
  static const char kForm[] = "dddd-dd-ddTdd:dd:dd";
  // The three lengths are the form cut after the day, the minute or the second. This fixed shape
  // lets in_range compare dates as plain text.
  if (s.size() != 10 && s.size() != 16 && s.size() != 19) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (kForm[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != kForm[i]) return false;
  return true;
}

namespace {

// --since DATE, --until DATE (compare, html, report): true when the word was one.
bool range(Words& w, CommandArgs& out, std::string& why) {
  // The word is left where it is, so the caller can try it as something else.
  if (!w.is("--since") && !w.is("--until")) return false;
  // Remembered now, because value may move on to the next word and is would then test that one.
  const bool since = w.is("--since");
  std::string v;
  if (!w.value(since ? "--since" : "--until", v) || !date_text(v))
    why = std::string(since ? "--since" : "--until") + " needs a date such as 2026-11-26 or 2026-11-26T08:00";
  else
    (since ? out.since : out.until) = v;
  // True after a bad date as well: the word was taken, and the caller must look at why.
  return true;
}

// A word that is no option is a path; --busy-at every command takes; any
// other option is unknown.
std::string path_or_unknown(Words& w, CommandArgs& out) {
  const std::string& a = w.word();
  if (a == "--busy-at") {
    if (w.i + 1 == w.args.size() || !parse_thresholds(w.args[w.i + 1], out.busy_at))
      return "--busy-at needs three shares, OTHERS,STEAL,CLOCK (such as " + default_thresholds_arg() + ")";
    ++w.i;
    return "";
  }
  // A lone "-" is a path, not an option.
  if (a.size() > 1 && a[0] == '-') return "unknown option " + a;
  out.paths.push_back(a);
  return "";
}

// --caches SIZE,... (or --caches=SIZE,...)
std::string caches(Words& w, CommandArgs& out) {
  std::string list;
  if (!w.value("--caches", list)) return "--caches needs a list of sizes";
  size_t p = 0;
  // With <= an empty last item is still seen: in "32K," p becomes 4, the list's length, and the
  // empty item goes to parse_size instead of being dropped.
  while (p <= list.size()) {
    size_t comma = list.find(',', p);
    if (comma == std::string::npos) comma = list.size();
    std::string item = list.substr(p, comma - p);
    int64_t v = parse_size(item);
    if (v <= 0) return "cannot read the cache size '" + item + "'";
    // Added to the list, so a second --caches extends the first.
    out.plot.caches.push_back(v);
    p = comma + 1;
  }
  return "";
}

// No path at all is accepted here; benchlog_main then puts in ".".
std::string paths_only(const std::vector<std::string>& args, CommandArgs& out) {
  Words w{args};
  while (w.next())
    if (std::string why = path_or_unknown(w, out); !why.empty()) return why;
  return "";
}

// plot and html: -o (a directory, a file), --caches.
std::string drawn(const std::vector<std::string>& args, CommandArgs& out, bool page) {
  Words w{args};
  while (w.next()) {
    std::string why;
    if (w.word() == "-o" || w.word() == "--output") {
      if (w.i + 1 == args.size()) return page ? "-o needs a file" : "-o needs a directory";
      (page ? out.html_file : out.plot.out_dir) = args[++w.i];
    } else if (w.is("--caches")) {
      why = caches(w, out);
    } else if (page && range(w, out, why)) {
    } else {
      // For plot, page is false and range is not tried, so --since ends here as an unknown option.
      why = path_or_unknown(w, out);
    }
    if (!why.empty()) return why;
  }
  // Checked after the loop, since -o may stand anywhere among the words.
  if (page && out.html_file.empty()) return "html needs -o FILE";
  if (!page && out.plot.out_dir.empty()) return "plot needs -o DIR";
  return "";
}

std::string plot_args(const std::vector<std::string>& args, CommandArgs& out) { return drawn(args, out, false); }
std::string html_args(const std::vector<std::string>& args, CommandArgs& out) { return drawn(args, out, true); }

std::string report_args(const std::vector<std::string>& args, CommandArgs& out) {
  Words w{args};
  while (w.next()) {
    std::string why;
    if (w.is("--caches")) why = caches(w, out);
    else if (!range(w, out, why)) why = path_or_unknown(w, out);
    if (!why.empty()) return why;
  }
  if (out.paths.size() != 1) return "report takes one directory";
  // report_dir looks at the name's last character, which an empty name does not have.
  if (out.paths[0].empty()) return "report needs a directory, not an empty name";
  return "";
}

std::string compare_args(const std::vector<std::string>& args, CommandArgs& out) {
  Words w{args};
  while (w.next()) {
    // Refers to the element of args, so it still names the option once w.i has moved on to the
    // value.
    const std::string& a = w.word();
    if (a == "--csv") {
      out.compare.csv = true;
    } else if (a == "--quiet-only") {
      out.quiet_only = true;
    } else if (a == "--alpha" || a == "--outlier") {
      if (w.i + 1 == args.size()) return a + " needs a number";
      const std::string& v = args[++w.i];
      char* end = nullptr;
      double x = std::strtod(v.c_str(), &end);
      bool alpha = a == "--alpha";
      // The whole word must be read, so "0.05x" is refused. The range is tested as "not inside",
      // which refuses NaN too. Alpha excludes its ends 0 and 1; the outlier percentage includes 0
      // and 100.
      if (v.empty() || *end != '\0' || !(alpha ? x > 0 && x < 1 : x >= 0 && x <= 100))
        return a + (alpha ? " needs a number between 0 and 1" : " needs a percentage from 0 to 100") + ", not '" +
               v + "'";
      (alpha ? out.compare.alpha : out.compare.outlier_pct) = x;
    } else if (std::string why; range(w, out, why) || !(why = path_or_unknown(w, out)).empty()) {
      // Reached with why empty when range took a good date, so that is no error.
      if (!why.empty()) return why;
    }
  }
  if (out.paths.size() < 2) return "compare takes two paths, A and B, or more";
  return "";
}

}  // namespace

bool in_range(const std::string& start, const std::string& since, const std::string& until) {
  if (since.empty() && until.empty()) return true;
  // Too short to hold a day, so it cannot be placed in a range.
  if (start.size() < 10) return false;
  // Text order is time order here. Just as much of start as until has is compared: until
  // 2026-11-26 keeps 2026-11-26T15:30, whose first ten characters are equal, and drops
  // 2026-11-27T00:00.
  return (since.empty() || start >= since) && (until.empty() || start.compare(0, until.size(), until) <= 0);
}

ArgsParser args_parser(const std::string& command) {
  static const struct {
    const char* command;
    ArgsParser parse;
  } kParsers[] = {{"json", paths_only},   {"csv", paths_only},      {"summary", paths_only},
                  {"plot", plot_args},    {"html", html_args},      {"report", report_args},
                  {"compare", compare_args}};
  for (const auto& p : kParsers)
    if (command == p.command) return p.parse;
  return nullptr;
}

}  // namespace benchlog
