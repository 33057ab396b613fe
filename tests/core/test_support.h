#pragma once
// Small helpers shared by the engine's tests: a scratch folder per test and file helpers.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/zip_pack.h"
#include "crypto/bytes.h"
#include "io/file.h"

namespace zelk::test {

namespace fs = std::filesystem;

inline Bytes fromHex(const std::string& hex) {
  Bytes out;
  std::string digits;
  for (char c : hex) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::string toHex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Deterministic pseudo-random content, so that a failing size can be reproduced.
inline Bytes patternBytes(std::size_t size, std::uint32_t seed = 1) {
  std::mt19937 gen(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

inline void writeFile(const fs::path& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline void writeText(const fs::path& path, const std::string& text) {
  writeFile(path, toBytes(text));
}

// One sized read: byte-wise stream iteration costs seconds per file under the sanitizers.
inline Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes out(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

// A ZIP archive of `entries` at `path`, as the packer writes it.
inline void writeZipFile(const fs::path& path, const std::vector<ZipEntrySource>& entries,
                         std::time_t time) {
  File out = File::adopt(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), path);
  if (!out.isOpen()) throw std::runtime_error("cannot create " + path.string());
  writeZipArchive(out, entries, time);
}

// Makes the file at `path` `size` bytes long with a hole, which takes no room on the disk; false
// where the file system cannot hold a file that long.
inline bool resizeSparse(const fs::path& path, std::uintmax_t size) {
  std::error_code ec;
  fs::resize_file(path, size, ec);
  return !ec;
}

inline std::vector<std::string> listFolder(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// For death tests: runs `work` with files limited to `bytes` (writes beyond fail with EFBIG, as on
// a full disk) and exits 3 when it throws, printing the error, or 0 when it succeeds.
template <typename Work>
[[noreturn]] void withDiskLimit(rlim_t bytes, Work work) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
  try {
    work();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::exit(3);
  }
  std::exit(0);
}

// A real small file system: a tmpfs of `size` ("50m"), mounted when the tests run as root (as CI
// does); tests that need it skip otherwise.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& where, const std::string& size) : _where(where) {
    fs::create_directories(where);
    const std::string options = "size=" + size;
    _mounted = ::geteuid() == 0 &&
               ::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (_mounted) ::umount2(_where.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return _mounted; }

 private:
  fs::path _where;
  bool _mounted = false;
};

// Makes `path` immutable (or mutable again): not even root may remove it or change its mode
// then. False where the file system has no such flag or this account may not set it.
inline bool setImmutable(const fs::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// A fresh folder for each test, removed afterwards; TMPDIR points into it so the program's private
// temporary directory is the test's own.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    root = fs::temp_directory_path() / ("zelk-test-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(root);
    dir = root / "work";
    tmp = root / "tmp";
    fs::create_directories(dir);
    fs::create_directories(tmp);
    const char* old = std::getenv("TMPDIR");
    savedTmpdir = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TMPDIR", tmp.c_str(), 1);
  }
  void TearDown() override {
    if (savedTmpdir)
      ::setenv("TMPDIR", savedTmpdir->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root, dir, tmp;
  std::optional<std::string> savedTmpdir;
};

}  // namespace zelk::test
