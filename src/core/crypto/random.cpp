#include "crypto/random.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "errors.h"

namespace zelk {

Bytes SecureRandom::bytes(std::size_t count) {
  Bytes out(count);
  // Blocks only until the system's generator is seeded after boot; a signal may cut a long
  // request short, and the rest is asked for again.
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = ::getrandom(out.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw CryptoError("The secure random generator failed");
    }
    filled += static_cast<std::size_t>(got);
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
