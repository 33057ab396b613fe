#pragma once
// The one entry of the module that holds `zelk pwned`'s network part. It lives apart from zelk
// because the network client needs Qt, and loading Qt costs every other command about 20 ms; zelk
// loads the module only for `pwned`. A C interface: nothing but plain bytes crosses it.
#include <cstddef>

// Asks the range service about the password (`length` bytes of UTF-8) and prints the answer on
// standard output. The bytes are read where they are (the caller's wiped memory); the module
// copies them only into memory that it wipes, and keeps no pointer to them. `authorities`: a PEM
// file whose certificates alone are trusted, or null for the system's trust store. Returns 0 when
// it printed the answer; otherwise 1 with the description of the failure in `failure` (at most
// `capacity` bytes with the final zero).
extern "C" int zelk_pwned_print_breach_count(const char* password, std::size_t length,
                                             const char* authorities, char* failure,
                                             std::size_t capacity);

using ZelkPwnedPrintBreachCount = decltype(&zelk_pwned_print_breach_count);
inline constexpr const char* kZelkPwnedEntry = "zelk_pwned_print_breach_count";
