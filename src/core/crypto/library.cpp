#include "crypto/library.h"

#include <openssl/evp.h>

#include <initializer_list>

namespace zelk {

void prepareCryptoLibrary() {
  // Fetched and let go: OpenSSL keeps what it fetched in its store, where the real use finds it.
  for (const char* name : {"AES-256-CTR", "ChaCha20", "AES-256-CBC"}) {
    EVP_CIPHER_free(EVP_CIPHER_fetch(nullptr, name, nullptr));
  }
  EVP_MD_free(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  EVP_MAC_free(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
}

}  // namespace zelk
