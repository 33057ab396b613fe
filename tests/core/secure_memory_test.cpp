// Secrets are wiped on every path: each buffer that held a key, the key material, the header key
// or the password is overwritten when released, after a failure as after a success.
#include <algorithm>
#include <mutex>

#include <gtest/gtest.h>

#include "container_helpers.h"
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

bool wasWiped(const std::vector<Bytes>& wipes, ByteView secret) {
  return std::any_of(wipes.begin(), wipes.end(), [&](const Bytes& w) {
    return std::search(w.begin(), w.end(), secret.begin(), secret.end()) != w.end();
  });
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
  EXPECT_TRUE(wasWiped(wipes, ByteView(material).first(32))) << "cipher key";
  EXPECT_TRUE(wasWiped(wipes, ByteView(material).subspan(32))) << "MAC key";
  EXPECT_TRUE(wasWiped(wipes, deriveHeaderKey("correct horse", headerSalt, 10000))) << "header key";
  EXPECT_TRUE(wasWiped(wipes, toBytes("correct horse"))) << "password";
}

// A run stopped as soon as the keys are derived fails there, before anything is written.
TEST_F(Wiping, AFailedEncryptionWipesKeyMaterialKeysAndPassword) {
  writeText(dir / "file.txt", "content");
  WipeRecorder recorder;
  {
    StopRequest stop;
    stop.request();
    EncryptFilesArgs args;
    args.paths = {(dir / "file.txt").string()};
    args.password = "battery staple";
    args.stop = &stop;
    EXPECT_THROW(FileEncryptionService::instance().encryptFiles(args), Cancelled);
  }
  const std::vector<Bytes> wipes = recorder.stop();
  const auto material = std::find_if(wipes.begin(), wipes.end(), [&](const Bytes& w) {
    return w.size() == 64 && wasWiped(wipes, ByteView(w).first(32)) &&
           wasWiped(wipes, ByteView(w).subspan(32));
  });
  EXPECT_NE(material, wipes.end()) << "no key material wiped together with both of its keys";
  EXPECT_TRUE(wasWiped(wipes, toBytes("battery staple"))) << "password";
}

}  // namespace
}  // namespace zelk::test
