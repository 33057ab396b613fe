/*
 * Derives the 64 bytes of key material with either function and cuts them into two keys of 32
 * bytes. Both derivations fix the output length, so a caller chooses only the cost and the salt.
 */
#include "container/key_derivation.h"

#include "container/container_format.h"
#include "crypto/kdf.h"
#include "errors.h"
#include "utils/pure_native_functions.h"

namespace zelk {

SecureBytes deriveMainKeyPBKDF2(std::string_view password, ByteView salt, std::int64_t iterations,
                                const StopRequest* stop) {
  return pbkdf2HmacSha256(password, salt, iterations, kKeyMaterialLength, stop);
}

SecureBytes deriveMainKeyArgon2(std::string_view password, ByteView salt, std::int64_t iterations,
                                std::int64_t memory, std::int64_t parallelism) {
  return argon2id(password, salt, iterations, memory, parallelism, kKeyMaterialLength);
}

namespace {

ByteView checkedKeyMaterial(ByteView keyMaterial) {
  if (keyMaterial.size() != kKeyMaterialLength)
    throw CryptoError("The key material must be 64 bytes");
  return keyMaterial;
}

}  // namespace

// Members are initialised in the order they are declared, so the length check in cipherKey's
// initialiser runs before either half is copied. Declaring macKey first would slice unchecked
// input.
PayloadKeys::PayloadKeys(ByteView keyMaterial)
    : cipherKey(checkedKeyMaterial(keyMaterial).begin(), keyMaterial.begin() + 32),
      macKey(keyMaterial.begin() + 32, keyMaterial.end()) {}

void PayloadKeys::zeroize() {
  zeroizeBuffer(cipherKey);
  zeroizeBuffer(macKey);
}

}  // namespace zelk
