// A run killed at any moment (SIGKILL: no handler, no unwinding) leaves the input and any earlier
// output whole, and no plaintext and no temporary file behind. The moments are drawn from a fixed
// seed and printed; whatever moment the kill lands on, the same must hold.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "container_helpers.h"
#include "services/file_decryption_service.h"
#include "services/file_encryption_service.h"
#include "test_support.h"

namespace zelk::test {
namespace {

// Each test repeats one round: a forked child works on files in dir, is killed after a drawn
// delay, and the parent then inspects dir and tmp. The folder carries over between rounds, so
// where an output would blur the next round's result, the test deletes it after checking it.
class Killed : public ScratchTest {
 protected:
  // Runs `work` in a child process and kills it after `delay`.
  template <typename Work>
  void killDuring(Work work, std::chrono::microseconds delay) {
    const pid_t pid = ::fork();
    // The check must come before the kill below: with a failed fork pid is -1, and kill(-1,
    // SIGKILL) would signal every process this user may signal.
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child is a copy of the whole test runner. An exception leaving this block would carry
      // on into the child's copy of the test, and a plain exit would run the parent's exit
      // handlers and flush its buffered output a second time; _exit does neither.
      try {
        work();
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    // The work may finish before the delay ends. The child then stays a zombie until waitpid, so
    // its pid cannot be reused and the signal cannot hit another process.
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    // Once this returns the child is gone, so nothing changes the files while the caller inspects
    // them.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  void expectNothingInThePrivateDirectory() {
    // Directories may remain; only regular files count as leftovers, at any depth.
    for (const auto& e : fs::recursive_directory_iterator(tmp)) {
      EXPECT_FALSE(e.is_regular_file()) << "left behind: " << e.path();
    }
  }
};

// Each test adds its own offset, 0 to 3, so the tests draw different delays that are the same on
// every run.
constexpr std::uint32_t kSeed = 20261216;
constexpr int kKills = 8;

TEST_F(Killed, EncryptionLeavesTheInputAndAWholeContainerOrTheEarlierOne) {
  const fs::path input = dir / "big.bin";
  const Bytes plaintext = patternBytes(24 << 20, 5);
  writeFile(input, plaintext);
  EncryptFilesArgs args = argsFor({input.string()}, "pw");
  // One undisturbed run first, so even the earliest kill meets an existing container and the
  // listing below is two names in every round.
  const fs::path container = FileEncryptionService::instance().encryptFiles(args);
  std::mt19937 draw(kSeed);
  for (int k = 0; k < kKills; ++k) {
    // The remainder gives 0 to 399999 microseconds; a draw of 1234567 becomes 34567, about 35 ms.
    const auto delay = std::chrono::microseconds(draw() % 400000);
    SCOPED_TRACE("seed " + std::to_string(kSeed) + ", kill " + std::to_string(k) + " after " +
                 std::to_string(delay.count()) + " us");
    killDuring([&] { FileEncryptionService::instance().encryptFiles(args); }, delay);
    EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"big.bin", "big.bin.zelk"}));
    EXPECT_TRUE(readFile(input) == plaintext);
    // The container there is a whole one: the earlier one or the new one.
    EXPECT_NO_THROW(FileDecryptionService::instance().verifyFile(container.string(), "pw"));
    expectNothingInThePrivateDirectory();
  }
}

TEST_F(Killed, DecryptionLeavesTheContainerAndNoPlaintextButAWholeOutput) {
  const fs::path input = dir / "big.bin";
  const Bytes plaintext = patternBytes(24 << 20, 6);
  writeFile(input, plaintext);
  const fs::path container =
      FileEncryptionService::instance().encryptFiles(argsFor({input.string()}, "pw"));
  fs::remove(input);
  const Bytes containerBytes = readFile(container);
  std::mt19937 draw(kSeed + 1);
  for (int k = 0; k < kKills; ++k) {
    const auto delay = std::chrono::microseconds(draw() % 400000);
    SCOPED_TRACE("seed " + std::to_string(kSeed + 1) + ", kill " + std::to_string(k) + " after " +
                 std::to_string(delay.count()) + " us");
    killDuring(
        [&] {
          FileDecryptionService::instance().decryptFile({container.string(), "pw", {}, false});
        },
        delay);
    const std::vector<std::string> names = listFolder(dir);
    // Either nothing was released yet, or the whole, authenticated plaintext.
    if (names.size() == 2) {
      // The original extension is appended to the container's stem: big.bin.zelk gives big.bin
      // plus .bin.
      EXPECT_EQ(names, (std::vector<std::string>{"big.bin.bin", "big.bin.zelk"}));
      EXPECT_TRUE(readFile(dir / "big.bin.bin") == plaintext);
      // Frees the name, so two entries in the next round again mean that round released its
      // output.
      fs::remove(dir / "big.bin.bin");
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"big.bin.zelk"});
    }
    EXPECT_TRUE(readFile(container) == containerBytes);
    expectNothingInThePrivateDirectory();
  }
}

TEST_F(Killed, GroupEncryptionLeavesTheFilesAndNoPackedPlaintext) {
  const Bytes first = patternBytes(12 << 20, 7);
  const Bytes second = patternBytes(12 << 20, 8);
  writeFile(dir / "a.bin", first);
  writeFile(dir / "b.bin", second);
  const EncryptFilesArgs args = argsFor({(dir / "a.bin").string(), (dir / "b.bin").string()}, "pw");
  std::mt19937 draw(kSeed + 2);
  for (int k = 0; k < kKills; ++k) {
    const auto delay = std::chrono::microseconds(draw() % 1500000);
    SCOPED_TRACE("seed " + std::to_string(kSeed + 2) + ", kill " + std::to_string(k) + " after " +
                 std::to_string(delay.count()) + " us");
    killDuring([&] { FileEncryptionService::instance().encryptFiles(args); }, delay);
    std::vector<std::string> names = listFolder(dir);
    if (names.size() == 3) {
      // The run got as far as its container: a whole one.
      EXPECT_EQ(names, (std::vector<std::string>{"CombinedFiles.zelk", "a.bin", "b.bin"}));
      EXPECT_NO_THROW(FileDecryptionService::instance().verifyFile(
          (dir / "CombinedFiles.zelk").string(), "pw"));
      // Without this, a later round killed early would still show three names from this one.
      fs::remove(dir / "CombinedFiles.zelk");
    } else {
      EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "b.bin"}));
    }
    EXPECT_TRUE(readFile(dir / "a.bin") == first);
    EXPECT_TRUE(readFile(dir / "b.bin") == second);
    expectNothingInThePrivateDirectory();
  }
}

TEST_F(Killed, GroupDecryptionLeavesWholeFilesOnlyAndNoArchive) {
  const Bytes first = patternBytes(12 << 20, 9);
  const Bytes second = patternBytes(12 << 20, 10);
  writeFile(dir / "a.bin", first);
  writeFile(dir / "b.bin", second);
  const fs::path container = FileEncryptionService::instance().encryptFiles(
      argsFor({(dir / "a.bin").string(), (dir / "b.bin").string()}, "pw"));
  fs::remove(dir / "a.bin");
  fs::remove(dir / "b.bin");
  const Bytes containerBytes = readFile(container);
  std::mt19937 draw(kSeed + 3);
  for (int k = 0; k < kKills; ++k) {
    const auto delay = std::chrono::microseconds(draw() % 700000);
    SCOPED_TRACE("seed " + std::to_string(kSeed + 3) + ", kill " + std::to_string(k) + " after " +
                 std::to_string(delay.count()) + " us");
    killDuring(
        [&] {
          FileDecryptionService::instance().decryptFile({container.string(), "pw", {}, false});
        },
        delay);
    // Whatever was unpacked is whole; neither the archive nor a part of an entry is left.
    for (const std::string& name : listFolder(dir)) {
      // The container must survive for the next round; every other name is removed at the end of
      // the loop body.
      if (name == "CombinedFiles.zelk") continue;
      if (name == "a.bin") {
        EXPECT_TRUE(readFile(dir / name) == first);
      } else if (name == "b.bin") {
        // Either file may be present without the other, since a kill can fall between two entries.
        EXPECT_TRUE(readFile(dir / name) == second);
      } else {
        ADD_FAILURE() << "left behind: " << name;
      }
      fs::remove(dir / name);
    }
    EXPECT_TRUE(readFile(container) == containerBytes);
    expectNothingInThePrivateDirectory();
  }
}

}  // namespace
}  // namespace zelk::test
