/*
 * Encrypts or decrypts a whole buffer in one call through OpenSSL's EVP interface, with one
 * routine serving both directions.
 */
#include "crypto/aes_cbc.h"

#include <openssl/evp.h>

#include <memory>

#include "errors.h"
#include "utils/unique_handle.h"

namespace zelk {

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, FreeWith<&EVP_CIPHER_CTX_free>>;

Bytes run(bool encrypt, ByteView key, ByteView iv, ByteView input) {
  if (key.size() != 32 || iv.size() != 16)
    throw CryptoError("AES-256-CBC needs a 32-byte key and a 16-byte IV");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(),
                                encrypt ? 1 : 0) != 1) {
    throw CryptoError("Cipher initialisation failed");
  }
  // Padding adds at most one block: 32 bytes of plaintext become 48. The true length, n1 + n2, is
  // known only after the final call, hence the resize.
  Bytes out(input.size() + 16);
  int n1 = 0;
  int n2 = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, input.data(), static_cast<int>(input.size())) !=
      1) {
    throw CryptoError("Cipher update failed");
  }
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) {
    if (encrypt) throw CryptoError("Cipher finalisation failed");
    // An input that is empty or not a multiple of 16 bytes also ends here, with the same text as
    // bad padding.
    throw CryptoError(kPaddingErrorText);
  }
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

}  // namespace

Bytes aes256CbcEncrypt(ByteView key, ByteView iv, ByteView plaintext) {
  return run(true, key, iv, plaintext);
}

Bytes aes256CbcDecrypt(ByteView key, ByteView iv, ByteView ciphertext) {
  return run(false, key, iv, ciphertext);
}

}  // namespace zelk
