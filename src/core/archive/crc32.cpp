#include "archive/crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zelk {
namespace {

// The entries' CRC-32 (ZIP's, the reflected polynomial 0xEDB88320). zlib's runs at about 4.6 GB/s
// here, a tenth of the packing of random files; where the processor multiplies without carries
// (PCLMULQDQ), four 16-byte lanes are folded 64 bytes at a time at about 13 GB/s, and what is left
// of them, 16 bytes with the same CRC as all that was folded, is finished by zlib.
#if defined(__x86_64__)
__attribute__((target("pclmul,sse4.1"), always_inline)) inline __m128i foldLane(__m128i lane,
                                                                                __m128i constants,
                                                                                __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// `length` at least 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t foldedCrc(std::uint32_t crc,
                                                                 const std::uint8_t* data,
                                                                 std::size_t length) {
  // x^(512+32) and x^(512-32), then x^(128+32) and x^(128-32), modulo the polynomial, reflected.
  const __m128i by64 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i by16 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const auto load = [](const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  __m128i lane0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(~crc)));
  __m128i lane1 = load(data + 16);
  __m128i lane2 = load(data + 32);
  __m128i lane3 = load(data + 48);
  data += 64;
  length -= 64;
  for (; length >= 64; data += 64, length -= 64) {
    lane0 = foldLane(lane0, by64, load(data));
    lane1 = foldLane(lane1, by64, load(data + 16));
    lane2 = foldLane(lane2, by64, load(data + 32));
    lane3 = foldLane(lane3, by64, load(data + 48));
  }
  lane0 = foldLane(lane0, by16, lane1);
  lane0 = foldLane(lane0, by16, lane2);
  lane0 = foldLane(lane0, by16, lane3);
  for (; length >= 16; data += 16, length -= 16) lane0 = foldLane(lane0, by16, load(data));
  alignas(16) std::uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), lane0);
  return static_cast<std::uint32_t>(crc32_z(0xFFFFFFFFUL, rest, sizeof rest));
}
#endif

}  // namespace

std::uint32_t crcOf(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
#if defined(__x86_64__)
  static const bool folds = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  if (folds && length >= 64) {
    const std::size_t folded = length & ~std::size_t{15};
    crc = foldedCrc(crc, data, folded);
    data += folded;
    length -= folded;
  }
#endif
  return static_cast<std::uint32_t>(crc32_z(crc, data, length));
}

}  // namespace zelk
