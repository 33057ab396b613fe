#pragma once
// The digest of a file, for the checksum tool and `zelk checksum`: read in pieces, so a file of
// any size is hashed in constant memory.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "io/progress.h"

namespace zelk {

enum class ChecksumAlgorithm { md5, sha1, sha256 };

// "MD5", "SHA-1", "SHA-256" (the names the tool lists); nothing for any other text.
std::optional<ChecksumAlgorithm> checksumAlgorithmNamed(std::string_view name);

// The digest of `size` bytes in lower-case hexadecimal (32, 40 or 64 digits).
std::string checksumHex(ChecksumAlgorithm algorithm, const void* data, std::size_t size);

// The digest of the file's bytes in lower-case hexadecimal, read in pieces of 1 MiB (a file of more
// than one piece up to three pieces ahead of the digest, on a thread of its own). Told how far
// it is through `progress` (the file's size in all, done == total once at the end); `cancelled`,
// asked between pieces, stops it early (it then returns nothing). Only a regular file (or a link
// to one) is read: a folder, FIFO or device is refused at once, without waiting. A file that
// cannot be opened or read throws FileSystemError naming it.
std::optional<std::string> fileChecksum(const std::filesystem::path& path,
                                        ChecksumAlgorithm algorithm,
                                        const ProgressCallback& progress = {},
                                        const std::function<bool()>& cancelled = {});

// The verdict of the tool: true when both texts, with surrounding white space removed (ASCII
// space, tab, line feed, carriage return, vertical tab, form feed) and ASCII letters in one case,
// are equal; white space inside either text is kept and so counts. `hasExpectedValue`: whether a
// verdict is shown at all (something is left of the expected text after that trim).
bool checksumMatches(std::string_view result, std::string_view expected);
bool hasExpectedValue(std::string_view expected);

}  // namespace zelk
