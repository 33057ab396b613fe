// What a killed run leaves where a file system has no unnamed files, and how the next run clears
// it: no plaintext that the MAC has not covered ever has a name, and a later run in the same
// folder removes a dead run's temporary files, never a file of the user's.
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "container_helpers.h"
#include "errors.h"
#include "io/temp_files.h"
#include "services/file_decryption_service.h"

namespace zelk::test {
namespace {

using Encryptor = FileEncryptionService;
using Decryptor = FileDecryptionService;

bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A real file system without unnamed files: a FAT image through the kernel's vfat where it has
// one, else an exFAT image through FUSE (the kernel here may have neither vfat nor exfat built
// in); on a loop device, so only as root, as CI runs. Skipped otherwise.
class WithoutUnnamedFiles : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a disk image needs root";
    image = root / "disk.img";
    mountPoint = root / "stick";
    fs::create_directories(mountPoint);
    { std::ofstream(image).close(); }
    fs::resize_file(image, 64 << 20);
    if (run("mkfs.vfat " + image.string()) &&
        run("mount -t vfat -o loop " + image.string() + " " + mountPoint.string())) {
      mounted = true;
    } else if (run("mkfs.exfat " + image.string())) {
      FILE* p = ::popen(("losetup -f --show " + image.string()).c_str(), "r");
      char line[256] = {};
      if (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) {
        loop = line;
        while (!loop.empty() && (loop.back() == '\n' || loop.back() == '\r')) loop.pop_back();
      }
      if (p != nullptr) ::pclose(p);
      mounted = !loop.empty() && run("mount.exfat-fuse " + loop + " " + mountPoint.string());
    }
    if (!mounted) GTEST_SKIP() << "neither vfat nor exFAT (FUSE) could be mounted here";
    const int fd = ::open(mountPoint.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd >= 0) ::close(fd);
    ASSERT_LT(fd, 0) << "this file system has unnamed files after all";
  }
  void TearDown() override {
    if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
    if (!loop.empty()) run("losetup -d " + loop);
    ScratchTest::TearDown();
  }
  fs::path image, mountPoint;
  std::string loop;
  bool mounted = false;
};

// Decryption there authenticates the whole payload before any plaintext has a name: while the
// first pass runs, nothing but the container is in its folder.
TEST_F(WithoutUnnamedFiles, NoPlaintextHasANameBeforeTheMacIsChecked) {
  const fs::path stick = mountPoint;
  writeFile(stick / "photo.jpg", patternBytes(3 << 20, 4));
  const fs::path container =
      Encryptor::instance().encryptFiles(argsFor({(stick / "photo.jpg").string()}, "pw"));
  fs::remove(stick / "photo.jpg");
  std::vector<std::vector<std::string>> seen;
  DecryptFileArgs args{container.string(), "pw", {}, false};
  args.progress = [&](std::uint64_t done, std::uint64_t total) {
    if (done < total / 2) seen.push_back(listFolder(stick));  // the verifying pass
  };
  const DecryptResult r = Decryptor::instance().decryptFile(args);
  EXPECT_EQ(r.output, stick / "photo.jpg.jpg");
  EXPECT_EQ(readFile(r.output), patternBytes(3 << 20, 4));
  ASSERT_FALSE(seen.empty());
  for (const auto& folder : seen) {
    EXPECT_EQ(folder, std::vector<std::string>{"photo.jpg.zelk"});
  }

  // A damaged payload fails in the first pass: nothing is ever written beside it.
  Bytes bytes = readFile(container);
  bytes.back() ^= 1;
  writeFile(container, bytes);
  fs::remove(r.output);
  EXPECT_THROW(Decryptor::instance().decryptFile({container.string(), "pw", {}, false}), Exception);
  EXPECT_EQ(listFolder(stick), std::vector<std::string>{"photo.jpg.zelk"});
}

// Groups and single files round-trip there, asked about taken names as anywhere.
TEST_F(WithoutUnnamedFiles, GroupsAndFilesRoundTrip) {
  const fs::path stick = mountPoint;
  writeText(stick / "a.txt", "alpha");
  writeText(stick / "b.txt", "beta");
  const fs::path group = Encryptor::instance().encryptFiles(
      argsFor({(stick / "a.txt").string(), (stick / "b.txt").string()}, "pw"));
  writeText(stick / "a.txt", "edited");
  DecryptFileArgs args{group.string(), "pw", {}, false};
  args.whenTaken = always(TakenChoice::keepBoth);
  const DecryptResult r = Decryptor::instance().decryptFile(args);
  EXPECT_TRUE(r.unpacked);
  EXPECT_EQ(toString(readFile(stick / "a.txt")), "edited");
  EXPECT_EQ(toString(readFile(stick / "a (2).txt")), "alpha");
  EXPECT_EQ(toString(readFile(stick / "b (2).txt")), "beta");
  EXPECT_EQ(listFolder(stick), (std::vector<std::string>{"CombinedFiles.zelk", "a (2).txt", "a.txt",
                                                         "b (2).txt", "b.txt"}));
}

class Leftovers : public ScratchTest {};

// Runs `work` in a process of its own (whose first run in a folder is its first): 0 when it
// succeeded, 3 when it threw.
template <typename Work>
int exitStatusOf(Work work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      work();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A dead run's temporary files go with the next run in their folder; a live run's (locked), and
// every file a user could have named so, stay.
TEST_F(Leftovers, TheNextRunInAFolderRemovesADeadRunsFilesOnly) {
  // Made elsewhere: a run in this folder would already have cleared it for this process.
  fs::create_directories(root / "src");
  writeText(root / "src/a.txt", "a");
  Encryptor::instance().encryptFiles(argsFor({(root / "src/a.txt").string()}, "pw"));
  const fs::path container = dir / "a.txt.zelk";
  fs::rename(root / "src/a.txt.zelk", container);
  writeText(dir / "a.txt", "a");
  const std::vector<std::string> dead = {"a.txt.zelk.dec.tmp", "a.txt.zelk.dec.k3j9x0qa.tmp",
                                         ".zelk-0a1b2c3d.tmp", ".zelk-zz99aa11.part"};
  const std::vector<std::string> users = {
      "notes.tmp",          "backup.20231231.tmp", "other.zelk.dec.tmp",  // no such container
      ".zelk-short.tmp",    ".zelk-UPPERCAS.tmp",  "a.txt.tmp",
      ".zelk-livelive.tmp",  // held locked by a live run below
  };
  for (const auto& name : dead) writeText(dir / name, "leftover");
  for (const auto& name : users) writeText(dir / name, "the user's");
  const int live = ::open((dir / ".zelk-livelive.tmp").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);

  // A separate process: each folder is cleared once per process.
  EXPECT_EQ(exitStatusOf([&] { Decryptor::instance().verifyFile(container.string(), "pw"); }), 0);
  ::close(live);
  std::vector<std::string> expected = users;
  expected.push_back("a.txt");
  expected.push_back("a.txt.zelk");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listFolder(dir), expected);
}

// Any run, not only a group's, clears the private directory of a dead run's files.
TEST_F(Leftovers, AnyRunClearsThePrivateDirectory) {
  // Made by hand: a run's first use of it in this process would already have cleared it.
  const fs::path privateDir = privateTempDirectoryPath();
  fs::create_directory(privateDir);
  fs::permissions(privateDir, fs::perms::owner_all);
  writeText(privateDir / "zelk_deadbeef.zip", "a dead run's packed group");
  writeText(dir / "a.txt", "a");
  EXPECT_EQ(exitStatusOf([&] {
              Encryptor::instance().encryptFiles(argsFor({(dir / "a.txt").string()}, "pw"));
            }),
            0);
  EXPECT_TRUE(listFolder(privateDir).empty());
}

}  // namespace
}  // namespace zelk::test
