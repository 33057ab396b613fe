/*
 * Splits the SHA-1 of a password into a part to send and a part to keep, then scans the answer
 * line by line for the kept part, without copying the answer as a whole.
 */
#include "tools/breach_range.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "tools/ascii_text.h"
#include "tools/checksum.h"

namespace zelk {

namespace {

constexpr std::size_t kPrefixLength = 5;

// A whole decimal number of ASCII digits that fits; nothing for a sign, a blank, or any other
// character, which from_chars alone would stop at or accept.
std::optional<std::uint64_t> wholeNumber(std::string_view text) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports overflow through ec: 18446744073709551616 passes the digit check above but
  // still yields nothing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string sha1Hex(std::string_view bytes) {
  return checksumHex(ChecksumAlgorithm::sha1, bytes.data(), bytes.size());
}

RangeQuery rangeQueryFor(std::string_view password) {
  const std::string digest = asciiUpperCase(sha1Hex(password));
  return {digest.substr(0, kPrefixLength), digest.substr(kPrefixLength)};
}

std::uint64_t leakCountIn(std::string_view body, std::string_view suffix) {
  while (!body.empty()) {
    const std::size_t end = std::min(body.find('\n'), body.size());
    const std::string_view line = trimAsciiSpace(body.substr(0, end));
    // The last line may lack a line feed: for "A:1" end is 3, and the cap keeps remove_prefix from
    // going past the view.
    body.remove_prefix(std::min(end + 1, body.size()));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || line.find(':', colon + 1) != std::string_view::npos) {
      continue;
    }
    // Only the line's side is raised, so the caller must pass the suffix in upper case, as
    // rangeQueryFor returns it.
    if (asciiUpperCase(line.substr(0, colon)) != suffix) continue;
    return wholeNumber(line.substr(colon + 1)).value_or(0);
  }
  return 0;
}

}  // namespace zelk
