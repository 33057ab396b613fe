// Secrets are wiped on every path: each buffer that held a key, the key material, the header key
// or the password is overwritten when released, after a failure as after a success.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// This process's mappings as /proc/self/smaps lists them: each range with its "VmFlags" line.
struct Mapping {
  std::uintptr_t first = 0;
  std::uintptr_t last = 0;  // one past
  std::string flags;
};
std::vector<Mapping> mappings() {
  std::vector<Mapping> all;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  while (std::getline(smaps, line)) {
    // A mapping begins with its range, "start-end perms ...", in hexadecimal.
    const std::size_t dash = line.find('-');
    const std::size_t space = line.find(' ');
    if (dash != std::string::npos && space != std::string::npos && dash < space &&
        line.find(':') > space) {
      all.push_back({std::stoull(line.substr(0, dash), nullptr, 16),
                     std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16),
                     {}});
    } else if (!all.empty() && line.rfind("VmFlags:", 0) == 0) {
      all.back().flags = line + " ";
    }
  }
  return all;
}

// Whether a core dump leaves out every page of the `size` bytes at `data`: each mapping they lie
// in has the flag "dd" (MADV_DONTDUMP). False for bytes that are not mapped.
bool leftOutOfCoreDumps(const void* data, std::size_t size = 1) {
  const std::vector<Mapping> all = mappings();
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t end = at + size;
  while (at < end) {
    const auto holding = std::find_if(
        all.begin(), all.end(), [&](const Mapping& m) { return m.first <= at && at < m.last; });
    if (holding == all.end() || holding->flags.find(" dd ") == std::string::npos) return false;
    at = holding->last;
  }
  return true;
}

// A core dump leaves out every page of a live key, a password or Argon2's memory (which is
// allocated as these are), small or mapped for huge pages; released, the pages are dumped again
// (back in the heap) or gone.
TEST(SecureMemory, ACoreDumpLeavesSecretsOut) {
  const auto ordinary = std::make_unique<int>(0);
  const std::vector<Mapping> all = mappings();
  if (std::none_of(all.begin(), all.end(), [](const Mapping& m) { return !m.flags.empty(); }))
    GTEST_SKIP() << "this kernel shows no VmFlags in /proc/self/smaps";
  EXPECT_FALSE(leftOutOfCoreDumps(ordinary.get())) << "ordinary memory";
  const SecureBytes key(32, 0x5A);
  Secret password("a password");
  for (char c : std::string(5000, 'x')) password.push_back(c);  // moves to larger buffers
  EXPECT_TRUE(leftOutOfCoreDumps(key.data(), key.size())) << "a key";
  EXPECT_TRUE(leftOutOfCoreDumps(password.data(), password.size())) << "a password";

  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t mib = std::size_t{1} << 20;
  for (const std::size_t size : {std::size_t{1}, std::size_t{64}, page - 1, page, page + 1,
                                 100 * page, 2 * mib - 1, 2 * mib, 2 * mib + 1, 9 * mib}) {
    SCOPED_TRACE(size);
    auto* memory = static_cast<std::uint8_t*>(allocateUndumped(size));
    ASSERT_NE(memory, nullptr);
    std::fill(memory, memory + size, std::uint8_t{0xA5});  // every page, as Argon2 fills them
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % page, 0u);
    EXPECT_TRUE(leftOutOfCoreDumps(memory, size));
    releaseUndumped(memory, size);
    EXPECT_FALSE(leftOutOfCoreDumps(memory)) << "after its release";
  }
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
      if (c.whileEncrypting) {
        args.progress = [&](std::uint64_t, std::uint64_t) { stop.request(); };
      } else {
        stop.setWatcher([&stop](StopPoint point) {
          if (point == StopPoint::afterKeyDerivation) stop.request();
        });
      }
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
