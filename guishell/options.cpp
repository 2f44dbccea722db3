// The command-line options of the windowed programs: words, values, the
// words that changed nothing and why.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "guishell/shell.h"

void copy_upper_case(const char* text, char* out, size_t size) {
  std::snprintf(out, size, "%s", text);
  for (char* p = out; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

namespace {

constexpr int kMaxTokens = 13;

// A decimal integer at the start of text, clamped to the int range;
// 0 when text does not start with one.
int read_decimal(const char* text, int* value) {
  char* end = nullptr;
  long long n = std::strtoll(text, &end, 10);
  if (end == text) return 0;
  if (n > INT_MAX) n = INT_MAX;
  if (n < INT_MIN) n = INT_MIN;
  *value = static_cast<int>(n);
  return 1;
}

void copy_upper_case_string(const char* text, std::string* out) {
  out->assign(text);
  for (char& c : *out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

int clamp(int value, int low, int high) {
  return value < low ? low : (value > high ? high : value);
}

// Why a word was ignored, in the order the warning names them.
enum IgnoreReason {
  kIgnoreNone = 0,
  kIgnoreUnknown,     // its letter is not one of the program's options
  kIgnoreMalformed,   // a value letter with more after it (S1)
  kIgnoreNoValue,     // a value letter as the last word
  kIgnoreNotNumber,   // its value word is not a decimal number (with it)
  kIgnorePastLimit,   // after the program's token limit
  kIgnoreCutOff,      // beyond the 1023 characters of the line
};

int is_delimiter(char c) { return c == ' ' || c == ','; }

// Appends one group of ignored words; words of the same reason that follow
// one another share one reason text.
void note_ignored(OptionReport* report, int* last_reason, IgnoreReason reason,
                  const std::string& words, int token_limit) {
  if (!report) return;
  std::string& text = report->ignored;
  const int mergeable =
      reason == kIgnoreUnknown || reason == kIgnorePastLimit || reason == kIgnoreCutOff;
  std::string why;
  switch (reason) {
    case kIgnoreUnknown: why = "no such option"; break;
    case kIgnoreMalformed: why = "its value goes in the next word"; break;
    case kIgnoreNoValue: why = "no value after it"; break;
    case kIgnoreNotNumber: why = "not a number"; break;
    case kIgnorePastLimit: why = "after the first " + std::to_string(token_limit) + " words"; break;
    case kIgnoreCutOff: why = "beyond 1023 characters"; break;
    case kIgnoreNone: return;
  }
  const std::string tail = " (" + why + ")";
  if (mergeable && *last_reason == reason && text.size() >= tail.size()) {
    text.insert(text.size() - tail.size(), " " + words);
    return;
  }
  if (!text.empty()) text += ", ";
  text += words + tail;
  *last_reason = reason;
}

}  // namespace

void parse_command_line(const char* command_line, const ProgramFrame& frame,
                        const OptionTargets& targets, OptionReport* report) {
  if (report) *report = OptionReport{};
  char line[kCommandLineSize];
  copy_upper_case(command_line, line, sizeof line);

  char tokens[kMaxTokens][kTokenSize];
  size_t lengths[kMaxTokens];
  int limit = frame.token_limit < kMaxTokens ? frame.token_limit : kMaxTokens;
  int count = 0;
  std::string past_limit;
  char* save = nullptr;
  for (char* token = strtok_r(line, " ,", &save); token; token = strtok_r(nullptr, " ,", &save)) {
    if (count == limit) {
      past_limit += (past_limit.empty() ? "" : " ") + std::string(token);
      continue;
    }
    lengths[count] = std::strlen(token);
    std::snprintf(tokens[count++], kTokenSize, "%s", token);
  }

  // reason[i]: why token i changed nothing; a value that was read counts.
  int reason[kMaxTokens] = {};
  int used_as_value[kMaxTokens] = {};
  std::string clamped;
  for (int i = 0; i < count; ++i) {
    char letter = tokens[i][0];
    const suite::OptionDescription* option =
        frame.description && letter ? suite::find_option(*frame.description, letter) : nullptr;
    if (!option) {
      if (!used_as_value[i]) reason[i] = kIgnoreUnknown;
      continue;
    }
    // A value comes from the next token, which is then examined in its turn.
    const char* value = i + 1 < count ? tokens[i + 1] : nullptr;
    const int takes_value = option->value_name != nullptr;
    // A word that served as a value counted, whatever its letter does.
    if (takes_value && !used_as_value[i] && tokens[i][1] != '\0')
      reason[i] = kIgnoreMalformed;
    else if (takes_value && !used_as_value[i] && !value)
      reason[i] = kIgnoreNoValue;
    // A number within the option's bounds; one outside them is clamped
    // and named.
    int n = 0;
    auto bounded = [&]() {
      const int kept = clamp(n, option->low, option->high);
      if (kept != n)
        clamped += std::string(1, letter) + " " + value + " is " + (n < option->low ? "below " : "above ") +
                   std::to_string(n < option->low ? option->low : option->high) + ": using " +
                   std::to_string(kept) + "\n";
      return kept;
    };
    int read = 1;
    switch (option->target) {
      case suite::OptionTarget::auto_run:
        auto_run = 1;
        break;
      case suite::OptionTarget::detail:
        if (targets.detail) *targets.detail = 1;
        break;
      case suite::OptionTarget::log_name:
        if (value && targets.log_name && targets.log_name_size > 0) {
          if (lengths[i + 1] >= targets.log_name_size || lengths[i + 1] >= kTokenSize) {
            // A cut name would be a different file: refused instead.
            if (report) {
              report->name_too_long = 1;
              report->name_length = lengths[i + 1];
            }
          } else {
            std::snprintf(targets.log_name, targets.log_name_size, "%s", value);
          }
        }
        break;
      case suite::OptionTarget::min_time_ms:
        read = value && read_decimal(value, &n);
        if (read && targets.min_time) *targets.min_time = bounded() * 0.001;
        break;
      case suite::OptionTarget::repeat_count:
        if (value && targets.repeat_count) {
          read = read_decimal(value, &n);
          if (read) *targets.repeat_count = bounded();
        }
        break;
      case suite::OptionTarget::size_count:
        read = value && read_decimal(value, &n);
        if (read && targets.size_count) *targets.size_count = bounded();
        break;
      case suite::OptionTarget::set_count:
        read = value && read_decimal(value, &n);
        if (read && targets.set_count) *targets.set_count = bounded();
        break;
    }
    if (!takes_value || !value) continue;
    if (read)
      used_as_value[i + 1] = 1;
    else if (reason[i] == kIgnoreNone && !used_as_value[i])
      reason[i] = kIgnoreNotNumber;
  }
  if (report) report->clamped = clamped;
  if (!report) return;

  int last_reason = kIgnoreNone;
  for (int i = 0; i < count; ++i) {
    if (reason[i] == kIgnoreNone) continue;
    // A value word that is not a number is named with its letter.
    if (reason[i] == kIgnoreNotNumber) {
      note_ignored(report, &last_reason, kIgnoreNotNumber,
                   std::string(tokens[i]) + " " + tokens[i + 1], limit);
      if (reason[i + 1] == kIgnoreUnknown) reason[i + 1] = kIgnoreNone;
      continue;
    }
    note_ignored(report, &last_reason, static_cast<IgnoreReason>(reason[i]), tokens[i], limit);
  }
  if (!past_limit.empty()) note_ignored(report, &last_reason, kIgnorePastLimit, past_limit, limit);

  // Words beyond the line limit; a word the limit cuts is named whole.
  const size_t full = std::strlen(command_line);
  const size_t kept = kCommandLineSize - 1;
  if (full > kept) {
    size_t from = kept;
    while (from > 0 && !is_delimiter(command_line[from - 1]) && !is_delimiter(command_line[from]))
      --from;
    std::string rest;
    copy_upper_case_string(command_line + from, &rest);
    std::string words;
    for (size_t at = 0; at < rest.size();) {
      while (at < rest.size() && is_delimiter(rest[at])) ++at;
      size_t stop = at;
      while (stop < rest.size() && !is_delimiter(rest[stop])) ++stop;
      if (stop > at) words += (words.empty() ? "" : " ") + rest.substr(at, stop - at);
      at = stop;
    }
    if (!words.empty()) note_ignored(report, &last_reason, kIgnoreCutOff, words, limit);
  }
}

std::string option_warning(const char* program_name, const OptionReport& report) {
  if (report.ignored.empty()) return "";
  return std::string(program_name) + ": ignored option words: " + report.ignored + "\n";
}

std::string clamp_warning(const char* program_name, const OptionReport& report) {
  std::string out;
  for (size_t at = 0; at < report.clamped.size();) {
    size_t end = report.clamped.find('\n', at) + 1;
    out += std::string(program_name) + ": " + report.clamped.substr(at, end - at);
    at = end;
  }
  return out;
}

std::string option_usage(const ProgramFrame& frame) {
  std::string out;
  if (!frame.description) return out;
  for (const suite::OptionDescription& o : frame.description->options) {
    char head[32];
    std::snprintf(head, sizeof head, "  %c%-8s", o.letter,
                  o.value_name ? (std::string(" ") + o.value_name).c_str() : "");
    out += head;
    out += o.help;
    if (o.value_name && o.high != suite::kUnbounded)
      out += ", " + std::to_string(o.low) + " to " + std::to_string(o.high);
    if (o.default_value) out += " (default " + std::to_string(o.default_value) + ")";
    if (o.target == suite::OptionTarget::log_name && frame.description->results_file)
      out += std::string(" (default ") + frame.description->results_file + ")";
    out += "\n";
  }
  return out;
}

std::string name_too_long_message(const char* program_name, const OptionReport& report,
                                  size_t name_size) {
  const size_t fits = (name_size < kTokenSize ? name_size : kTokenSize) - 1;
  return std::string(program_name) + ": the results file name after L has " +
         std::to_string(report.name_length) + " characters, at most " + std::to_string(fits) +
         " fit; nothing was run\n";
}

