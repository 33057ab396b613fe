#include "io/temp_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "crypto/random.h"
#include "errors.h"

namespace zelk {

namespace fs = std::filesystem;

namespace {

// The system's temporary directory, as the environment names it; a message that names the
// directory when it is not there.
fs::path systemTempDirectory() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (!ec) return dir;
  fs::path named = "/tmp";
  for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    if (const char* value = std::getenv(variable)) {
      named = value;
      break;
    }
  }
  throw FileSystemError("Cannot use the temporary directory", named, ec.value());
}

}  // namespace

fs::path privateTempDirectory() {
  const fs::path dir = systemTempDirectory() / ("zelk-" + std::to_string(::geteuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw FileSystemError("Cannot create", dir, errno);
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) throw FileSystemError("Cannot examine", dir, errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    throw FileSystemError("Refusing the temporary directory", dir,
                          "it is not a directory of this user");
  }
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    throw FileSystemError("Cannot make private", dir, errno);
  }
  return dir;
}

namespace {

mode_t processUmask() {
  // umask() can only be read by changing it, which races with other threads; Linux reports it.
  static const mode_t mask = [] {
    mode_t m = 022;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Umask:", 0) == 0) {
        m = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        break;
      }
    }
    return m;
  }();
  return mask;
}

}  // namespace

mode_t limitedByUmask(mode_t bits) {
  return static_cast<mode_t>(bits & 0777 & ~processUmask());
}

mode_t defaultFileMode() {
  return limitedByUmask(0666);
}

mode_t modeReplacing(int folderFd, const fs::path& name, mode_t newFileBits) {
  struct stat st {};
  if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    return st.st_mode & 07777;
  }
  return newFileBits;
}

mode_t folderModeFor(mode_t fileBits) {
  mode_t mode = fileBits & 0777;
  if (mode & S_IRUSR) mode |= S_IXUSR;
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  return mode;
}

std::size_t maxNameLength(const fs::path& folder, int folderFd) {
  const long limit = folderFd >= 0
                         ? ::fpathconf(folderFd, _PC_NAME_MAX)
                         : ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

TempOutput TempOutput::create(const fs::path& preferred, const fs::path& shownAs, mode_t mode,
                              bool allowUnnamed) {
  const fs::path folder = preferred.parent_path().empty() ? fs::path(".") : preferred.parent_path();
  if (allowUnnamed) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0) {
      File file = File::adopt(fd, shownAs);
      if (::fchmod(fd, mode) != 0) throw FileSystemError("Cannot set the mode of", shownAs, errno);
      return TempOutput(std::move(file), folder, true);
    }
    // Not supported here (or the folder refuses it): a named temporary file reports why.
  }
  // A temporary name is longer than the name it serves; where that is too long for the folder,
  // a short random name takes its place, so a long file name never makes a run fail.
  const std::size_t limit = maxNameLength(preferred.parent_path());
  if (preferred.filename().string().size() <= limit) {
    File file = File::createExclusive(preferred, mode);
    if (file.isOpen()) {
      file.showAs(shownAs);
      return TempOutput(std::move(file), preferred, false);
    }
  }
  // Taken: the user's file of that name stays untouched; try "<name>.<random>.tmp" beside it.
  std::string base = preferred.filename().string();
  std::string suffix;
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".tmp") == 0) {
    base.resize(base.size() - 4);
    suffix = ".tmp";
  }
  UniqueFile unique = createUniqueFile(
      [&](const std::string& r) {
        std::string name = base + "." + r + suffix;
        if (name.size() > limit) name = ".zelk-" + r + ".tmp";
        return preferred.parent_path() / name;
      },
      mode);
  unique.file.showAs(shownAs);
  return TempOutput(std::move(unique.file), std::move(unique.name), false);
}

UniqueFile createUniqueFile(const std::function<fs::path(const std::string&)>& nameFor, mode_t mode,
                            int folderFd, const fs::path& shownFolder,
                            const std::function<std::string()>& randomName) {
  SecureRandom random;
  fs::path name;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = nameFor(randomName ? randomName() : random.name());
    File file = File::createExclusiveAt(folderFd, name, mode, shownFolder / name);
    if (file.isOpen()) return {std::move(file), std::move(name)};
  }
  throw FileSystemError("Cannot create a temporary file like", shownFolder / name, EEXIST);
}

TempOutput::~TempOutput() {
  if (!_done && !_path.empty()) discard();
}

void TempOutput::discard() {
  _file = File();  // an unnamed file vanishes with its descriptor
  if (!_done && !_unnamed) ::unlink(_path.c_str());
  _done = true;
  _registration.release();
}

void TempOutput::prepareCommit(mode_t finalMode, bool replacing) {
  if (::fchmod(_file.fd(), finalMode) != 0)
    throw FileSystemError("Cannot set the mode of", _file.path(), errno);
  if (replacing) _file.syncData();
  // An unnamed file keeps its descriptor until it has its name.
  if (!_unnamed) _file.close();
}

bool TempOutput::linkTo(const fs::path& target) {
  // AT_EMPTY_PATH needs a capability that ordinary users lack; the descriptor's entry in /proc
  // does the same for everyone.
  if (::linkat(_file.fd(), "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(_file.fd());
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
  throw FileSystemError("Cannot write", target, errno);
}

void TempOutput::commitReplacing(const fs::path& target, mode_t finalMode) {
  struct stat st {};
  const bool replacing = ::lstat(target.c_str(), &st) == 0;
  prepareCommit(modeReplacing(AT_FDCWD, target, finalMode), replacing);
  if (_unnamed) {
    // A name of its own beside the target first, then renamed over it: the target is replaced
    // in one step, never missing and never half written.
    if (!replacing && linkTo(target)) {
      _file.close();
      _done = true;
      _registration.release();
      return;
    }
    SecureRandom random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const fs::path named = _path / (".zelk-" + random.name() + ".tmp");
      if (!linkTo(named)) continue;
      if (::rename(named.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(named.c_str());
        throw FileSystemError("Cannot write", target, err);
      }
      _file.close();
      _done = true;
      _registration.release();
      return;
    }
    throw FileSystemError("Cannot write", target, EEXIST);
  }
  if (::rename(_path.c_str(), target.c_str()) != 0) {
    throw FileSystemError("Cannot write", target, errno);
  }
  _done = true;
  _registration.release();
}

fs::path TempOutput::commitKeepingExisting(const std::function<fs::path(int)>& candidate,
                                           mode_t finalMode) {
  prepareCommit(finalMode, false);
  for (int i = 1; i < 100000; ++i) {
    const fs::path target = candidate(i);
    if (_unnamed) {
      if (!linkTo(target)) continue;  // a link never replaces
      _file.close();
      _done = true;
      _registration.release();
      return target;
    }
    if (::renameat2(AT_FDCWD, _path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      _done = true;
      _registration.release();
      return target;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) throw FileSystemError("Cannot write", target, errno);
    // The file system cannot rename without replacing: a hard link fails just as safely.
    if (::link(_path.c_str(), target.c_str()) == 0) {
      ::unlink(_path.c_str());
      _done = true;
      _registration.release();
      return target;
    }
    if (errno != EEXIST) throw FileSystemError("Cannot write", target, errno);
  }
  throw FileSystemError("Cannot write", candidate(1), EEXIST);
}

}  // namespace zelk
