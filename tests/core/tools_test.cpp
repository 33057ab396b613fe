// The checksum tool, the password generator and the local half of the breach range query: digests
// against published vectors and the system's coreutils, real files on disk, the secure random
// source, and scripted bytes where the exact rule has to show.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include <openssl/evp.h>

#include <fstream>
#include <span>

#include <gtest/gtest.h>

#include "errors.h"
#include "test_support.h"
#include "tools/breach_range.h"
#include "tools/checksum.h"
#include "tools/password_generator.h"

namespace zelk::test {
namespace {

constexpr std::size_t kMiB = 1 << 20;

const std::string kMillionA(1000000, 'a');
const std::string k448Bits = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

const char* nameOf(ChecksumAlgorithm algorithm) {
  switch (algorithm) {
    case ChecksumAlgorithm::md5:
      return "MD5";
    case ChecksumAlgorithm::sha1:
      return "SHA-1";
    case ChecksumAlgorithm::sha256:
      return "SHA-256";
  }
  return "?";
}

// The coreutils program that computes the same digest.
const char* coreutilsFor(ChecksumAlgorithm algorithm) {
  switch (algorithm) {
    case ChecksumAlgorithm::md5:
      return "/usr/bin/md5sum";
    case ChecksumAlgorithm::sha1:
      return "/usr/bin/sha1sum";
    case ChecksumAlgorithm::sha256:
      return "/usr/bin/sha256sum";
  }
  return "";
}

constexpr ChecksumAlgorithm kAlgorithms[] = {ChecksumAlgorithm::md5, ChecksumAlgorithm::sha1,
                                             ChecksumAlgorithm::sha256};

// The digest `program` prints for `file`: its line is "<hex>  <file>".
std::string coreutilsDigest(const char* program, const fs::path& file) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(program, program, file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program << " " << file;
  return text.substr(0, text.find(' '));
}

// --- Digests -------------------------------------------------------------------------------

struct DigestVector {
  ChecksumAlgorithm algorithm;
  const std::string* message;
  const char* digest;
};

const std::string kEmpty;
const std::string kA = "a";
const std::string kAbc = "abc";
const std::string kMessageDigest = "message digest";
const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string k80Digits =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

// MD5: RFC 1321, appendix A.5. SHA-1 and SHA-256: the examples of FIPS 180 (NIST's "abc", the
// 448-bit message and one million 'a'), and the empty message of NIST's byte-oriented test
// vectors (Len = 0).
const DigestVector kDigestVectors[] = {
    {ChecksumAlgorithm::md5, &kEmpty, "d41d8cd98f00b204e9800998ecf8427e"},
    {ChecksumAlgorithm::md5, &kA, "0cc175b9c0f1b6a831c399e269772661"},
    {ChecksumAlgorithm::md5, &kAbc, "900150983cd24fb0d6963f7d28e17f72"},
    {ChecksumAlgorithm::md5, &kMessageDigest, "f96b697d7cb7938d525a2f31aaf161d0"},
    {ChecksumAlgorithm::md5, &kAlphabet, "c3fcd3d76192e4007dfb496cca67e13b"},
    {ChecksumAlgorithm::md5, &kAlnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
    {ChecksumAlgorithm::md5, &k80Digits, "57edf4a22be3c955ac49da2e2107b67a"},
    {ChecksumAlgorithm::sha1, &kEmpty, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {ChecksumAlgorithm::sha1, &kAbc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {ChecksumAlgorithm::sha1, &k448Bits, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {ChecksumAlgorithm::sha1, &kMillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {ChecksumAlgorithm::sha256, &kEmpty,
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {ChecksumAlgorithm::sha256, &kAbc,
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {ChecksumAlgorithm::sha256, &k448Bits,
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {ChecksumAlgorithm::sha256, &kMillionA,
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Checksum, AlgorithmsAreNamedExactlyAsTheToolListsThem) {
  const std::pair<const char*, std::optional<ChecksumAlgorithm>> cases[] = {
      {"MD5", ChecksumAlgorithm::md5},
      {"SHA-1", ChecksumAlgorithm::sha1},
      {"SHA-256", ChecksumAlgorithm::sha256},
      {"md5", std::nullopt},
      {"SHA1", std::nullopt},
      {"SHA256", std::nullopt},
      {"sha-256", std::nullopt},
      {" SHA-256", std::nullopt},
      {"SHA-512", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, algorithm] : cases) {
    EXPECT_EQ(checksumAlgorithmNamed(name), algorithm) << name;
  }
}

TEST(Checksum, PublishedVectorsInMemory) {
  for (const auto& v : kDigestVectors) {
    SCOPED_TRACE(std::string(nameOf(v.algorithm)) + " of " + std::to_string(v.message->size()) +
                 " bytes");
    EXPECT_EQ(checksumHex(v.algorithm, v.message->data(), v.message->size()), v.digest);
  }
}

class ChecksumFile : public ScratchTest {};

TEST_F(ChecksumFile, PublishedVectorsFromFiles) {
  for (const auto& v : kDigestVectors) {
    SCOPED_TRACE(std::string(nameOf(v.algorithm)) + " of " + std::to_string(v.message->size()) +
                 " bytes");
    const fs::path path = dir / "vector.txt";
    writeText(path, *v.message);
    EXPECT_EQ(fileChecksum(path, v.algorithm), std::optional<std::string>(v.digest));
  }
}

// OpenSSL's one-shot digest of bytes in memory, apart from the tool's own streaming code.
std::string oneShotDigest(ChecksumAlgorithm algorithm, const Bytes& content) {
  const EVP_MD* md = algorithm == ChecksumAlgorithm::md5    ? EVP_md5()
                     : algorithm == ChecksumAlgorithm::sha1 ? EVP_sha1()
                                                            : EVP_sha256();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(content.data(), content.size(), digest, &length, md, nullptr), 1);
  return toHex(std::span<const std::uint8_t>(digest, length));
}

// Sizes around the 1 MiB piece and the two pieces read ahead: a fault at a piece's edge (a lost
// or repeated tail, a last short read taken as the end, a buffer handed out again before it was
// hashed) shows in one of them. A file of one piece or less is read into memory of its own size
// in whole pages, and from half a piece on into memory mapped apart: sizes around a page and
// around half a piece catch a buffer cut one page short or a read past its end.
TEST_F(ChecksumFile, AgreesWithCoreutilsAcrossPieceBoundaries) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t sizes[] = {
      0,        1,    page - 1, page,         page + 1, kMiB / 2 - 1, kMiB / 2,      kMiB / 2 + 1,
      kMiB - 1, kMiB, kMiB + 1, 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1, 3 * kMiB + 17, 9 * kMiB + 5};
  for (const std::size_t size : sizes) {
    const fs::path path = dir / ("file-" + std::to_string(size) + ".bin");
    const Bytes content = patternBytes(size, static_cast<std::uint32_t>(size));
    writeFile(path, content);
    for (const ChecksumAlgorithm algorithm : kAlgorithms) {
      SCOPED_TRACE(std::string(nameOf(algorithm)) + " of " + std::to_string(size) + " bytes");
      const std::optional<std::string> digest = fileChecksum(path, algorithm);
      ASSERT_TRUE(digest.has_value());
      EXPECT_EQ(*digest, coreutilsDigest(coreutilsFor(algorithm), path));
      EXPECT_EQ(*digest, checksumHex(algorithm, content.data(), content.size()));
      EXPECT_EQ(*digest, oneShotDigest(algorithm, content));
    }
  }
}

// A file that grows or shrinks while it is hashed is hashed up to its end as it is then, not as
// it was when it was opened. It changes at an ask before a piece (the first: while its first
// pieces may already be read; the second: after the first was hashed), and not inside the
// pieces that may already have been read ahead by then (up to three after the one hashed), so
// the bytes hashed are those of the file as changed, whichever thread read them.
TEST_F(ChecksumFile, AFileThatGrowsOrShrinksWhileHashedIsHashedToItsNewEnd) {
  const struct {
    const char* name;
    std::size_t size;     // when it is opened
    int changedAt;        // the ask before which it changes
    std::size_t newSize;  // after the change: longer by new bytes, or cut short
  } cases[] = {
      {"grows by a piece and a few bytes", 3 * kMiB + 17, 1, 4 * kMiB + 22},
      {"grows from less than a piece", kMiB / 2 + 3, 1, 3 * kMiB + 9},
      {"shrinks to inside its sixth piece", 7 * kMiB + 17, 2, 5 * kMiB + 5},
      {"shrinks to a piece's edge", 7 * kMiB + 17, 2, 4 * kMiB},
  };
  for (const auto& c : cases) {
    const fs::path path = dir / "changing.bin";
    const Bytes start = patternBytes(c.size, 3);
    Bytes changed(start.begin(),
                  start.begin() + static_cast<std::ptrdiff_t>(std::min(c.size, c.newSize)));
    if (c.newSize > c.size) {
      const Bytes more = patternBytes(c.newSize - c.size, 4);
      changed.insert(changed.end(), more.begin(), more.end());
    }
    for (const ChecksumAlgorithm algorithm : kAlgorithms) {
      SCOPED_TRACE(std::string(c.name) + ", " + nameOf(algorithm));
      writeFile(path, start);
      int asks = 0;
      const auto digest = fileChecksum(path, algorithm, {}, [&] {
        if (++asks == c.changedAt) {
          if (c.newSize > c.size) {
            std::ofstream out(path, std::ios::binary | std::ios::app);
            out.write(reinterpret_cast<const char*>(changed.data() + c.size),
                      static_cast<std::streamsize>(c.newSize - c.size));
          } else {
            fs::resize_file(path, c.newSize);
          }
        }
        return false;
      });
      EXPECT_EQ(digest, std::optional<std::string>(oneShotDigest(algorithm, changed)));
    }
  }
}

TEST_F(ChecksumFile, AFileGoneAfterItWasChosenIsAnErrorNamingIt) {
  const fs::path path = dir / "chosen.txt";
  writeText(path, "chosen, then deleted");
  fs::remove(path);
  try {
    (void)fileChecksum(path, ChecksumAlgorithm::sha256);
    FAIL() << "no error";
  } catch (const FileSystemError& e) {
    EXPECT_EQ(e.path(), path);
    EXPECT_EQ(errorText(e), "Cannot open \"" + path.string() + "\": No such file or directory");
  }
}

// A folder, a FIFO without a writer and a device are refused at once. Opening the FIFO for
// reading would wait for a writer forever; should that happen, the test opens one itself to free
// the call and fails.
TEST_F(ChecksumFile, AFolderAFifoAndADeviceAreRefusedWithoutBlocking) {
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    fs::path path;
    std::string error;
  } cases[] = {
      {dir, "Cannot read \"" + dir.string() + "\": Is a directory"},
      {fifo, "Cannot read \"" + fifo.string() + "\": it is not a regular file"},
      {"/dev/zero", "Cannot read \"/dev/zero\": it is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto attempt = std::async(std::launch::async, [&]() -> std::string {
      try {
        (void)fileChecksum(c.path, ChecksumAlgorithm::sha256);
        return "no error";
      } catch (const FileSystemError& e) {
        return errorText(e) + (e.path() == c.path ? "" : " (another path)");
      }
    });
    if (attempt.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "blocked";
      const File writer = File::adopt(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK), fifo);
      attempt.wait();
    }
    EXPECT_EQ(attempt.get(), c.error);
  }
}

TEST_F(ChecksumFile, CancellingStopsBeforeTheNextPiece) {
  const fs::path path = dir / "large.bin";
  writeFile(path, patternBytes(3 * kMiB + 17));
  for (const int stopAt : {1, 2, 4}) {
    SCOPED_TRACE("cancelled at ask " + std::to_string(stopAt));
    int asks = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    const auto digest = fileChecksum(
        path, ChecksumAlgorithm::sha256,
        [&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); },
        [&] { return ++asks == stopAt; });
    EXPECT_FALSE(digest.has_value());
    EXPECT_EQ(asks, stopAt);  // not asked again once it said yes
    for (const auto& [done, total] : reports) EXPECT_LT(done, total);
  }
  // Never cancelled: asked before every piece, and the digest is the whole file's.
  int asks = 0;
  const auto digest =
      fileChecksum(path, ChecksumAlgorithm::sha256, {}, [&] { return ++asks, false; });
  EXPECT_EQ(digest, coreutilsDigest("/usr/bin/sha256sum", path));
  EXPECT_GE(asks, 4);
}

TEST_F(ChecksumFile, ProgressCountsTheFileSizeAndEndsDone) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, 3 * kMiB + 17}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    const fs::path path = dir / "watched.bin";
    writeFile(path, patternBytes(size));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    ASSERT_TRUE(
        fileChecksum(path, ChecksumAlgorithm::md5, [&](std::uint64_t done, std::uint64_t total) {
          reports.emplace_back(done, total);
        }).has_value());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(std::uint64_t{size}, std::uint64_t{size}));
    for (std::size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].second, size);
      EXPECT_LE(reports[i].first, size);
      if (i > 0) {
        EXPECT_GE(reports[i].first, reports[i - 1].first);
      }
    }
  }
}

TEST(Checksum, VerdictIgnoresSurroundingBlanksAndCase) {
  const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const struct {
    std::string result, expected;
    bool matches;
  } cases[] = {
      {digest, digest, true},
      {digest, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true},
      {digest, "  BA7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015AD\r\n", true},
      {digest, "\t\v\f" + digest + " \n", true},
      {" " + digest + "\n", digest, true},  // the result is trimmed too
      {digest, "ba7816bf 8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", false},
      {digest, digest.substr(0, 63), false},
      {digest, digest + "0", false},
      {digest, digest.substr(0, 63) + "e", false},
      {digest, digest + "\xc2\xa0", false},  // a no-break space is not ASCII white space
      {digest, "", false},
      {"abc", "ABC", true},
      {"\xc3\xa9", "\xc3\x89", false},  // only ASCII letters change case
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checksumMatches(c.result, c.expected), c.matches) << "'" << c.expected << "'";
  }
}

TEST(Checksum, AnExpectedValueIsAnythingButBlanks) {
  const std::pair<std::string, bool> cases[] = {
      {"", false},    {" ", false},       {" \t\n\r\v\f", false}, {"0", true},
      {" ab ", true}, {"\xc2\xa0", true}, {"a b", true},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(hasExpectedValue(text), expected) << text;
}

// --- Password generator -------------------------------------------------------------------

TEST(PasswordGenerator, TheSetsAreFixed) {
  EXPECT_EQ(kLowerCaseSet.size(), 26u);
  EXPECT_EQ(kUpperCaseSet.size(), 26u);
  EXPECT_EQ(kDigitSet.size(), 10u);
  EXPECT_EQ(kSymbolSet.size(), 30u);
  EXPECT_EQ(std::count(kSymbolSet.begin(), kSymbolSet.end(), '\\'), 1);
  const std::string all = passwordPool({});
  EXPECT_EQ(all.size(), 92u);
  EXPECT_EQ(std::set<char>(all.begin(), all.end()).size(), 92u);  // no character twice
}

TEST(PasswordGenerator, PoolJoinsTheChosenSetsInOrder) {
  for (int mask = 0; mask < 16; ++mask) {
    const PasswordCategories chosen{(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0,
                                    (mask & 8) != 0};
    std::string expected;
    if (chosen.lowerCase) expected += "abcdefghijklmnopqrstuvwxyz";
    if (chosen.upperCase) expected += "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (chosen.digits) expected += "0123456789";
    if (chosen.symbols) expected += "!@#$%^&*()-_=+[]{};:,.<>?/\\|`~";
    EXPECT_EQ(passwordPool(chosen), expected) << "mask " << mask;
  }
  EXPECT_EQ(passwordPool({false, false, false, false}), "");
}

TEST(PasswordGenerator, SecureDrawsHaveTheLengthAndComeFromThePool) {
  const PasswordCategories choices[] = {
      {}, {false, false, true, false}, {true, false, false, true}, {false, true, true, false}};
  for (const auto& chosen : choices) {
    const std::string pool = passwordPool(chosen);
    SCOPED_TRACE(pool);
    for (int length = kMinPasswordLength; length <= kMaxPasswordLength; ++length) {
      const std::string password = generatePassword(static_cast<std::size_t>(length), pool);
      ASSERT_EQ(password.size(), static_cast<std::size_t>(length));
      for (char c : password) ASSERT_NE(pool.find(c), std::string::npos) << password;
    }
  }
  // 6400 draws from 92 characters reach every one of them, the last of the pool included.
  const std::string pool = passwordPool({});
  std::set<char> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string password = generatePassword(32, pool);
    seen.insert(password.begin(), password.end());
  }
  EXPECT_EQ(seen.size(), pool.size());
  EXPECT_NE(generatePassword(32, pool), generatePassword(32, pool));
}

// The bytes of `bytes` in turn; running out is a failure of the rule, not of the source.
struct ScriptedBytes {
  std::vector<std::uint8_t> bytes;
  std::size_t used = 0;
  RandomByteSource source() {
    return [this]() -> std::uint8_t {
      if (used >= bytes.size()) throw std::out_of_range("more bytes drawn than scripted");
      return bytes[used++];
    };
  }
};

TEST(PasswordGenerator, BytesAboveTheLastWholeMultipleAreDiscarded) {
  std::string all256;
  for (int i = 0; i < 256; ++i) all256.push_back(static_cast<char>(i));
  const struct {
    std::string pool;
    std::vector<std::uint8_t> bytes;
    std::size_t length;
    std::string password;
  } cases[] = {
      // 92 characters: 256 - 256 % 92 = 184, so 184 .. 255 are discarded.
      {passwordPool({}), {0, 91, 92, 183, 184, 255, 200, 5}, 5, "a~a~f"},
      {passwordPool({}), {184, 185, 254, 255, 183}, 1, "~"},
      {passwordPool({}), {25, 26, 51, 52, 61, 62}, 6, "zAZ09!"},
      // 10 digits: the limit is 250.
      {"0123456789", {249, 250, 251, 255, 7, 0, 10, 129}, 5, "97009"},
      // 3 characters: only 255 is discarded.
      {"xyz", {255, 254, 0, 1, 2, 3}, 5, "zxyzx"},
      // A power of two below 256 and 256 itself divide it: nothing is discarded.
      {"ab", {255, 254, 1}, 3, "bab"},
      {all256, {255, 0, 128}, 3, std::string{'\xff', '\0', '\x80'}},
      {"q", {255, 0}, 2, "qq"},
      {"0123456789", {}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("pool of " + std::to_string(c.pool.size()));
    ScriptedBytes script{c.bytes};
    EXPECT_EQ(generatePassword(c.length, c.pool, script.source()), c.password);
    EXPECT_EQ(script.used, c.bytes.size());  // each byte used or discarded, none drawn in vain
  }
}

TEST(PasswordGenerator, APoolOfNoneOrMoreThan256CharactersIsRefused) {
  ScriptedBytes script{{1, 2, 3}};
  for (const std::size_t length : {std::size_t{0}, std::size_t{12}}) {
    EXPECT_THROW((void)generatePassword(length, "", script.source()), std::invalid_argument);
    EXPECT_THROW((void)generatePassword(length, std::string(257, 'x'), script.source()),
                 std::invalid_argument);
  }
  EXPECT_EQ(script.used, 0u);
}

// --- Breach range query -------------------------------------------------------------------

TEST(BreachRange, Sha1OfPublishedVectors) {
  const std::pair<const std::string*, const char*> cases[] = {
      {&kEmpty, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {&kAbc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {&k448Bits, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {&kMillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& [message, digest] : cases) EXPECT_EQ(sha1Hex(*message), digest);
}

TEST(BreachRange, QuerySplitsTheUpperCaseDigestAfterFiveDigits) {
  const struct {
    std::string password, prefix, suffix;
  } cases[] = {
      {"abc", "A9993", "E364706816ABA3E25717850C26C9CD0D89D"},  // FIPS 180 "abc"
      {"password", "5BAA6", "1E4C9B93F3F0682250B6CF8331B7EE68FD8"},
      // UTF-8 bytes as given: p c3 a4 s s w c3 b6 r d.
      {"p\xc3\xa4ssw\xc3\xb6rd", "F517D", "DF1D32A112FF1AD55C66D1B12CB38E7E8F7"},
      // Nothing is trimmed here: the caller has done it.
      {" abc", "3A2D0", "AF63D31343A13054B9758C00398C772C5FD"},
  };
  for (const auto& c : cases) {
    const RangeQuery query = rangeQueryFor(c.password);
    EXPECT_EQ(query.prefix, c.prefix) << c.password;
    EXPECT_EQ(query.suffix, c.suffix) << c.password;
  }
}

TEST(BreachRange, TheFirstLineOfTheSuffixDecidesItsCount) {
  const std::string s = "1E4C9B93F3F0682250B6CF8331B7EE68FD8";
  const std::string lower = "1e4c9b93f3f0682250b6cf8331b7ee68fd8";
  const std::string other = "0018A45C4D1DEF81644B54AB7F969B88D65";
  const struct {
    const char* what;
    std::string body;
    std::uint64_t count;
  } cases[] = {
      {"lines ending in CR LF", other + ":1\r\n" + s + ":9545824\r\n" + other + "0:3\r\n", 9545824},
      {"line feeds only", other + ":1\n" + s + ":42\n", 42},
      {"no final line end", other + ":1\n" + s + ":42", 42},
      {"the suffix alone", s + ":7", 7},
      {"lower case in the answer", lower + ":15\r\n", 15},
      {"mixed case in the answer", "1e4C9B93F3F0682250B6CF8331B7EE68fd8:16", 16},
      {"blanks around the line", "  \t" + s + ":17 \t\r\n", 17},
      {"leading zeros", s + ":0042", 42},
      {"the largest count", s + ":18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"a count of 0", s + ":0\n" + s + ":5", 0},
      {"a duplicate: the first wins", s + ":5\n" + s + ":7", 5},
      {"an unreadable first line still decides", s + ":12a\n" + s + ":7", 0},
      {"letters in the count", s + ":12a", 0},
      {"no count", s + ":", 0},
      {"a sign", s + ":-3", 0},
      {"a plus sign", s + ":+3", 0},
      {"a blank before the count", s + ": 12", 0},
      {"a blank inside the count", s + ":1 2", 0},
      {"a blank before the colon", s + " :12", 0},
      {"beyond 64 bits", s + ":18446744073709551616", 0},
      {"far beyond 64 bits", s + ":99999999999999999999999999", 0},
      {"a decimal point", s + ":12.0", 0},
      {"two colons: passed over", s + ":1:2\n" + s + ":3", 3},
      {"a colon at the end: passed over", s + ":4:\n" + s + ":3", 3},
      {"no colon: passed over", s + "\n" + s + "5\n" + s + ":3", 3},
      {"a longer digest", s + "0:9", 0},
      {"a shorter digest", s.substr(0, 34) + ":9", 0},
      {"no matching line", other + ":1\r\n" + other + "1:2\r\n", 0},
      {"empty lines around it", "\n\r\n\n" + s + ":8\n\n", 8},
      {"an empty body", "", 0},
      {"a line feed only", "\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(leakCountIn(c.body, s), c.count) << c.what;
}

}  // namespace
}  // namespace zelk::test
