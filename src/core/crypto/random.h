#pragma once
// The cryptographically secure random source: the operating system's own generator (getrandom),
// read directly. OpenSSL's generator would be seeded from it too, and setting that generator up
// costs a few milliseconds before the first byte, most of a small file's run apart from the key.
#include <cstddef>
#include <cstdint>
#include <functional>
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

// A uniform integer in 0 .. bound-1 (bound 1 to 256) from the bytes `nextByte` gives: a byte below
// the largest multiple of `bound` not above 256 gives itself mod `bound`, any other is discarded
// and the next one drawn, so that no value is favoured. The rule of uniformBelow and of the
// password generator, which draw from different sources.
std::uint8_t uniformBelowFrom(unsigned bound, const std::function<std::uint8_t()>& nextByte);

inline constexpr const char* kRandomNameAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace zelk
