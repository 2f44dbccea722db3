// What a browser or curl sends besides a plain body, read by pure code:
// multipart/form-data files (curl -F), urlencoded forms (the login page),
// the Authorization header and cookies.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace benchlog::serve {

struct FormFile {
  std::string name, text;  // name: the part's filename, else its field name
};
// The parts of a multipart/form-data body with the content type's boundary;
// false when the body is not sound multipart.
bool parse_multipart(const std::string& content_type, const std::string& body, std::vector<FormFile>& files);
// The value of field in an application/x-www-form-urlencoded body, or "".
std::string form_field(const std::string& body, const std::string& field);
// The token of "Authorization: Bearer TOKEN" (the scheme in any case), or "".
std::string bearer_token(const std::string* authorization);
// The value of cookie name in a Cookie header, or "".
std::string cookie_value(const std::string* cookie_header, const std::string& name);
// Line ends made LF, so a copy saved with CRLF is the same upload.
std::string unix_lines(std::string text);

}  // namespace benchlog::serve
