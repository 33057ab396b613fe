#pragma once
// The few text operations the tools apply to digests and range answers. They look at ASCII only:
// hexadecimal digits and the lines of a range answer are ASCII, and a byte of any other character
// is left as it is.
#include <cstddef>
#include <string>
#include <string_view>

namespace zelk {

// `text` without the spaces, tabs, line feeds, carriage returns, vertical tabs and form feeds at
// either end.
std::string_view trimAsciiSpace(std::string_view text);

// Whether the texts are equal once ASCII letters are brought to one case.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// `text` with its ASCII letters in upper case.
std::string asciiUpperCase(std::string_view text);

// The bytes in hexadecimal, two lower-case digits each.
std::string lowerHex(const unsigned char* bytes, std::size_t size);

}  // namespace zelk
