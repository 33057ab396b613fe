/*
 * Joins the chosen character sets into a pool and draws each password character from it through a
 * replaceable byte source.
 */
#include "tools/password_generator.h"

#include <stdexcept>

#include "crypto/random.h"

namespace zelk {

std::string passwordPool(const PasswordCategories& categories) {
  std::string pool;
  if (categories.lowerCase) pool += kLowerCaseSet;
  if (categories.upperCase) pool += kUpperCaseSet;
  if (categories.digits) pool += kDigitSet;
  if (categories.symbols) pool += kSymbolSet;
  return pool;
}

std::uint8_t secureRandomByte() {
  return SecureRandom().bytes(1)[0];
}

std::string generatePassword(std::size_t length, std::string_view pool,
                             const RandomByteSource& nextByte) {
  // Checked before any draw, so that a password of length 0 does not hide a wrong pool.
  if (pool.empty() || pool.size() > 256) {
    // One byte has 256 values, so it could not reach every character of a larger pool.
    throw std::invalid_argument("generatePassword: the pool must hold 1 to 256 characters");
  }
  const auto size = static_cast<unsigned>(pool.size());
  std::string password;
  password.reserve(length);
  // With all four sets the pool has 92 characters: byte 100 gives index 8, 'i', while 184 to 255
  // are drawn again.
  for (std::size_t i = 0; i < length; ++i)
    password.push_back(pool[uniformBelowFrom(size, nextByte)]);
  return password;
}

}  // namespace zelk
