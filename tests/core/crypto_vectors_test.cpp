// The primitives against published test vectors, through the wrappers the engine uses.
#include <argon2.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/aes_cbc.h"
#include "crypto/base64.h"
#include "crypto/hmac.h"
#include "crypto/kdf.h"
#include "crypto/random.h"
#include "crypto/stream_cipher.h"
#include "errors.h"
#include "test_support.h"

namespace zelk::test {

// The keystream of a cipher that has already done `firstBlock` blocks; 256 GiB of ChaCha20
// cannot be run through in a test.
struct CipherAccess {
  static StreamCipher from(PayloadCipher cipher, ByteView key, ByteView nonce,
                           std::uint64_t firstBlock) {
    return StreamCipher(cipher, key, nonce, firstBlock);
  }
};

namespace {

// NIST SP 800-38A, F.5.5 CTR-AES256.Encrypt.
TEST(AesCtr, NistSp800_38aF55) {
  const Bytes key = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const Bytes counter = fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  Bytes data = fromHex(
      "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
  const Bytes expected = fromHex(
      "601ec313775789a5b7a7f504bbf3d228 f443e3ca4d62b59aca84e990cacaf5c5"
      "2b0930daa23de94ce87017ba2d84988d dfc9c58db67aada613c2dd08457941a6");
  // In uneven pieces: the keystream must run on across calls.
  StreamCipher cipher(PayloadCipher::aesCtr, key, counter);
  cipher.apply(data.data(), 5);
  cipher.apply(data.data() + 5, 27);
  cipher.apply(data.data() + 32, 32);
  EXPECT_EQ(toHex(data), toHex(expected));
}

// The counter block is one 128-bit big-endian number: the carry crosses the 64-bit halves, and
// all ones wraps to all zeros. The reference is AES-256-ECB of each counter value.
TEST(AesCtr, CounterCarriesAcrossAllSixteenBytes) {
  struct Case {
    const char* start;
    const char* next[2];
  };
  const Case cases[] = {
      {"0001020304050607ffffffffffffffff",
       {"00010203040506080000000000000000", "00010203040506080000000000000001"}},
      {"ffffffffffffffffffffffffffffffff",
       {"00000000000000000000000000000000", "00000000000000000000000000000001"}},
  };
  const Bytes key = patternBytes(32, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Bytes stream(48, 0);
    StreamCipher cipher(PayloadCipher::aesCtr, key, fromHex(c.start));
    cipher.apply(stream.data(), stream.size());

    const std::vector<Bytes> counters = {fromHex(c.start), fromHex(c.next[0]), fromHex(c.next[1])};
    EVP_CIPHER_CTX* ecb = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_EncryptInit_ex(ecb, EVP_aes_256_ecb(), nullptr, key.data(), nullptr), 1);
    EVP_CIPHER_CTX_set_padding(ecb, 0);
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(counters.size()); ++i) {
      Bytes block(16);
      int n = 0;
      ASSERT_EQ(EVP_EncryptUpdate(ecb, block.data(), &n,
                                  counters[static_cast<std::size_t>(i)].data(), 16),
                1);
      EXPECT_EQ(toHex(Bytes(stream.begin() + 16 * i, stream.begin() + 16 * (i + 1))), toHex(block))
          << "block " << i;
    }
    EVP_CIPHER_CTX_free(ecb);
  }
}

// RFC 7539, 2.4.2. The vector starts at block counter 1; the payload cipher starts at 0, so the
// first 64 bytes are spent on block 0.
TEST(ChaCha20, Rfc7539Section242) {
  Bytes key(32);
  for (std::size_t i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i);
  const Bytes nonce = fromHex("000000000000004a00000000");
  const std::string text =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  Bytes data(64, 0);
  data.insert(data.end(), text.begin(), text.end());
  const Bytes expected = fromHex(
      "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
      "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
      "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
      "5af90bbf74a35be6b40b8eedf2785e42874d");
  StreamCipher cipher(PayloadCipher::chaCha20, key, nonce);
  cipher.apply(data.data(), 64 + 7);
  cipher.apply(data.data() + 71, data.size() - 71);
  EXPECT_EQ(toHex(Bytes(data.begin() + 64, data.end())), toHex(expected));
}

TEST(ChaCha20, RefusesANonceThatIsNotTwelveBytes) {
  try {
    StreamCipher cipher(PayloadCipher::chaCha20, Bytes(32), Bytes(16));
    FAIL() << "accepted a 16-byte nonce";
  } catch (const CryptoError& e) {
    EXPECT_STREQ(e.what(), "ChaCha20-7539 requires exactly 12 bytes of IV");
  }
}

// `length` bytes of keystream from OpenSSL's own cipher, started with the IV as given.
Bytes rawKeystream(const EVP_CIPHER* type, ByteView key, const Bytes& iv, std::size_t length) {
  Bytes out(length, 0);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, type, nullptr, key.data(), iv.data()), 1);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n, out.data(), static_cast<int>(length)), 1);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// The last block of a ChaCha20 payload is RFC 7539's block 2^32-1: OpenSSL's raw ChaCha20 with
// that counter written out (little-endian, before the nonce, as its IV takes it). The keystream
// ends after it to the byte: not one byte more, whether asked for alone or as the end of a longer
// piece, and a refused piece is left as it was.
TEST(ChaCha20, TheKeystreamEndsAfterBlockCounterTwoToThe32Minus1) {
  const Bytes key = patternBytes(32, 5);
  const Bytes nonce = fromHex("000102030405060708090a0b");
  struct Case {
    std::uint64_t firstBlock;
    std::vector<std::size_t> accepted;  // pieces that fit, in order
    std::size_t refused;                // the piece after them, which must not
  };
  const std::uint64_t last = kChaCha20MaxBlocks - 1;
  const Case cases[] = {
      {last, {64}, 1},         {last, {63, 1}, 1},    {last, {1, 62}, 2},           {last, {}, 65},
      {last - 1, {64, 64}, 1}, {last - 1, {100}, 29}, {kChaCha20MaxBlocks, {0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from block " << c.firstBlock << ", refused " << c.refused);
    StreamCipher cipher = CipherAccess::from(PayloadCipher::chaCha20, key, nonce, c.firstBlock);
    Bytes stream;
    for (std::size_t piece : c.accepted) {
      Bytes part(piece, 0);
      EXPECT_NO_THROW(cipher.apply(part.data(), part.size()));
      stream.insert(stream.end(), part.begin(), part.end());
    }
    Bytes refused(c.refused, 0xA5);
    try {
      cipher.apply(refused.data(), refused.size());
      ADD_FAILURE() << "keystream given beyond block 2^32-1";
    } catch (const CryptoError& e) {
      EXPECT_STREQ(e.what(), "ChaCha20 payloads are limited to 256 GiB");
    }
    EXPECT_EQ(refused, Bytes(c.refused, 0xA5));
    // What was given is OpenSSL's keystream from that counter on, up to the end of block 2^32-1.
    if (c.firstBlock < kChaCha20MaxBlocks) {
      Bytes iv = nonce;
      for (int i = 3; i >= 0; --i) {
        iv.insert(iv.begin(), static_cast<std::uint8_t>(c.firstBlock >> (8 * i)));
      }
      const std::size_t left = (kChaCha20MaxBlocks - c.firstBlock) * kChaCha20BlockLength;
      const Bytes raw = rawKeystream(EVP_chacha20(), key, iv, left);
      EXPECT_EQ(toHex(stream), toHex(ByteView(raw).first(stream.size())));
    }
  }
  // From the first block on, a payload of exactly 256 GiB fits and one byte more does not; a
  // cipher cannot even be started past the end of its keystream.
  EXPECT_NO_THROW(requirePayloadFits(PayloadCipher::chaCha20, kChaCha20MaxPayload));
  EXPECT_THROW(requirePayloadFits(PayloadCipher::chaCha20, kChaCha20MaxPayload + 1), CryptoError);
  EXPECT_THROW(CipherAccess::from(PayloadCipher::chaCha20, key, nonce, kChaCha20MaxBlocks + 1),
               CryptoError);
  EXPECT_EQ(kChaCha20MaxPayload, std::uint64_t{256} << 30);
}

// AES-CTR counts through the whole 128-bit block: no such limit, and a keystream started later
// is the same counter blocks further on, the carry included.
TEST(AesCtr, HasNoPayloadLimitAndResumesAtAnyBlock) {
  const Bytes key = patternBytes(32, 6);
  const Bytes nonce = fromHex("00112233445566778899aabbffffffff");
  EXPECT_NO_THROW(requirePayloadFits(PayloadCipher::aesCtr, kChaCha20MaxPayload + 1));
  EXPECT_NO_THROW(requirePayloadFits(PayloadCipher::aesCtr, UINT64_MAX));
  StreamCipher cipher = CipherAccess::from(PayloadCipher::aesCtr, key, nonce, kChaCha20MaxBlocks);
  Bytes stream(64, 0);
  cipher.apply(stream.data(), stream.size());
  EXPECT_EQ(toHex(stream), toHex(rawKeystream(EVP_aes_256_ctr(), key,
                                              fromHex("00112233445566778899aabcffffffff"), 64)));
  StreamCipher wraps = CipherAccess::from(PayloadCipher::aesCtr, key,
                                          fromHex("ffffffffffffffffffffffffffffff00"), 0x1ff);
  Bytes wrapped(16, 0);
  wraps.apply(wrapped.data(), wrapped.size());
  EXPECT_EQ(toHex(wrapped), toHex(rawKeystream(EVP_aes_256_ctr(), key,
                                               fromHex("000000000000000000000000000000ff"), 16)));
}

// RFC 7914, section 11: PBKDF2-HMAC-SHA256 with a 64-byte output.
TEST(Pbkdf2, Rfc7914Section11) {
  struct Case {
    const char* password;
    const char* salt;
    std::int64_t iterations;
    const char* expected;
  };
  const Case cases[] = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toHex(pbkdf2HmacSha256(c.password, toBytes(c.salt), c.iterations, 64)), c.expected)
        << c.password;
  }
}

// The defaults' work (100 000 iterations, 64 bytes), as OpenSSL's command computes it:
//   openssl kdf -keylen 64 -kdfopt digest:SHA256 -kdfopt pass:x -kdfopt salt:y
//               -kdfopt iter:100000 PBKDF2
TEST(Pbkdf2, DefaultWorkAgreesWithOpenSslsCommand) {
  EXPECT_EQ(toHex(pbkdf2HmacSha256("x", toBytes("y"), 100000, 64)),
            "470e1e01528a62aebeadf9c633849b54d0dfd10157d92452939b5f547282b0c2"
            "774ab559e1e782cd0df9593fe591df59477cf736fcf18a5b02f261ce76be2bac");
}

// Every output length cuts the blocks differently, and keys longer than the hash's block are
// hashed first: OpenSSL's own PBKDF2 is the reference for the shapes the vectors do not cover.
TEST(Pbkdf2, AgreesWithOpenSslForEveryShape) {
  const std::string longPassword(200, 'p');
  const std::string block64(64, 'k');
  struct Case {
    std::string password;
    std::string salt;
    int iterations;
    std::size_t length;
  };
  const Case cases[] = {
      {"pw", "salt", 3, 1},
      {"pw", "salt", 3, 31},
      {"pw", "salt", 3, 32},
      {"pw", "salt", 3, 33},
      {"pw", "salt", 3, 64},
      {"pw", "salt", 3, 65},
      {"pw", "salt", 2, 161},
      {"", "salt", 5, 64},
      {"pw", "", 5, 64},
      {"", "", 1, 32},
      {longPassword, "s", 4, 64},
      {block64, "s", 4, 64},
      {std::string("a\0b", 3), std::string("s\0t", 3), 7, 48},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> expected(c.length);
    ASSERT_EQ(PKCS5_PBKDF2_HMAC(c.password.data(), static_cast<int>(c.password.size()),
                                reinterpret_cast<const unsigned char*>(c.salt.data()),
                                static_cast<int>(c.salt.size()), c.iterations, EVP_sha256(),
                                static_cast<int>(c.length), expected.data()),
              1);
    const SecureBytes got = pbkdf2HmacSha256(c.password, toBytes(c.salt), c.iterations, c.length);
    EXPECT_EQ(toHex(got), toHex(expected))
        << c.password.size() << "-byte password, " << c.salt.size() << "-byte salt, "
        << c.iterations << " iterations, " << c.length << " bytes";
  }
}

// RFC 9106, 5.3: Argon2id with secret and associated data.
TEST(Argon2id, Rfc9106Section53) {
  const SecureBytes tag = argon2id(std::string(32, '\x01'), Bytes(16, 0x02), 3, 32, 4, 32,
                                   Bytes(8, 0x03), Bytes(12, 0x04));
  EXPECT_EQ(toHex(tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// The reference implementation's vector for Argon2id v1.3: 64 MiB, held in huge pages where the
// kernel allows them.
TEST(Argon2id, ReferenceVectorWithLargeMemory) {
  const SecureBytes tag = argon2id("password", toBytes("somesalt"), 2, 65536, 1, 32);
  EXPECT_EQ(toHex(tag), "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7");
}

// Around the size from which the memory is mapped for huge pages (2 MiB), and at sizes that are
// not a whole number of them, the tag is the library's with its own allocation.
TEST(Argon2id, TagDoesNotDependOnHowTheMemoryIsMapped) {
  struct Case {
    std::uint32_t memoryKiB, lanes;
  };
  const Case cases[] = {{2044, 1}, {2048, 1}, {2052, 1}, {3000, 1}, {3000, 2}, {4096, 4}};
  for (const Case& c : cases) {
    std::uint8_t expected[64];
    ASSERT_EQ(argon2id_hash_raw(1, c.memoryKiB, c.lanes, "pw", 2, "0123456789abcdef", 16, expected,
                                sizeof expected),
              ARGON2_OK);
    EXPECT_EQ(toHex(argon2id("pw", toBytes("0123456789abcdef"), 1, c.memoryKiB, c.lanes, 64)),
              toHex(expected))
        << c.memoryKiB << " KiB, " << c.lanes << " lanes";
  }
}

TEST(Argon2id, RefusesParametersNamingTheOffendingOne) {
  struct Case {
    std::int64_t t, m, p;
    const char* named;
  };
  const Case cases[] = {
      {3, 4096, 0, "parallelism 0"},
      {3, 16, 4, "memory 16"},  // below 8 x 4
      {0, 4096, 1, "iterations 0"},
      {3, kArgon2MaxMemoryKiB + 1, 1, "memory 4194305"},
      {3, 4096, kArgon2MaxLanes + 1, "parallelism 65"},
      {kArgon2MaxPasses + 1, 8, 1, "iterations 1001"},
      {5, kArgon2MaxMemoryKiB, 1, "iterations x memory 5 x 4194304"},
  };
  for (const Case& c : cases) {
    try {
      (void)argon2id("pw", Bytes(16), c.t, c.m, c.p, 64);
      ADD_FAILURE() << "accepted " << c.named;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

TEST(Pbkdf2, RefusesIterationsOutsideTheBounds) {
  for (std::int64_t n : {std::int64_t{0}, std::int64_t{-5}, kPbkdf2MaxIterations + 1}) {
    EXPECT_THROW((void)pbkdf2HmacSha256("pw", Bytes(16), n, 64), std::invalid_argument) << n;
  }
}

// RFC 4231, test case 2.
TEST(HmacSha256, Rfc4231Case2) {
  HmacSha256 mac(toBytes("Jefe"));
  const std::string data = "what do ya want for nothing?";
  mac.update(reinterpret_cast<const std::uint8_t*>(data.data()), 10);
  mac.update(reinterpret_cast<const std::uint8_t*>(data.data()) + 10, data.size() - 10);
  EXPECT_EQ(toHex(mac.finish()),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(HmacSha256, ConstantTimeEqualsNeedsSameLengthAndBytes) {
  EXPECT_TRUE(constantTimeEquals("abc", "abc"));
  EXPECT_TRUE(constantTimeEquals("", ""));
  EXPECT_FALSE(constantTimeEquals("abc", "abd"));
  EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
}

// RFC 4648, section 10.
TEST(Base64, Rfc4648Section10) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64Encode(toBytes(plain)), encoded);
    EXPECT_EQ(toString(base64Decode(encoded)), plain);
  }
}

TEST(Base64, RefusesMalformedText) {
  for (const char* bad : {"Zg=", "Zg=a", "Z===", "Zm9v!A==", "Zm 9v"}) {
    EXPECT_THROW((void)base64Decode(bad), FormatError) << bad;
  }
}

TEST(AesCbc, WrongKeyFailsThePaddingCheck) {
  const Bytes iv(16, 9);
  const Bytes sealed = aes256CbcEncrypt(Bytes(32, 1), iv, toBytes("{\"magic\":\"ZELK\"}"));
  EXPECT_EQ(sealed.size(), 32u);  // 16 bytes of text gain a whole block of padding
  EXPECT_EQ(toString(aes256CbcDecrypt(Bytes(32, 1), iv, sealed)), "{\"magic\":\"ZELK\"}");
  int padFailures = 0;
  for (int k = 2; k < 50; ++k) {
    try {
      (void)aes256CbcDecrypt(Bytes(32, static_cast<std::uint8_t>(k)), iv, sealed);
    } catch (const CryptoError& e) {
      EXPECT_STREQ(e.what(), "Invalid or corrupted pad block");
      ++padFailures;
    }
  }
  EXPECT_GT(padFailures, 40);  // the rare wrong key whose padding passes is caught later
}

TEST(SecureRandom, NamesAreEightCharactersFromTheAlphabet) {
  SecureRandom random;
  std::set<char> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string name = random.name();
    ASSERT_EQ(name.size(), 8u);
    for (char c : name) {
      ASSERT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << name;
      seen.insert(c);
    }
  }
  EXPECT_EQ(seen.size(), 36u);  // 1600 draws reach every character
}

}  // namespace
}  // namespace zelk::test
