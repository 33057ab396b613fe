#include "crypto/hmac.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "errors.h"

namespace zelk {

struct HmacSha256::Impl {
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* ctx = nullptr;
  ~Impl() {
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
  }
};

HmacSha256::HmacSha256(const Bytes& key) : _impl(std::make_unique<Impl>()) {
  _impl->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (_impl->mac == nullptr) throw CryptoError("HMAC is not available");
  _impl->ctx = EVP_MAC_CTX_new(_impl->mac);
  if (_impl->ctx == nullptr) throw CryptoError("HMAC context allocation failed");
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  static const unsigned char kEmpty = 0;
  if (EVP_MAC_init(_impl->ctx, key.empty() ? &kEmpty : key.data(), key.size(), params) != 1) {
    throw CryptoError("HMAC initialisation failed");
  }
}

HmacSha256::~HmacSha256() = default;

void HmacSha256::update(const std::uint8_t* data, std::size_t length) {
  if (length == 0) return;
  if (EVP_MAC_update(_impl->ctx, data, length) != 1) throw CryptoError("HMAC update failed");
}

Bytes HmacSha256::finish() {
  Bytes tag(kHmacSha256Length);
  size_t length = 0;
  if (EVP_MAC_final(_impl->ctx, tag.data(), &length, tag.size()) != 1 ||
      length != kHmacSha256Length) {
    throw CryptoError("HMAC finalisation failed");
  }
  return tag;
}

Bytes HmacSha256::compute(const Bytes& key, const Bytes& data) {
  HmacSha256 mac(key);
  mac.update(data.data(), data.size());
  return mac.finish();
}

bool constantTimeEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // CRYPTO_memcmp ORs the XOR of every byte pair, so its time does not reveal where they differ.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace zelk
