#pragma once
// The bytes of a .zelk container (documented in docs/format.md):
//
//   0   4  header length L (big-endian)
//   4  16  header IV
//  20  16  header salt
//  36   4  header iteration count N (big-endian, written as 10000)
//  40   L  the header object as compact JSON, AES-256-CBC/PKCS#7 under PBKDF2(password, salt, N)
//  40+L    payload: AES-256-CTR or ChaCha20 ciphertext, authenticated by HMAC-SHA-256 in the header
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "crypto/bytes.h"
#include "crypto/secure_memory.h"
#include "io/file.h"

namespace zelk {

using Header = nlohmann::ordered_json;

inline constexpr std::size_t kPrefixLength = 40;
inline constexpr std::size_t kHeaderIvLength = 16;
inline constexpr std::size_t kHeaderSaltLength = 16;
inline constexpr std::size_t kHeaderKeyLength = 32;
inline constexpr std::uint32_t kHeaderIterations = 10000;
// The prefix's count is read before any password is checked, so whoever hands over a container
// decides what the first guess costs; a hundred times what writers use is the bound.
inline constexpr std::int64_t kMaxHeaderIterations = 1'000'000;
inline constexpr std::size_t kKeyMaterialLength = 64;
inline constexpr std::size_t kKeyMaterialSaltLength = 16;
inline constexpr std::size_t kMacBase64Length = 44;
// No honest header comes near this (they are a few hundred bytes); it keeps a damaged prefix
// from making the reader allocate gigabytes.
inline constexpr std::uint32_t kMaxHeaderLength = 1 << 20;
inline constexpr const char* kAlgorithmAesCtr = "AES_CTR";
inline constexpr const char* kAlgorithmChaCha20 = "ChaCha20";

// Compact JSON, members in insertion order, UTF-8.
std::string serializeHeader(const Header& header);
// L for a JSON text of `jsonLength` bytes: PKCS#7 always adds 1 to 16 bytes.
constexpr std::size_t encryptedHeaderLength(std::size_t jsonLength) {
  return (jsonLength / 16 + 1) * 16;
}

// PBKDF2-HMAC-SHA-256 over the password, 32 bytes.
[[nodiscard]] SecureBytes deriveHeaderKey(std::string_view password, ByteView headerSalt,
                                          std::int64_t iterations);

// The plain prefix followed by the encrypted header. `header` must already hold every member,
// `headerSalt` and `headerIterations` included.
Bytes encodeEncryptedHeader(const Header& header, std::string_view password, ByteView headerSalt,
                            ByteView headerIv, std::uint32_t iterations = kHeaderIterations);
// The same with the header key already derived from the password and `headerSalt` over
// `iterations` (deriveHeaderKey).
Bytes encodeEncryptedHeader(const Header& header, const SecureBytes& headerKey, ByteView headerSalt,
                            ByteView headerIv, std::uint32_t iterations);

// Reads prefix and header from `file` positioned at offset 0 and leaves it at the first payload
// byte (40 + L). Fails with the "Ungültiger Header: ..." messages on a short file, with
// "Invalid or corrupted pad block" on a wrong password, and with a FormatError on JSON that is
// not an object.
Header readEncryptedHeader(File& file, std::string_view password);

// Whether a failure's text is what a wrong password gives (or a damaged header: the two cannot
// be told apart): the header's padding check fails, or, for about one wrong key in 256, the
// padding passes and the bytes it leaves are no JSON.
bool pointsToWrongPassword(std::string_view text);

// Typed access to header members: absent gives nullopt, another JSON type a FormatError.
std::optional<std::string> headerString(const Header& header, const char* key);
std::optional<std::int64_t> headerInteger(const Header& header, const char* key);
std::optional<bool> headerBool(const Header& header, const char* key);

}  // namespace zelk
