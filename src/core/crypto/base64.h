#pragma once
// Base64 with the standard alphabet and "=" padding (RFC 4648, section 4).
#include <string>
#include <string_view>

#include "crypto/bytes.h"

namespace zelk {

std::string base64Encode(const Bytes& data);
// Strict: refuses characters outside the alphabet, bad padding and a length that is not a
// multiple of four (a FormatError naming what was wrong).
Bytes base64Decode(std::string_view text);

}  // namespace zelk
