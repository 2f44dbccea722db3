// SHA-256 (OpenSSL's libcrypto): block hashes, machine keys, token hashes
// and the page's script hashes.
#pragma once
#include <string>
#include <string_view>

namespace benchlog {

// SHA-256 of data as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view data);
// SHA-256 of data in base64 (as a Content-Security-Policy names a script).
std::string sha256_base64(std::string_view data);

}  // namespace benchlog
