// Secrets are wiped on every path: each buffer that held a key, the key material, the header key
// or the password is overwritten when released, after a failure as after a success.
#include <algorithm>
#include <iterator>
#include <mutex>

#include <gtest/gtest.h>

#include "container/container_format.h"
#include "container/key_derivation.h"
#include "container_helpers.h"
#include "crypto/kdf.h"
#include "crypto/secure_memory.h"
#include "errors.h"
#include "services/file_decryption_service.h"
#include "services/file_encryption_service.h"
#include "test_support.h"

namespace zelk::test {
namespace {

// Records the content of every buffer just before it is wiped.
class WipeRecorder {
 public:
  WipeRecorder() {
    std::lock_guard<std::mutex> lock(mutex());
    seen().clear();
    setWipeObserver(&record);
  }
  ~WipeRecorder() { setWipeObserver(nullptr); }
  WipeRecorder(const WipeRecorder&) = delete;
  WipeRecorder& operator=(const WipeRecorder&) = delete;

  // Stops recording and returns what was seen.
  std::vector<Bytes> stop() {
    setWipeObserver(nullptr);
    std::lock_guard<std::mutex> lock(mutex());
    return seen();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<Bytes>& seen() {
    static std::vector<Bytes> s;
    return s;
  }
  static void record(const void* data, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::lock_guard<std::mutex> lock(mutex());
    seen().emplace_back(p, p + length);
  }
};

// Whether a buffer that held `secret`, among other bytes or alone, was wiped.
bool wasWiped(const std::vector<Bytes>& wipes, ByteView secret) {
  return std::any_of(wipes.begin(), wipes.end(), [&](const Bytes& w) {
    return std::search(w.begin(), w.end(), secret.begin(), secret.end()) != w.end();
  });
}

// How many buffers that held exactly `secret`, and nothing else, were wiped.
std::size_t timesWipedAlone(const std::vector<Bytes>& wipes, ByteView secret) {
  return static_cast<std::size_t>(std::count_if(wipes.begin(), wipes.end(), [&](const Bytes& w) {
    return std::equal(w.begin(), w.end(), secret.begin(), secret.end());
  }));
}

// The payload keys are copies of the two halves of the key material, so a wipe that merely
// contains a key proves nothing: the key material's own wipe contains both. Deriving the key
// material alone also wipes buffers that hold exactly one half (PBKDF2's working copy of each
// block). So a key counts as wiped when a buffer of exactly its bytes was wiped more often than
// the derivation by itself does it. The count depends on the structure of the derivation, not on
// the password, the salt or the number of iterations (beyond one).
struct HalvesWipedByDerivation {
  std::size_t cipherKey = 0;
  std::size_t macKey = 0;
};
HalvesWipedByDerivation halvesWipedByDerivation(std::int64_t iterations) {
  WipeRecorder recorder;
  const SecureBytes material =
      pbkdf2HmacSha256("any password", patternBytes(16, 3), iterations, kKeyMaterialLength);
  const std::vector<Bytes> wipes = recorder.stop();
  return {timesWipedAlone(wipes, ByteView(material).first(32)),
          timesWipedAlone(wipes, ByteView(material).subspan(32))};
}

TEST(SecureMemory, BuffersAreWipedOnReleaseAndWhenTheyGrow) {
  const Bytes pattern = patternBytes(48, 7);
  WipeRecorder recorder;
  {
    SecureBytes key(pattern.begin(), pattern.end());
    Secret password("first");
    for (char c : std::string(100, 'x')) password.push_back(c);  // moves to larger buffers
  }
  const std::vector<Bytes> wipes = recorder.stop();
  EXPECT_TRUE(wasWiped(wipes, pattern));
  EXPECT_TRUE(wasWiped(wipes, toBytes("first")));  // the buffer it outgrew
  EXPECT_TRUE(wasWiped(wipes, toBytes("first" + std::string(100, 'x'))));
}

TEST(SecureMemory, SecretsCompareByLengthAndBytes) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {{"", "", true}, {"pw", "pw", true}, {"pw", "pW", false}, {"pw", "pw ", false}};
  for (const auto& c : cases) EXPECT_EQ(Secret(c.a).equals(Secret(c.b)), c.equal) << c.a;
}

class Wiping : public ScratchTest {};

// A payload that fails its MAC ends the run with an exception, after every key was derived.
TEST_F(Wiping, AFailedDecryptionWipesKeyMaterialKeysHeaderKeyAndPassword) {
  const fs::path input = dir / "notes.txt";
  writeText(input, "some plaintext to protect");
  EncryptFilesArgs args;
  args.paths = {input.string()};
  args.password = "correct horse";
  args.customIterations = 1000;
  const fs::path container = FileEncryptionService::instance().encryptFiles(args);
  Bytes bytes = readFile(container);
  bytes.back() ^= 1;
  writeFile(container, bytes);

  WipeRecorder recorder;
  EXPECT_THROW(FileDecryptionService::instance().decryptFile(
                   {container.string(), "correct horse", std::nullopt, false}),
               Exception);
  const std::vector<Bytes> wipes = recorder.stop();

  const OpenedContainer opened = openContainer(container, "correct horse");
  const SecureBytes material = pbkdf2HmacSha256(
      "correct horse", base64Decode(opened.header["salt"].get<std::string>()), 1000, 64);
  const Bytes headerSalt(opened.prefix.begin() + 20, opened.prefix.begin() + 36);
  EXPECT_TRUE(wasWiped(wipes, material)) << "key material";
  const HalvesWipedByDerivation byDerivation = halvesWipedByDerivation(1000);
  EXPECT_GT(timesWipedAlone(wipes, ByteView(material).first(32)), byDerivation.cipherKey)
      << "cipher key";
  EXPECT_GT(timesWipedAlone(wipes, ByteView(material).subspan(32)), byDerivation.macKey)
      << "MAC key";
  // The header key is one PBKDF2 block: its derivation wipes a working copy of exactly it too.
  WipeRecorder headerDerivation;
  const SecureBytes headerKey = deriveHeaderKey("correct horse", headerSalt, 10000);
  const std::size_t byHeaderDerivation = timesWipedAlone(headerDerivation.stop(), headerKey);
  EXPECT_GT(timesWipedAlone(wipes, headerKey), byHeaderDerivation) << "header key";
  EXPECT_TRUE(wasWiped(wipes, toBytes("correct horse"))) << "password";
}

// A run stopped as soon as the key material is derived fails there, before the payload keys are
// made and before anything is written; one stopped while it encrypts the payload fails with the
// payload keys, the cipher and the MAC in use.
TEST_F(Wiping, AFailedEncryptionWipesKeyMaterialKeysAndPassword) {
  const struct {
    const char* stopped;
    bool whileEncrypting;
  } cases[] = {{"as soon as the key material is derived", false}, {"while encrypting", true}};
  const HalvesWipedByDerivation byDerivation = halvesWipedByDerivation(kDefaultPbkdf2Iterations);
  writeText(dir / "file.txt", "content");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stopped);
    WipeRecorder recorder;
    {
      StopRequest stop;
      EncryptFilesArgs args;
      args.paths = {(dir / "file.txt").string()};
      args.password = "battery staple";
      args.stop = &stop;
      if (c.whileEncrypting)
        args.progress = [&](std::uint64_t, std::uint64_t) { stop.request(); };
      else
        stop.request();
      EXPECT_THROW(FileEncryptionService::instance().encryptFiles(args), Cancelled);
    }
    const std::vector<Bytes> wipes = recorder.stop();
    EXPECT_FALSE(fs::exists(dir / "file.txt.zelk"));
    // The key material is the one buffer of its length that was wiped.
    std::vector<Bytes> material;
    std::copy_if(wipes.begin(), wipes.end(), std::back_inserter(material),
                 [](const Bytes& w) { return w.size() == kKeyMaterialLength; });
    ASSERT_EQ(material.size(), 1u) << "key material";
    if (c.whileEncrypting) {
      EXPECT_GT(timesWipedAlone(wipes, ByteView(material[0]).first(32)), byDerivation.cipherKey)
          << "cipher key";
      EXPECT_GT(timesWipedAlone(wipes, ByteView(material[0]).subspan(32)), byDerivation.macKey)
          << "MAC key";
    }
    EXPECT_TRUE(wasWiped(wipes, toBytes("battery staple"))) << "password";
  }
}

}  // namespace
}  // namespace zelk::test
