// Escaping for each target language; see escape.h.
#include "benchlog/escape.h"

namespace benchlog {

std::string gp_quote(std::string_view s) {
  std::string out = "'";
  for (unsigned char ch : s) {
    if (ch == '\'') out += "''";
    else if (ch >= 32 && ch < 127 && ch != '`') out += static_cast<char>(ch);
    else out += '?';
  }
  return out + "'";
}

std::string gp_comment(std::string_view s) {
  std::string out;
  for (unsigned char ch : s) {
    bool plain = ch >= 32 && ch < 127 && ch != '\\' && ch != '`' && ch != '@' && ch != '\'' && ch != '"';
    out += plain ? static_cast<char>(ch) : '?';
  }
  return out;
}

size_t utf8_length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

namespace {

// Walks s one UTF-8 sequence at a time (a byte that starts none on its
// own, valid false), put appending what each becomes.
template <class Put>
std::string each_sequence(std::string_view s, Put put) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_length(s, i);
    put(out, s.substr(i, n ? n : 1), n != 0);
    i += n ? n : 1;
  }
  return out;
}

}  // namespace

namespace {

// One byte below 0x80 (a whole UTF-8 sequence) escaped for HTML.
void html_ascii(std::string& out, unsigned char ch) {
  if ((ch < 32 && ch != '\t' && ch != '\n') || ch == 127) {
    out += "\xEF\xBF\xBD";
    return;
  }
  switch (ch) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    default: out += static_cast<char>(ch);
  }
}

}  // namespace

std::string html_escape(std::string_view s) {
  // Plain ASCII (most text, and the charts' JSON) a byte at a time.
  bool ascii = true;
  for (char ch : s) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) {
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    for (char ch : s) html_ascii(out, static_cast<unsigned char>(ch));
    return out;
  }
  return each_sequence(s, [](std::string& out, std::string_view seq, bool valid) {
    if (!valid) out += "\xEF\xBF\xBD";
    else if (seq.size() == 1) html_ascii(out, static_cast<unsigned char>(seq[0]));
    else out.append(seq);
  });
}

std::string terminal_text(std::string_view s) {
  return each_sequence(s, [](std::string& out, std::string_view seq, bool valid) {
    unsigned char ch = static_cast<unsigned char>(seq[0]);
    // C1 controls are U+0080..U+009F: 0xC2 0x80..0x9F in UTF-8.
    bool c1 = valid && seq.size() == 2 && ch == 0xC2 && static_cast<unsigned char>(seq[1]) < 0xA0;
    if (!valid || ch < 32 || ch == 127 || c1) out += '?';
    else out.append(seq);
  });
}

}  // namespace benchlog
