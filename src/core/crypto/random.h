#pragma once
// The cryptographically secure random source (OpenSSL's DRBG, seeded by the operating system).
#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto/bytes.h"

namespace zelk {

class SecureRandom {
 public:
  // `count` uniform bytes.
  Bytes bytes(std::size_t count);
  // A uniform integer in 0 .. bound-1 (bound at most 256), by rejection sampling.
  std::uint8_t uniformBelow(unsigned bound);
  // `length` characters, each a uniform draw from "abcdefghijklmnopqrstuvwxyz0123456789".
  std::string name(std::size_t length = 8);
};

inline constexpr const char* kRandomNameAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace zelk
