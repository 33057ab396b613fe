/*
 * XORs an OpenSSL keystream over the caller's bytes. The constructor turns key, nonce and starting
 * block into the 16-byte IV that OpenSSL takes, and apply() then advances that single context, so
 * calls must follow the order of the payload. Impl also counts the keystream used, which lets
 * apply() refuse a ChaCha20 run that would outgrow its counter.
 */
#include "crypto/stream_cipher.h"

#include <openssl/evp.h>

#include <climits>

#include "errors.h"
#include "utils/unique_handle.h"

namespace zelk {

struct StreamCipher::Impl {
  // EVP_CIPHER_CTX_free also cleanses the key schedule.
  std::unique_ptr<EVP_CIPHER_CTX, FreeWith<&EVP_CIPHER_CTX_free>> ctx;
  PayloadCipher cipher;
  // Keystream bytes used so far. ChaCha20 also counts the blocks skipped through firstBlock;
  // AES-CTR does not, since only the ChaCha20 limit reads this.
  std::uint64_t processed = 0;
};

namespace {

constexpr const char* kChaCha20Limit = "ChaCha20 payloads are limited to 256 GiB";

}  // namespace

void requirePayloadFits(PayloadCipher cipher, std::uint64_t size) {
  if (cipher == PayloadCipher::chaCha20 && size > kChaCha20MaxPayload) {
    throw CryptoError(kChaCha20Limit);
  }
}

StreamCipher::StreamCipher(PayloadCipher cipher, ByteView key, ByteView nonce)
    : StreamCipher(cipher, key, nonce, 0) {}

StreamCipher::StreamCipher(PayloadCipher cipher, ByteView key, ByteView nonce,
                           std::uint64_t firstBlock)
    : _impl(std::make_unique<Impl>()) {
  _impl->cipher = cipher;
  if (key.size() != kCipherKeyLength) throw CryptoError("The payload key must be 32 bytes");
  unsigned char iv[16] = {0};
  const EVP_CIPHER* type = nullptr;
  if (cipher == PayloadCipher::chaCha20) {
    if (nonce.size() != kChaCha20NonceLength) {
      throw CryptoError("ChaCha20-7539 requires exactly 12 bytes of IV");
    }
    // Exactly 2^32 passes: its low 32 bits make the counter 0, but processed then equals the
    // maximum, so apply() refuses even one byte and block 0 is not reused.
    if (firstBlock > kChaCha20MaxBlocks) throw CryptoError(kChaCha20Limit);
    // OpenSSL's IV is the 32-bit little-endian block counter (starting at 0) and the nonce.
    for (int i = 0; i < 4; ++i) iv[i] = static_cast<unsigned char>(firstBlock >> (8 * i));
    std::copy(nonce.begin(), nonce.end(), iv + 4);
    _impl->processed = firstBlock * kChaCha20BlockLength;
    type = EVP_chacha20();
  } else {
    if (nonce.size() != kAesCtrNonceLength) {
      throw CryptoError("AES-CTR requires exactly 16 bytes of IV");
    }
    std::copy(nonce.begin(), nonce.end(), iv);
    // The counter block plus firstBlock, as one 128-bit big-endian number.
    std::uint64_t add = firstBlock;
    unsigned carry = 0;
    // With iv[15] = 0xff and firstBlock = 1 the sum is 0x100: iv[15] becomes 0 and iv[14] takes
    // the carry. A carry out of iv[0] is dropped, so the counter wraps at 2^128.
    for (int i = 15; i >= 0; --i) {
      const unsigned sum = iv[i] + static_cast<unsigned>(add & 0xff) + carry;
      iv[i] = static_cast<unsigned char>(sum);
      carry = sum >> 8;
      add >>= 8;
    }
    type = EVP_aes_256_ctr();
  }
  _impl->ctx.reset(EVP_CIPHER_CTX_new());
  if (!_impl->ctx || EVP_EncryptInit_ex(_impl->ctx.get(), type, nullptr, key.data(), iv) != 1) {
    throw CryptoError("Cipher initialisation failed");
  }
}

StreamCipher::~StreamCipher() = default;

void StreamCipher::apply(std::uint8_t* data, std::size_t length) {
  apply(data, data, length);
}

void StreamCipher::apply(const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
  // Subtracting cannot underflow, as processed stays within the maximum, whereas processed +
  // length could overflow. Checking ahead of the loop means a refused call writes nothing.
  if (_impl->cipher == PayloadCipher::chaCha20 && length > kChaCha20MaxPayload - _impl->processed) {
    // Past this point OpenSSL would carry the counter into the nonce, which is not RFC 7539.
    throw CryptoError(kChaCha20Limit);
  }
  while (length > 0) {
    // OpenSSL takes the length as an int. The context remembers its place inside a block, so a
    // piece need not end on a block boundary.
    const int piece =
        length > static_cast<std::size_t>(INT_MAX / 2) ? INT_MAX / 2 : static_cast<int>(length);
    int written = 0;
    if (EVP_EncryptUpdate(_impl->ctx.get(), out, &written, in, piece) != 1 || written != piece) {
      throw CryptoError("Cipher update failed");
    }
    in += piece;
    out += piece;
    length -= static_cast<std::size_t>(piece);
    _impl->processed += static_cast<std::uint64_t>(piece);
  }
}

}  // namespace zelk
