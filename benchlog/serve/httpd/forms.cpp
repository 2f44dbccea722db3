// Multipart bodies, forms, the bearer token and cookies.
#include "benchlog/serve/httpd/forms.h"

#include "benchlog/serve/httpd/httpd.h"

namespace benchlog::serve {

namespace {

// Takes apart request bodies and header values by scanning strings, with no state kept between
// calls. Multipart parsing uses header_param twice over, for the boundary in the content type and
// for the names in each part's disposition line. The lookups for form fields, tokens and cookies
// answer an empty string when nothing fits, so callers cannot tell a missing value from an empty
// one.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The value of parameter key in a header value such as
// `form-data; name="file"; filename="Whets.txt"`.
std::string header_param(const std::string& value, const std::string& key) {
  // Starting at the first ';' skips the leading word, such as form-data.
  size_t at = 0;
  while ((at = value.find(';', at)) != std::string::npos) {
    ++at;
    size_t eq = value.find('=', at);
    if (eq == std::string::npos) return "";
    // Names are lowercased before the comparison, so key must be given in lower case.
    std::string k = lower(trim(value.substr(at, eq - at)));
    size_t v = eq + 1;
    while (v < value.size() && value[v] == ' ') ++v;
    std::string val;
    if (v < value.size() && value[v] == '"') {
      size_t end = value.find('"', v + 1);
      if (end == std::string::npos) return "";
      val = value.substr(v + 1, end - v - 1);
      // Going on after the closing quote keeps a ';' inside a quoted value from being read as a
      // separator.
      at = end + 1;
    } else {
      size_t end = value.find(';', v);
      val = trim(value.substr(v, end == std::string::npos ? std::string::npos : end - v));
      at = end == std::string::npos ? value.size() : end;
    }
    if (k == key) return val;
  }
  return "";
}

}  // namespace

// On false, files may already hold the parts read before the fault, so the caller should drop
// them.
bool parse_multipart(const std::string& content_type, const std::string& body, std::vector<FormFile>& files) {
  std::string boundary = header_param(content_type, "boundary");
  if (boundary.empty() || boundary.size() > 200) return false;
  const std::string delim = "--" + boundary;
  size_t at = body.find(delim);
  if (at == std::string::npos) return false;
  for (;;) {
    // At the top of each round, at stands on the first dash of a delimiter.
    at += delim.size();
    if (body.compare(at, 2, "--") == 0) return true;  // the closing delimiter
    if (body.compare(at, 2, "\r\n") != 0) return false;
    at += 2;
    size_t head_end = body.find("\r\n\r\n", at);
    if (head_end == std::string::npos) return false;
    std::string disposition;
    for (size_t l = at; l < head_end;) {
      size_t e = body.find("\r\n", l);
      // Keeps the last header line within the head.
      if (e == std::string::npos || e > head_end) e = head_end;
      std::string line = body.substr(l, e - l);
      size_t colon = line.find(':');
      if (colon != std::string::npos && lower(trim(line.substr(0, colon))) == "content-disposition")
        disposition = line.substr(colon + 1);
      l = e + 2;
    }
    size_t data = head_end + 4;
    // The line break before a delimiter belongs to the delimiter: data "a\r\n--B" with boundary B
    // gives the text "a".
    size_t next = body.find("\r\n" + delim, data);
    if (next == std::string::npos) return false;
    std::string name = header_param(disposition, "filename");
    if (name.empty()) name = header_param(disposition, "name");
    files.push_back({name, body.substr(data, next - data)});
    // Steps over that line break, back onto the dashes.
    at = next + 2;
  }
}

std::string form_field(const std::string& body, const std::string& field) {
  for (size_t at = 0; at < body.size();) {
    size_t amp = body.find('&', at);
    std::string pair = body.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    at = amp == std::string::npos ? body.size() : amp + 1;
    size_t eq = pair.find('=');
    std::string k, v;
    // The name is decoded before it is compared; pairs without '=' or with bad encoding are passed
    // over.
    if (eq == std::string::npos || !percent_decode(pair.substr(0, eq), true, k) || k != field) continue;
    // The first value that decodes wins: user=a&user=b gives "a".
    if (percent_decode(pair.substr(eq + 1), true, v)) return v;
  }
  return "";
}

std::string bearer_token(const std::string* authorization) {
  if (!authorization) return "";
  const std::string& h = *authorization;
  size_t sp = h.find(' ');
  if (sp == std::string::npos || lower(h.substr(0, sp)) != "bearer") return "";
  // Extra blanks around the token are dropped, so "bearer   abc " gives "abc".
  return trim(h.substr(sp + 1));
}

std::string cookie_value(const std::string* cookie_header, const std::string& name) {
  if (!cookie_header) return "";
  const std::string& h = *cookie_header;
  for (size_t at = 0; at < h.size();) {
    size_t semi = h.find(';', at);
    std::string pair = trim(h.substr(at, semi == std::string::npos ? std::string::npos : semi - at));
    at = semi == std::string::npos ? h.size() : semi + 1;
    size_t eq = pair.find('=');
    // Splits at the first '=', so sid=a=b gives "a=b". Names are compared with case.
    if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
  }
  return "";
}

std::string unix_lines(std::string text) {
  // Rewrites in place: w never passes r, so no unread character is overwritten. A CR without LF
  // stays: "a\r\nb\rc" becomes "a\nb\rc".
  size_t w = 0;
  for (size_t r = 0; r < text.size(); ++r) {
    if (text[r] == '\r' && r + 1 < text.size() && text[r + 1] == '\n') continue;
    text[w++] = text[r];
  }
  text.resize(w);
  return text;
}

}  // namespace benchlog::serve
