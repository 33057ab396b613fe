#pragma once
// Reading and rewriting containers from the outside, for tests that check the bytes themselves.
#include <openssl/evp.h>

#include <functional>

#include "container/container_format.h"
#include "crypto/base64.h"
#include "crypto/hmac.h"
#include "crypto/kdf.h"
#include "io/file.h"
#include "services/file_encryption_service.h"
#include "test_support.h"

namespace zelk::test {

struct OpenedContainer {
  Header header;
  std::uint32_t headerLength = 0;
  Bytes prefix;
  Bytes payload;
};

inline std::uint32_t bigEndian32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

inline OpenedContainer openContainer(const fs::path& path, const std::string& password) {
  OpenedContainer c;
  const Bytes all = readFile(path);
  File file = File::openRead(path);
  c.header = readEncryptedHeader(file, password);
  c.headerLength = bigEndian32(all, 0);
  c.prefix.assign(all.begin(), all.begin() + 40);
  c.payload.assign(all.begin() + 40 + c.headerLength, all.end());
  return c;
}

// Replaces the header with `edit` applied to it, encrypted anew with iteration count `n`.
inline void rewriteHeader(const fs::path& path, const std::string& password,
                          const std::function<void(Header&)>& edit,
                          std::uint32_t n = kHeaderIterations) {
  OpenedContainer c = openContainer(path, password);
  edit(c.header);
  const Bytes salt = patternBytes(16, 11);
  const Bytes iv = patternBytes(16, 12);
  Bytes out = encodeEncryptedHeader(c.header, password, salt, iv, n);
  out.insert(out.end(), c.payload.begin(), c.payload.end());
  writeFile(path, out);
}

// Checks the payload without the engine's streaming code: derive the keys from the header, check
// the HMAC over the stored bytes, and decrypt them with one EVP call.
inline void expectPayloadDecryptsTo(const fs::path& path, const std::string& password,
                                    const Bytes& plaintext) {
  const OpenedContainer c = openContainer(path, password);
  const Header& h = c.header;
  const Bytes salt = base64Decode(h["salt"].get<std::string>());
  const SecureBytes key =
      h["keyMode"] == "Argon2"
          ? argon2id(password, salt, h["iterations"].get<std::int64_t>(),
                     h.value("argon2Memory", std::int64_t{4096}),
                     h.value("argon2Parallelism", std::int64_t{1}), 64)
          : pbkdf2HmacSha256(password, salt, h["iterations"].get<std::int64_t>(), 64);
  const ByteView cipherKey = ByteView(key).first(32);
  const ByteView macKey = ByteView(key).subspan(32);
  EXPECT_EQ(h["hmac"].get<std::string>(), base64Encode(HmacSha256::compute(macKey, c.payload)));
  ASSERT_EQ(c.payload.size(), plaintext.size());
  const Bytes nonce = base64Decode(h["iv"].get<std::string>());
  unsigned char iv[16] = {0};
  const bool chacha = h.value("algorithm", std::string("AES_CTR")) == "ChaCha20";
  std::copy(nonce.begin(), nonce.end(), iv + (chacha ? 4 : 0));
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ASSERT_EQ(EVP_DecryptInit_ex(ctx, chacha ? EVP_chacha20() : EVP_aes_256_ctr(), nullptr,
                               cipherKey.data(), iv),
            1);
  Bytes out(c.payload.size());
  int n = 0;
  if (!out.empty()) {
    ASSERT_EQ(EVP_DecryptUpdate(ctx, out.data(), &n, c.payload.data(),
                                static_cast<int>(c.payload.size())),
              1);
  }
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_TRUE(out == plaintext) << "payload does not decrypt to the plaintext";
}

inline EncryptFilesArgs argsFor(std::vector<std::string> paths, const std::string& password) {
  EncryptFilesArgs args;
  args.paths = std::move(paths);
  args.password = password;
  args.customIterations = 1000;  // fast; the default count has its own test
  // These tests encrypt the same file again and again; what becomes of a taken name has tests
  // of its own.
  args.whenTaken = always(TakenChoice::replace);
  return args;
}

}  // namespace zelk::test
