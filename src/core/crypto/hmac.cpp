/*
 * Computes HMAC-SHA-256 over data given in pieces, and compares two strings without revealing
 * where they differ. The constructor keys the context, update() feeds it and finish() takes the
 * tag; compute() runs all three for data held in one buffer.
 */
#include "crypto/hmac.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "errors.h"
#include "utils/unique_handle.h"

namespace zelk {

struct HmacSha256::Impl {
  // The context holds the keyed state; EVP_MAC_CTX_free cleanses it.
  std::unique_ptr<EVP_MAC, FreeWith<&EVP_MAC_free>> mac;
  std::unique_ptr<EVP_MAC_CTX, FreeWith<&EVP_MAC_CTX_free>> ctx;
};

HmacSha256::HmacSha256(ByteView key) : _impl(std::make_unique<Impl>()) {
  _impl->mac.reset(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!_impl->mac) throw CryptoError("HMAC is not available");
  _impl->ctx.reset(EVP_MAC_CTX_new(_impl->mac.get()));
  if (!_impl->ctx) throw CryptoError("HMAC context allocation failed");
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  // EVP_MAC_init reads a null key as no key given, so an empty key needs a real address with
  // length 0.
  static const unsigned char kEmpty = 0;
  if (EVP_MAC_init(_impl->ctx.get(), key.empty() ? &kEmpty : key.data(), key.size(), params) != 1) {
    throw CryptoError("HMAC initialisation failed");
  }
}

// Defined here because Impl is incomplete in the header, where unique_ptr could not delete it.
HmacSha256::~HmacSha256() = default;

void HmacSha256::update(const std::uint8_t* data, std::size_t length) {
  // An empty view may carry a null pointer, which thus never reaches OpenSSL.
  if (length == 0) return;
  if (EVP_MAC_update(_impl->ctx.get(), data, length) != 1) throw CryptoError("HMAC update failed");
}

// Ends the computation; the class has no reset, so another message needs a new object.
Bytes HmacSha256::finish() {
  Bytes tag(kHmacSha256Length);
  size_t length = 0;
  if (EVP_MAC_final(_impl->ctx.get(), tag.data(), &length, tag.size()) != 1 ||
      length != kHmacSha256Length) {
    throw CryptoError("HMAC finalisation failed");
  }
  return tag;
}

Bytes HmacSha256::compute(ByteView key, ByteView data) {
  HmacSha256 mac(key);
  mac.update(data.data(), data.size());
  return mac.finish();
}

bool constantTimeEquals(const std::string& a, const std::string& b) {
  // A difference in length returns at once; only the contents are compared in constant time.
  if (a.size() != b.size()) return false;
  // CRYPTO_memcmp ORs the XOR of every byte pair, so its time does not reveal where they differ.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace zelk
