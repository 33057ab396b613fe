#pragma once
// The payload ciphers: AES-256 in counter mode (the whole 16-byte block is the big-endian
// counter) and ChaCha20 of RFC 7539 (32-bit block counter from 0, 12-byte nonce). Both are
// stream ciphers: one keystream runs across every call to apply().
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "crypto/bytes.h"
#include "crypto/secure_memory.h"

namespace zelk {

namespace test {
struct CipherAccess;  // the engine's tests start a keystream near its end through it
}

enum class PayloadCipher { aesCtr, chaCha20 };

inline constexpr std::size_t kCipherKeyLength = 32;
inline constexpr std::size_t kAesCtrNonceLength = 16;
inline constexpr std::size_t kChaCha20NonceLength = 12;
inline constexpr std::size_t kChaCha20BlockLength = 64;
// RFC 7539's block counter has 32 bits: 2^32 blocks of 64 bytes.
inline constexpr std::uint64_t kChaCha20MaxBlocks = std::uint64_t{1} << 32;
inline constexpr std::uint64_t kChaCha20MaxPayload = kChaCha20MaxBlocks * kChaCha20BlockLength;

// Throws the cipher's CryptoError when `cipher` cannot encrypt a payload of `size` bytes with
// one keystream (ChaCha20 beyond 256 GiB); callers check a size they know before any work.
void requirePayloadFits(PayloadCipher cipher, std::uint64_t size);

class StreamCipher {
 public:
  StreamCipher(PayloadCipher cipher, ByteView key, ByteView nonce);
  ~StreamCipher();
  StreamCipher(const StreamCipher&) = delete;
  StreamCipher& operator=(const StreamCipher&) = delete;

  // XORs the next `length` keystream bytes into `data`, in place.
  void apply(std::uint8_t* data, std::size_t length);
  // The same into `out`, leaving `in` as it was; the two are the same or do not overlap.
  void apply(const std::uint8_t* in, std::uint8_t* out, std::size_t length);

 private:
  friend struct test::CipherAccess;
  // The keystream from block `firstBlock` on (of 16 bytes for AES, of 64 for ChaCha20), as if
  // that many blocks had been applied already.
  StreamCipher(PayloadCipher cipher, ByteView key, ByteView nonce, std::uint64_t firstBlock);

  struct Impl;
  std::unique_ptr<Impl> _impl;
};

}  // namespace zelk
