#pragma once
// The CRC-32 of ZIP entries (ISO-HDLC: the reflected polynomial 0xEDB88320), as zlib's crc32
// computes it, at the speed of the processor's carry-less multiplication where it has one.
#include <cstddef>
#include <cstdint>

namespace zelk {

// The CRC of `length` bytes at `data` continued from `crc` (0 to begin).
std::uint32_t crcOf(std::uint32_t crc, const std::uint8_t* data, std::size_t length);

}  // namespace zelk
