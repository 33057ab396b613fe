#pragma once
// `zelk pwned`: how often a password occurs in known leaks, by the same range query as the
// window's breach checker.
#include <optional>
#include <string>

#include "crypto/secure_memory.h"

namespace zelk::cli {

// Asks the range service about `password` (surrounding white space removed; not empty) and
// prints the answer. `authorities`: a PEM file whose certificates alone are trusted (a private
// mirror's, a test's); the system's trust store otherwise. Returns the exit status: 0 answered,
// 1 the query failed (the description on standard error).
int printBreachCount(const Secret& password, const std::optional<std::string>& authorities);

}  // namespace zelk::cli
