#pragma once
// AES-256-CBC with PKCS#7 padding: the cipher of the container header.
#include "crypto/bytes.h"
#include "crypto/secure_memory.h"

namespace zelk {

// The text of a failed padding check.
inline constexpr const char* kPaddingErrorText = "Invalid or corrupted pad block";

[[nodiscard]] Bytes aes256CbcEncrypt(ByteView key, ByteView iv, ByteView plaintext);
// Throws CryptoError("Invalid or corrupted pad block") when the padding check fails, which is
// how a wrong password shows itself.
[[nodiscard]] Bytes aes256CbcDecrypt(ByteView key, ByteView iv, ByteView ciphertext);

}  // namespace zelk
