#pragma once
// Password-based key derivation: PBKDF2-HMAC-SHA-256 (RFC 8018) and Argon2id (RFC 9106, v0x13).
// The parameters are checked before any work: a damaged or hostile container must not be able to
// make one derivation run for hours or take the machine's memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/secure_memory.h"
#include "io/stop_request.h"

namespace zelk {

// No container this program writes exceeds these, and at the upper corners one derivation takes
// at most about a minute and 4 GiB on a two-core machine (see bench/README.md).
inline constexpr std::int64_t kPbkdf2MinIterations = 1;
inline constexpr std::int64_t kPbkdf2MaxIterations = 10'000'000;
inline constexpr std::int64_t kArgon2MaxLanes = 64;
inline constexpr std::int64_t kArgon2MaxMemoryKiB = 4 * 1024 * 1024;  // 4 GiB
inline constexpr std::int64_t kArgon2MaxPasses = 1000;
// Passes times memory: the work of one derivation.
inline constexpr std::int64_t kArgon2MaxWorkKiB = 4 * kArgon2MaxMemoryKiB;

// Throws std::invalid_argument naming the parameter, its value and its bound.
void checkPbkdf2Iterations(std::int64_t iterations, const std::string& name = "iterations",
                           std::int64_t maximum = kPbkdf2MaxIterations);
void checkArgon2Parameters(std::int64_t iterations, std::int64_t memoryKiB,
                           std::int64_t parallelism);

// With `stop`, the blocks not begun are left once it is requested, and the derivation ends with
// Cancelled after the last running block (so after both of the key material's two blocks, which
// run side by side): a stop never waits for a whole derivation of many blocks.
[[nodiscard]] SecureBytes pbkdf2HmacSha256(std::string_view password, ByteView salt,
                                           std::int64_t iterations, std::size_t length,
                                           const StopRequest* stop = nullptr);

// Argon2id with secret K and associated data X (empty for the container's key material).
[[nodiscard]] SecureBytes argon2id(std::string_view password, ByteView salt,
                                   std::int64_t iterations, std::int64_t memoryKiB,
                                   std::int64_t parallelism, std::size_t length,
                                   ByteView secret = {}, ByteView associatedData = {});

}  // namespace zelk
