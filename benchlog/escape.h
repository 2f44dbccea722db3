// Text from results files and paths made safe for the one place it lands:
// a gnuplot script, an HTML page, a terminal.  Every function is pure.
#pragma once
#include <string>
#include <cstdint>
#include <string_view>

namespace benchlog {

// A gnuplot single-quoted string literal, quotes included: gnuplot expands
// nothing inside one (no backquote command, no @macro, no escape), and a
// quote is written ''.  Control characters and non-ASCII bytes become '?',
// so no line end can end the string or the command; so does the backquote,
// so that a script holds none at all, even where one would be inert.
std::string gp_quote(std::string_view s);
// Text for a gnuplot comment: printable ASCII without the backslash (which
// would continue the comment on the next line), backquote, @ and quotes.
std::string gp_comment(std::string_view s);
// Text inside an HTML element or a quoted attribute: & < > " ' as entities;
// invalid UTF-8 and control characters other than tab and line end as U+FFFD.
std::string html_escape(std::string_view s);
// Text for a terminal: valid UTF-8 kept, control characters (C0, DEL, C1)
// and invalid bytes as '?', so a file cannot send escape sequences.
std::string terminal_text(std::string_view s);
// Length of the valid UTF-8 sequence at s[i] (1 to 4), or 0 when none starts there.
size_t utf8_length(std::string_view s, size_t i);

}  // namespace benchlog
