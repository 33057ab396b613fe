#pragma once
// The local half of a Pwned Passwords range query (k-anonymity): only the first five digits of
// the password's SHA-1 leave the machine; the answer's lines are matched here.
#include <cstdint>
#include <string>
#include <string_view>

namespace zelk {

// SHA-1 of the bytes, 40 lower-case hexadecimal digits.
std::string sha1Hex(std::string_view bytes);

struct RangeQuery {
  std::string prefix;  // the first 5 digits of the SHA-1, upper case: what is sent
  std::string suffix;  // the other 35, upper case: what is looked for in the answer
};
// The query for a password given as UTF-8 with its surrounding white space already removed.
RangeQuery rangeQueryFor(std::string_view password);

// The count of `suffix` in a range answer (lines "SUFFIX:COUNT", separated by line feeds, each
// possibly ending in a carriage return): the first line whose part before the colon, in upper
// case, equals the suffix decides; a count that is not a whole decimal number, or no matching
// line, gives 0. Each line is taken without the ASCII white space around it; a line with no colon
// or more than one is passed over. A whole decimal number: ASCII digits only, at least one, and
// no larger than 2^64 - 1.
std::uint64_t leakCountIn(std::string_view body, std::string_view suffix);

}  // namespace zelk
