// What a watcher of a run is told: the bytes done never go backwards, the total never changes,
// and the last report says everything is done. A group's two stages fill one bar.
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "container_helpers.h"
#include "services/file_decryption_service.h"
#include "services/file_encryption_service.h"
#include "test_support.h"

namespace zelk::test {
namespace {

// Collects the progress reports of one run and checks them once the run has returned. Each test
// hands a callback to a service call, which appends (done, total) pairs to the shared list, and
// then passes expectWholeRun the total it worked out itself. The callback holds a pointer to its
// Reports, so that object must outlive the run.
struct Reports {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  ProgressCallback callback() {
    return [this](std::uint64_t done, std::uint64_t total) {
      const std::lock_guard<std::mutex> lock(mutex);
      seen.emplace_back(done, total);
    };
  }
  // Reads the list without the lock, so call it only after the run has ended. Repeated equal
  // values pass; a drop does not.
  void expectWholeRun(std::uint64_t total) {
    // Returns from this function when nothing was reported, which keeps back() below off an empty
    // list.
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].second, total) << "report " << i;
      EXPECT_LE(seen[i].first, total) << "report " << i;
      if (i > 0) {
        EXPECT_GE(seen[i].first, seen[i - 1].first) << "report " << i;
      }
    }
    EXPECT_EQ(seen.back().first, total);
  }
};

class RunProgress : public ScratchTest {};

TEST_F(RunProgress, OneFileIsReportedUpToItsSize) {
  const Bytes plaintext = patternBytes(3 << 20, 3);
  writeFile(dir / "a.bin", plaintext);
  Reports encrypting;
  EncryptFilesArgs args = argsFor({(dir / "a.bin").string()}, "pw");
  args.progress = encrypting.callback();
  const fs::path container = FileEncryptionService::instance().encryptFiles(args);
  encrypting.expectWholeRun(plaintext.size());

  fs::remove(dir / "a.bin");
  Reports decrypting;
  DecryptFileArgs decrypt{container.string(), "pw", {}, false};
  decrypt.progress = decrypting.callback();
  FileDecryptionService::instance().decryptFile(decrypt);
  decrypting.expectWholeRun(plaintext.size());

  Reports verifying;
  FileDecryptionService::instance().verifyFile(container.string(), "pw", verifying.callback());
  verifying.expectWholeRun(plaintext.size());
}

TEST_F(RunProgress, AGroupFillsOneBarOverItsTwoStages) {
  writeFile(dir / "a.bin", patternBytes(2 << 20, 4));
  writeFile(dir / "b.bin", patternBytes(1 << 20, 5));
  Reports encrypting;
  EncryptFilesArgs args = argsFor({(dir / "a.bin").string(), (dir / "b.bin").string()}, "pw");
  args.progress = encrypting.callback();
  const fs::path container = FileEncryptionService::instance().encryptFiles(args);
  // Packing and encrypting count as the members' bytes each.
  encrypting.expectWholeRun(2 * (3u << 20));

  // With the inputs gone, the members listed at the end can only come from unpacking.
  fs::remove(dir / "a.bin");
  fs::remove(dir / "b.bin");
  Reports decrypting;
  DecryptFileArgs decrypt{container.string(), "pw", {}, false};
  decrypt.progress = decrypting.callback();
  FileDecryptionService::instance().decryptFile(decrypt);
  // Decrypting and unpacking count as the payload's bytes each.
  const Bytes bytes = readFile(container);
  // The first four bytes hold the header's length, high byte first: 0, 0, 1, 44 gives 300.
  // Widening before the shift keeps a high first byte out of an int's sign bit.
  const std::uint64_t headerLength = (std::uint64_t{bytes[0]} << 24) |
                                     (std::uint64_t{bytes[1]} << 16) |
                                     (std::uint64_t{bytes[2]} << 8) | bytes[3];
  // With a header of 300 bytes, 340 bytes of the container are not payload.
  decrypting.expectWholeRun(2 * (bytes.size() - 40 - headerLength));
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"CombinedFiles.zelk", "a.bin", "b.bin"}));
}

}  // namespace
}  // namespace zelk::test
