#pragma once
// Incremental HMAC-SHA-256 (RFC 2104) over OpenSSL's EVP_MAC.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "crypto/bytes.h"
#include "crypto/secure_memory.h"

namespace zelk {

inline constexpr std::size_t kHmacSha256Length = 32;

class HmacSha256 {
 public:
  explicit HmacSha256(ByteView key);
  ~HmacSha256();
  HmacSha256(const HmacSha256&) = delete;
  HmacSha256& operator=(const HmacSha256&) = delete;

  void update(const std::uint8_t* data, std::size_t length);
  [[nodiscard]] Bytes finish();

  [[nodiscard]] static Bytes compute(ByteView key, ByteView data);

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

// Equal length and equal bytes, visiting every byte whatever the first difference.
[[nodiscard]] bool constantTimeEquals(const std::string& a, const std::string& b);

}  // namespace zelk
