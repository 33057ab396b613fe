#pragma once
// Random passwords drawn from the categories the user chose, without modulo bias.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zelk {

inline constexpr std::string_view kLowerCaseSet = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view kUpperCaseSet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view kDigitSet = "0123456789";
inline constexpr std::string_view kSymbolSet = "!@#$%^&*()-_=+[]{};:,.<>?/\\|`~";

inline constexpr int kMinPasswordLength = 8;
inline constexpr int kMaxPasswordLength = 32;
inline constexpr int kDefaultPasswordLength = 12;

struct PasswordCategories {
  bool lowerCase = true;
  bool upperCase = true;
  bool digits = true;
  bool symbols = true;
};

// The chosen sets joined in the order lower case, upper case, digits, symbols; empty when none is
// chosen.
std::string passwordPool(const PasswordCategories& categories);

// One random byte per call.
using RandomByteSource = std::function<std::uint8_t()>;
// A byte from the system's secure random source.
std::uint8_t secureRandomByte();

// `length` characters, each drawn independently from the whole `pool` (1 to 256 characters): a
// byte b below 256 - (256 mod n) gives index b mod n, a larger one is discarded and another drawn.
std::string generatePassword(std::size_t length, std::string_view pool,
                             const RandomByteSource& nextByte = secureRandomByte);

}  // namespace zelk
