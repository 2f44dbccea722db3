// A gnuplot SVG made fit to sit inside the report (html.h): active content
// and outside references refused, ids prefixed.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "benchlog/html.h"

namespace benchlog {

std::string inline_svg(const std::string& svg_text, const std::string& id_prefix) {
  size_t start = svg_text.find("<svg");
  size_t end = svg_text.rfind("</svg>");
  if (start == std::string::npos || end == std::string::npos || end < start) return "";
  std::string body = svg_text.substr(start, end + 6 - start);
  std::string lower = body;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const char* bad : {"<script", "<foreignobject", "javascript:", "<iframe", "<image"})
    if (lower.find(bad) != std::string::npos) return "";
  // References outside the document (http:, file:, data:) are refused too:
  // the page loads nothing.
  for (const char* attr : {"href='", "href=\""}) {
    for (size_t p = lower.find(attr); p != std::string::npos; p = lower.find(attr, p + 1))
      if (lower[p + std::strlen(attr)] != '#') return "";
  }
  if (lower.find("url(") != std::string::npos) {
    for (size_t p = lower.find("url("); p != std::string::npos; p = lower.find("url(", p + 1))
      if (lower[p + 4] != '#') return "";
  }
  std::string out;
  out.reserve(body.size() + 2048);
  // An id or reference starts after a blank (or xlink:); url(#...) anywhere.
  static const char* const kRefs[] = {"id='", "id=\"", "href='#", "href=\"#", "url(#"};
  for (size_t i = 0; i < body.size();) {
    bool hit = false;
    for (const char* ref : kRefs) {
      size_t len = std::strlen(ref);
      char before = i == 0 ? ' ' : body[i - 1];
      if (body.compare(i, len, ref) == 0 && (ref[0] == 'u' || std::strchr(" \t\n:", before) != nullptr)) {
        out.append(ref, len);
        out += id_prefix;
        out += '-';
        i += len;
        hit = true;
        break;
      }
    }
    if (!hit) out += body[i++];
  }
  return out;
}

}  // namespace benchlog
