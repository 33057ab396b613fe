#pragma once
// AES-256-CBC with PKCS#7 padding: the cipher of the container header.
#include "crypto/bytes.h"

namespace zelk {

[[nodiscard]] Bytes aes256CbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plaintext);
// Throws CryptoError("Invalid or corrupted pad block") when the padding check fails, which is
// how a wrong password shows itself.
[[nodiscard]] Bytes aes256CbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& ciphertext);

}  // namespace zelk
