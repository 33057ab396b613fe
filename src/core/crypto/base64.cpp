/*
 * Converts between bytes and Base64 text, checking the text itself before OpenSSL decodes it.
 */
#include "crypto/base64.h"

#include <openssl/evp.h>

#include "errors.h"

namespace zelk {

std::string base64Encode(const Bytes& data) {
  // Five bytes give 4 * ((5 + 2) / 3) = 8 characters. EVP_EncodeBlock also writes a closing NUL,
  // which lands on the string's own terminator.
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

Bytes base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) throw FormatError("Invalid Base64: length is not a multiple of 4");
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=') {
      // "=" may stand only in the last two places; the branch below refuses a character that
      // follows one.
      if (i + 2 < text.size()) throw FormatError("Invalid Base64: misplaced padding");
      ++padding;
    } else if (!alphabet || padding > 0) {
      throw FormatError("Invalid Base64: unexpected character");
    }
  }
  Bytes out(text.size() / 4 * 3);
  if (text.empty()) return out;
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) throw FormatError("Invalid Base64");
  // EVP_DecodeBlock counts padding as zero bytes: "QQ==" yields 3, and taking off 2 leaves the one
  // real byte.
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

}  // namespace zelk
