// SHA-256 through libcrypto's EVP interface.
#include "benchlog/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace benchlog {

namespace {

// Hashes the whole input in one call to raw digest bytes, which the two public functions then
// spell as hexadecimal or base64. A libcrypto failure leaves either of them as std::runtime_error.
std::string digest(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return std::string(reinterpret_cast<const char*>(md), n);
}

}  // namespace

std::string sha256_hex(std::string_view data) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : digest(data)) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::string sha256_base64(std::string_view data) {
  std::string md = digest(data);
  // Base64 takes 4 characters per started group of 3 bytes, so 32 bytes need 4 * 11 = 44.
  // EVP_EncodeBlock also writes a NUL, which lands on the string's own terminator.
  std::string out(4 * ((md.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(md.data()), static_cast<int>(md.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace benchlog
