#pragma once
// One range query of the Pwned Passwords service for a password, answered locally: for the
// breach checker screen and `zelk pwned`.
#include <QString>
#include <cstdint>
#include <functional>
#include <string_view>

#include "crypto/secure_memory.h"
#include "https_client.h"

namespace zelk {

inline constexpr char kPasswordCheckerUserAgent[] = "ZELKSuite/1.0 (Password Checker)";
inline constexpr char kPwnedPasswordsDefaultBase[] = "https://api.pwnedpasswords.com";

// The service's base address: ZELK_PWNED_PASSWORDS_URL when set, the public service otherwise.
QString pwnedPasswordsBase();

struct BreachAnswer {
  enum class Kind { counted, refused, failed };
  Kind kind = Kind::failed;
  std::uint64_t count = 0;  // counted: how often the password occurs (0: not found)
  int status = 0;           // refused: the HTTP status
  QString failure;          // failed: the description
};

// The password that is asked about: `utf8` without the white space around it, white space being
// what QString::trimmed() removes (as the window does). Only the ends are decoded; the bytes
// between are kept as they are, never normalised, and go nowhere but into the result.
Secret trimmedPassword(std::string_view utf8);

// Asks for the range of `password` (UTF-8, its surrounding white space already removed; not
// empty) and reports once through `done`, unless `client` is destroyed first. Only the first five
// digits of the password's SHA-1 are sent; the password itself is read in place and not copied.
void checkPassword(HttpsClient& client, const Secret& password,
                   std::function<void(const BreachAnswer&)> done);

}  // namespace zelk
