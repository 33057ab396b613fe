#include "crypto/random.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "errors.h"

namespace zelk {

Bytes SecureRandom::bytes(std::size_t count) {
  Bytes out(count);
  if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
    throw CryptoError("The secure random generator failed");
  }
  return out;
}

std::uint8_t SecureRandom::uniformBelow(unsigned bound) {
  return uniformBelowFrom(bound, [this] { return bytes(1)[0]; });
}

std::uint8_t uniformBelowFrom(unsigned bound, const std::function<std::uint8_t()>& nextByte) {
  if (bound == 0 || bound > 256) throw std::invalid_argument("uniformBelow: bound out of range");
  const unsigned limit = 256 - (256 % bound);  // largest multiple of bound not above 256
  for (;;) {
    const std::uint8_t b = nextByte();
    if (b < limit) return static_cast<std::uint8_t>(b % bound);
  }
}

std::string SecureRandom::name(std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) out.push_back(kRandomNameAlphabet[uniformBelow(36)]);
  return out;
}

}  // namespace zelk
