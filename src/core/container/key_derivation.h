#pragma once
// The container's keys: 64 bytes of key material from the password (PBKDF2-HMAC-SHA-256 or
// Argon2id), split into the payload's cipher key and MAC key. Writer and reader both derive them
// here, so the two can never disagree on a default or on the split.
#include <cstdint>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/secure_memory.h"
#include "io/stop_request.h"

namespace zelk {

inline constexpr std::int64_t kDefaultPbkdf2Iterations = 100000;
// Written when the caller gives none, and assumed by the reader for a header without them.
inline constexpr std::int64_t kDefaultArgon2Iterations = 3;
inline constexpr std::int64_t kDefaultArgon2MemoryKiB = 4096;
inline constexpr std::int64_t kDefaultArgon2Parallelism = 1;

// 64 bytes of key material.
// `stop` is looked at between PBKDF2's blocks (crypto/kdf.h).
[[nodiscard]] SecureBytes deriveMainKeyPBKDF2(std::string_view password, ByteView salt,
                                              std::int64_t iterations,
                                              const StopRequest* stop = nullptr);
[[nodiscard]] SecureBytes deriveMainKeyArgon2(std::string_view password, ByteView salt,
                                              std::int64_t iterations, std::int64_t memory,
                                              std::int64_t parallelism);

// The payload's two keys, each a copy of its half of the 64-byte key material.
struct PayloadKeys {
  explicit PayloadKeys(ByteView keyMaterial);
  // The explicit wipe of `enableZeroize`; the buffers are wiped on release in any case.
  void zeroize();
  SecureBytes cipherKey;  // bytes 0 to 31
  SecureBytes macKey;     // bytes 32 to 63
};

}  // namespace zelk
