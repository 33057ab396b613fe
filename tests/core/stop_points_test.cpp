// Where a run looks at its stop request, in order, and what a stop at each of those points
// leaves: nothing of the run's own (no container, no plaintext, no temporary file), the input
// and the earlier output as they were.
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch/memory_budget.h"
#include "crypto/kdf.h"
#include "errors.h"
#include "io/taken_names.h"
#include "services/file_decryption_service.h"
#include "services/file_encryption_service.h"
#include "test_support.h"

namespace zelk::test {
namespace {

const char* nameOf(StopPoint point) {
  switch (point) {
    case StopPoint::beforePacking:
      return "beforePacking";
    case StopPoint::waitingForMemory:
      return "waitingForMemory";
    case StopPoint::beforeKeyDerivation:
      return "beforeKeyDerivation";
    case StopPoint::betweenKeyBlocks:
      return "betweenKeyBlocks";
    case StopPoint::afterKeyDerivation:
      return "afterKeyDerivation";
    case StopPoint::betweenPieces:
      return "betweenPieces";
    case StopPoint::beforeOutput:
      return "beforeOutput";
  }
  return "?";
}

// A stop request that notes every look and is requested at the look numbered `stopAt` (none:
// never). Looks come from the run's threads: the notes are kept under a lock.
struct WatchedStop {
  explicit WatchedStop(std::optional<std::size_t> stopAt = std::nullopt) {
    request.setWatcher([this, stopAt](StopPoint point) {
      const std::lock_guard<std::mutex> lock(mutex);
      if (stopAt && looks.size() == *stopAt) request.request();
      looks.push_back(point);
    });
  }
  // The points in order, a point looked at several times in a row named once.
  std::vector<std::string> points() {
    const std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    for (const StopPoint point : looks) {
      if (out.empty() || out.back() != nameOf(point)) out.push_back(nameOf(point));
    }
    return out;
  }
  std::size_t count() {
    const std::lock_guard<std::mutex> lock(mutex);
    return looks.size();
  }
  StopRequest request;
  std::mutex mutex;
  std::vector<StopPoint> looks;
};

constexpr std::size_t kInputBytes = 512 * 1024 + 7;  // a piece and a little

// One kind of run: how it is set up and started, and the points it looks at.
struct RunKind {
  const char* name;
  bool decrypt;
  bool group;
  const char* keyDerivation;
  std::vector<std::string> points;
};

const RunKind kRuns[] = {
    {"encrypt, PBKDF2",
     false,
     false,
     "PBKDF2",
     {"beforeKeyDerivation", "betweenKeyBlocks", "afterKeyDerivation", "betweenPieces",
      "beforeOutput"}},
    {"encrypt, Argon2",
     false,
     false,
     "Argon2",
     {"beforeKeyDerivation", "afterKeyDerivation", "betweenPieces", "beforeOutput"}},
    {"encrypt a group, PBKDF2",
     false,
     true,
     "PBKDF2",
     {"beforePacking", "betweenPieces", "beforeKeyDerivation", "betweenKeyBlocks",
      "afterKeyDerivation", "betweenPieces", "beforeOutput"}},
    {"decrypt, PBKDF2",
     true,
     false,
     "PBKDF2",
     {"beforeKeyDerivation", "betweenKeyBlocks", "afterKeyDerivation", "betweenPieces",
      "beforeOutput"}},
    {"decrypt, Argon2",
     true,
     false,
     "Argon2",
     {"beforeKeyDerivation", "afterKeyDerivation", "betweenPieces", "beforeOutput"}},
    {"decrypt a group, Argon2",
     true,
     true,
     "Argon2",
     {"beforeKeyDerivation", "afterKeyDerivation", "betweenPieces", "beforeOutput",
      "betweenPieces"}},
};

class StopPoints : public ScratchTest {
 protected:
  const std::string password = "stop points";
  std::vector<fs::path> inputs;
  fs::path container;
  // What stood at the output's name before the run, and must stand there after a stop.
  fs::path earlier;

  EncryptFilesArgs encryption(const RunKind& run) {
    EncryptFilesArgs args;
    for (const fs::path& input : inputs) args.paths.push_back(input.string());
    args.password = Secret(std::string_view(password));
    args.keyDerivation = run.keyDerivation;
    args.customIterations = 1000;
    args.argon2Memory = 1024;
    args.argon2Iterations = 1;
    return args;
  }

  // The inputs (two for a group), the container to decrypt, and the earlier output.
  void prepare(const RunKind& run) {
    inputs = {dir / "a.bin"};
    if (run.group) inputs.push_back(dir / "b.bin");
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      writeFile(inputs[i], patternBytes(kInputBytes, static_cast<std::uint32_t>(i + 1)));
    }
    container = run.group ? dir / "CombinedFiles.zelk" : fs::path(inputs[0].string() + ".zelk");
    if (run.decrypt) {
      FileEncryptionService::instance().encryptFiles(encryption(run));
      for (const fs::path& input : inputs) fs::remove(input);
      // A group's members are unpacked beside it; a single file gets its extension appended.
      earlier = run.group ? inputs[0] : fs::path(inputs[0].string() + ".bin");
    } else {
      earlier = container;
    }
    writeText(earlier, "earlier output");
  }

  void start(const RunKind& run, StopRequest& stop, MemoryBudget* memory = nullptr) {
    if (run.decrypt) {
      DecryptFileArgs args{container.string(), Secret(std::string_view(password)), std::nullopt,
                           false};
      args.whenTaken = always(TakenChoice::replace);
      args.stop = &stop;
      args.memory = memory;
      FileDecryptionService::instance().decryptFile(args);
    } else {
      EncryptFilesArgs args = encryption(run);
      args.whenTaken = always(TakenChoice::replace);
      args.stop = &stop;
      args.memory = memory;
      FileEncryptionService::instance().encryptFiles(args);
    }
  }

  // Everything in the folder and the temporary directory, with its content.
  std::vector<std::pair<std::string, Bytes>> everything() {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const fs::path& top : {dir, tmp}) {
      for (const auto& entry : fs::recursive_directory_iterator(top)) {
        if (entry.is_regular_file()) {
          files.emplace_back(fs::relative(entry.path(), root).string(), readFile(entry.path()));
        }
      }
    }
    std::sort(files.begin(), files.end());
    return files;
  }
};

TEST_F(StopPoints, EachRunLooksAtItsPointsInOrder) {
  for (const RunKind& run : kRuns) {
    SCOPED_TRACE(run.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    prepare(run);
    WatchedStop stop;
    start(run, stop.request);
    EXPECT_EQ(stop.points(), run.points);
  }
}

// Stopped at every look, one run each: it ends with Cancelled, and everything on disk is as it
// was before it started.
TEST_F(StopPoints, AStopAtAnyPointLeavesNothing) {
  for (const RunKind& run : kRuns) {
    SCOPED_TRACE(run.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    prepare(run);
    std::size_t looks = 0;
    {
      WatchedStop counting;
      start(run, counting.request);
      looks = counting.count();
      fs::remove_all(dir);
      fs::create_directories(dir);
      prepare(run);
    }
    ASSERT_GT(looks, 0u);
    for (std::size_t at = 0; at < looks; ++at) {
      SCOPED_TRACE("stopped at look " + std::to_string(at));
      const auto state = everything();
      WatchedStop stop(at);
      EXPECT_THROW(start(run, stop.request), Cancelled);
      EXPECT_EQ(everything(), state);
    }
  }
}

// In a batch, a run that waits for its key-derivation memory looks there too, and a stop then
// ends it before anything is derived.
TEST_F(StopPoints, AWaitForMemoryIsAStopPoint) {
  const RunKind& run = kRuns[1];  // encrypt, Argon2
  prepare(run);
  const auto state = everything();
  MemoryBudget memory(1024 * 1024);
  const MemoryBudget::Grant held = memory.take(1024 * 1024);
  WatchedStop stop;
  stop.request.setWatcher([&stop](StopPoint point) {
    if (point == StopPoint::waitingForMemory) stop.request.request();
  });
  EXPECT_THROW(start(run, stop.request, &memory), Cancelled);
  EXPECT_EQ(everything(), state);
  EXPECT_EQ(memory.inUse(), 1024u * 1024u);
}

// PBKDF2 looks between its blocks: a derivation of many blocks stopped there ends with
// Cancelled, and one that is not stopped gives the same bytes as without a stop request.
TEST_F(StopPoints, PBKDF2StopsBetweenItsBlocks) {
  const Bytes salt = patternBytes(16);
  const SecureBytes plain = pbkdf2HmacSha256("pw", salt, 50, 32 * 9);
  WatchedStop watched;
  const SecureBytes same = pbkdf2HmacSha256("pw", salt, 50, 32 * 9, &watched.request);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), same.begin(), same.end()));
  EXPECT_EQ(watched.points(), std::vector<std::string>{"betweenKeyBlocks"});
  WatchedStop stopped(0);
  EXPECT_THROW((void)pbkdf2HmacSha256("pw", salt, 50, 32 * 9, &stopped.request), Cancelled);
}

}  // namespace
}  // namespace zelk::test
