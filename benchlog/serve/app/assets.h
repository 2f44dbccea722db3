// The pages' script as a file of its own: sent once and then kept by the
// browser (its address names its content; Cache-Control and an ETag), and
// gzip-compressed for clients that accept it, instead of 140 KB inlined
// into every page.
#pragma once
#include <string>

#include "benchlog/serve/httpd/httpd.h"

namespace benchlog::serve {

// "/assets/page-HASH.js": the address pages load the script from.
const std::string& script_address();
// Answers a GET of an asset's address (200, or 304 for a matching
// If-None-Match); false when req names none.
bool serve_asset(const HttpRequest& req, HttpResponse& res);

}  // namespace benchlog::serve
