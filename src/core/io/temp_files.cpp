#include "io/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "crypto/random.h"
#include "errors.h"
#include "logger.h"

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

namespace {

// Named temporary files carry an exclusive lock for as long as their run lives, and a lock dies
// with its process: a file in the private directory whose lock can be taken is a dead run's.
// Creating one there happens under a shared lock on the directory itself, clearing under an
// exclusive one, so a file is never taken for dead between its creation and its lock.
constexpr const char* kLeftoverPrefix = "zelk_";

File openDirectoryLock(const fs::path& dir) {
  return File::adopt(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir);
}

void removeDeadLeftoversOnce(const fs::path& dir) {
  static std::mutex mutex;
  static std::set<std::string> cleared;
  const std::lock_guard<std::mutex> guard(mutex);
  if (cleared.insert(dir.string()).second) removeLeftoversOfDeadRuns(dir);
}

}  // namespace

namespace {

std::string errnoText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Why `dir` cannot serve as this user's private directory, or nothing when it can; a directory
// of the user's that only has the wrong mode is made private here. Examined through one
// descriptor opened without following a link, so what is examined is what is changed.
std::optional<std::string> whyNotPrivate(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int openError = errno;
  const File handle = File::adopt(fd, dir);
  if (!handle.isOpen()) {
    if (openError == ELOOP) return "it is a symbolic link";
    if (openError == ENOTDIR) return "it is not a directory";
    return errnoText(openError);
  }
  struct stat st {};
  if (::fstat(handle.fd(), &st) != 0) return errnoText(errno);
  if (st.st_uid != ::geteuid()) return "it belongs to another user";
  // Others could have put anything in it while it was open to them, and it would stay there
  // after a change of mode.
  if ((st.st_mode & 022) != 0) return "others may write in it";
  if ((st.st_mode & 07777) != 0700 && ::fchmod(handle.fd(), 0700) != 0) {
    return "it cannot be made private: " + errnoText(errno);
  }
  return std::nullopt;
}

// A new private directory beside the fixed name, for when that name is not the user's: made
// under a random name that nobody else can have taken.
fs::path makeReplacementDirectory(const fs::path& system) {
  std::string pattern = (system / ("zelk-" + std::to_string(::geteuid()) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw FileSystemError("Cannot create", pattern, errno);
  const fs::path dir = pattern;
  if (const std::optional<std::string> why = whyNotPrivate(dir)) {
    throw FileSystemError("Refusing the temporary directory", dir, *why);
  }
  return dir;
}

// The private directory in use for each system temporary directory (the environment may name
// another between calls); a name once replaced stays replaced for the rest of the process.
std::mutex inUseMutex;
std::map<std::string, fs::path>& directoriesInUse() {
  static std::map<std::string, fs::path> inUse;
  return inUse;
}

fs::path fixedPrivateName(const fs::path& system) {
  return system / ("zelk-" + std::to_string(::geteuid()));
}

}  // namespace

fs::path privateTempDirectoryPath() {
  const fs::path system = systemTempDirectory();
  const fs::path fixed = fixedPrivateName(system);
  {
    const std::lock_guard<std::mutex> guard(inUseMutex);
    const auto used = directoriesInUse().find(system.string());
    struct stat st {};
    // Nothing there yet: nothing to find, and nothing is made for asking.
    if ((used == directoriesInUse().end() || used->second == fixed) &&
        ::lstat(fixed.c_str(), &st) != 0 && errno == ENOENT) {
      return fixed;
    }
  }
  // Something is there: what it is decides which directory is in use, the fixed name or the one
  // that replaces it, exactly as for a run that writes there.
  return privateTempDirectory();
}

fs::path privateTempDirectory() {
  const fs::path system = systemTempDirectory();
  const fs::path fixed = fixedPrivateName(system);
  const std::lock_guard<std::mutex> guard(inUseMutex);
  auto& inUse = directoriesInUse();
  const auto used = inUse.find(system.string());
  const fs::path current = used == inUse.end() ? fixed : used->second;
  if (current == fixed && ::mkdir(fixed.c_str(), 0700) != 0 && errno != EEXIST) {
    throw FileSystemError("Cannot create", fixed, errno);
  }
  fs::path dir = current;
  if (const std::optional<std::string> why = whyNotPrivate(current)) {
    // Anyone may make that name first in a shared temporary directory; the user's runs must
    // not depend on it, nor ever write into what someone else controls.
    dir = makeReplacementDirectory(system);
    logger().warning("The temporary directory \"" + current.string() + "\" is not usable (" + *why +
                     "); using \"" + dir.string() + "\" instead");
  }
  inUse[system.string()] = dir;
  removeDeadLeftoversOnce(dir);
  return dir;
}

namespace {

// Removes `name` in `folder` when it is a regular file that nobody holds locked, and is still the
// file that was examined. With `links`, a link to a regular file goes too (the link, never what
// it points to). True when it was removed.
bool removeIfUnlocked(const File& folder, const std::string& name, bool links) {
  struct stat named {};
  if (::fstatat(folder.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(named.st_mode)) {
    struct stat target {};
    return links && ::fstatat(folder.fd(), name.c_str(), &target, 0) == 0 &&
           S_ISREG(target.st_mode) && ::unlinkat(folder.fd(), name.c_str(), 0) == 0;
  }
  if (!S_ISREG(named.st_mode)) return false;
  const int fd =
      ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat open {};
  const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &open) == 0 &&
                       S_ISREG(open.st_mode) && named.st_ino == open.st_ino &&
                       named.st_dev == open.st_dev && ::unlinkat(folder.fd(), name.c_str(), 0) == 0;
  ::close(fd);
  return removed;
}

}  // namespace

void removeLeftoversOfDeadRuns(const fs::path& dir) {
  File lock = openDirectoryLock(dir);
  // Another run is creating a file just now: its own leftovers can wait for the next run.
  if (!lock.isOpen() || ::flock(lock.fd(), LOCK_EX | LOCK_NB) != 0) return;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kLeftoverPrefix, 0) == 0) removeIfUnlocked(lock, name, false);
  }
}

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The random part of a temporary name: 8 characters of a-z0-9.
bool isRandomPart(const std::string& text) {
  if (text.size() != 8) return false;
  for (const char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Whether `name` is a temporary name that only this program gives a file in a user's folder:
// never one a user's own file could plausibly have.
bool isOurTemporaryName(const std::string& name, const File& folder) {
  for (const char* suffix : {".tmp", ".part"}) {
    if (name.rfind(".zelk-", 0) == 0 && endsWith(name, suffix)) {
      return isRandomPart(name.substr(6, name.size() - 6 - std::strlen(suffix)));
    }
  }
  // A decryption's plaintext buffer: beside its container, which a run never removes.
  std::string container;
  if (endsWith(name, ".dec.tmp")) {
    container = name.substr(0, name.size() - 8);
  } else if (endsWith(name, ".tmp") && name.size() > 17 &&
             name.compare(name.size() - 17, 5, ".dec.") == 0 &&
             isRandomPart(name.substr(name.size() - 12, 8))) {
    container = name.substr(0, name.size() - 17);
  }
  struct stat st {};
  return !container.empty() &&
         ::fstatat(folder.fd(), container.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode);
}

void removeOurDeadFilesIn(const fs::path& folder) {
  File dir = File::adopt(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder);
  if (!dir.isOpen()) return;
  DIR* listing = ::fdopendir(::dup(dir.fd()));
  if (listing == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.rfind(".zelk-", 0) == 0 || endsWith(name, ".tmp")) names.push_back(name);
  }
  ::closedir(listing);
  for (const std::string& name : names) {
    if (isOurTemporaryName(name, dir)) removeIfUnlocked(dir, name, false);
  }
}

}  // namespace

void removeLeftoversOfDeadRunsFor(const fs::path& folder) {
  try {
    privateTempDirectoryPath();  // where the directory exists, its first use clears it
  } catch (const std::exception&) {
    // No temporary directory here: nothing of it to clear.
  }
  static std::mutex mutex;
  static std::set<std::string> cleared;
  std::error_code ec;
  const fs::path key = fs::weakly_canonical(folder.empty() ? fs::path(".") : folder, ec);
  {
    const std::lock_guard<std::mutex> guard(mutex);
    if (!cleared.insert(key.string()).second) return;
  }
  removeOurDeadFilesIn(folder);
}

ClearedFiles clearTemporaryFiles(const fs::path& dir) {
  ClearedFiles cleared;
  // Never through a link: a link in the shared temporary directory under our name could point
  // anywhere, and everything in its target would go.
  File lock =
      File::adopt(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), dir);
  if (!lock.isOpen()) {
    if (errno == ENOENT) return cleared;
    if (errno == ELOOP || errno == ENOTDIR)
      throw FileSystemError("Refusing the temporary directory", dir,
                            "it is not a directory of this user");
    throw FileSystemError("Cannot open", dir, errno);
  }
  struct stat st {};
  if (::fstat(lock.fd(), &st) != 0) throw FileSystemError("Cannot examine", dir, errno);
  if (st.st_uid != ::geteuid())
    throw FileSystemError("Refusing the temporary directory", dir,
                          "it is not a directory of this user");
  cleared.existed = true;
  // Waits for a run that is creating a file there: its file is locked once it exists.
  ::flock(lock.fd(), LOCK_EX);
  DIR* listing = ::fdopendir(::dup(lock.fd()));
  if (listing == nullptr) throw FileSystemError("Cannot list", dir, errno);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int listError = errno;
  ::closedir(listing);
  if (listError != 0) throw FileSystemError("Cannot list", dir, listError);
  for (const std::string& name : names) {
    if (removeIfUnlocked(lock, name, true))
      ++cleared.removed;
    else
      ++cleared.kept;
  }
  return cleared;
}

TempOutput privateTemporary(const std::string& name, mode_t mode, bool allowUnnamed) {
  const fs::path dir = privateTempDirectory();
  File lock = openDirectoryLock(dir);
  if (lock.isOpen()) ::flock(lock.fd(), LOCK_SH);
  return TempOutput::create(dir / name, dir / name, mode, allowUnnamed);
}

File anonymousPrivateFile() {
  const fs::path dir = privateTempDirectory();
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return File::adopt(fd, dir);
  UniqueFile named =
      createUniqueFile([&](const std::string& r) { return dir / ("zelk_" + r + ".pipe"); }, 0600);
  if (::unlink(named.name.c_str()) != 0) {
    throw FileSystemError("Cannot remove", named.name, errno);
  }
  named.file.showAs(dir);
  return std::move(named.file);
}

std::uint64_t copyFromDescriptor(int fd, File& to, const fs::path& shownAs) {
  std::vector<char> buffer(1 << 20);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileSystemError("Cannot read", shownAs, errno);
    if (n == 0) {
      if (::lseek(to.fd(), 0, SEEK_SET) != 0) throw FileSystemError("Cannot read", shownAs, errno);
      return total;
    }
    to.writeAll(buffer.data(), static_cast<std::size_t>(n));
    total += static_cast<std::uint64_t>(n);
  }
}

void copyToDescriptor(File& from, int fd, const fs::path& shownAs) {
  std::vector<char> buffer(1 << 20);
  std::uint64_t offset = 0;
  for (;;) {
    const std::size_t n = from.readAt(buffer.data(), buffer.size(), offset);
    if (n == 0) return;
    offset += n;
    writeAllTo(fd, buffer.data(), n, shownAs);
  }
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
      setMode(fd, mode, shownAs);
      return TempOutput(std::move(file), File(), folder, {}, true);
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
      return TempOutput(std::move(file), File(), preferred, preferred, false);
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
  const fs::path name = unique.name;
  return TempOutput(std::move(unique.file), File(), name, name, false);
}

std::optional<TempOutput> TempOutput::createUnnamed(const fs::path& folder, const fs::path& shownAs,
                                                    mode_t mode) {
  const fs::path dir = folder.empty() ? fs::path(".") : folder;
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd < 0) return std::nullopt;
  File file = File::adopt(fd, shownAs);
  setMode(fd, mode, shownAs);
  return TempOutput(std::move(file), File(), dir, {}, true);
}

std::optional<std::uint64_t> freeSpace(const fs::path& folder) {
  struct statvfs space {};
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &space) != 0) return std::nullopt;
  return std::uint64_t{space.f_bavail} * space.f_frsize;
}

std::optional<dev_t> deviceOf(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

TempOutput TempOutput::createIn(const File& folder, const fs::path& shownFolder,
                                const std::function<fs::path(const std::string&)>& nameFor,
                                const fs::path& shownAs, mode_t mode,
                                std::optional<mode_t> modeAhead) {
  const mode_t unnamedMode = modeAhead.value_or(mode);
  const int fd = ::openat(folder.fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, unnamedMode);
  if (fd >= 0) {
    File file = File::adopt(fd, shownAs);
    setMode(fd, unnamedMode, shownAs);
    TempOutput out(std::move(file), File(), {}, {}, true);
    out._borrowedFolder = folder.fd();
    if (modeAhead) out._modeAhead = modeAhead;
    return out;
  }
  UniqueFile unique = createUniqueFile(nameFor, mode, folder.fd(), shownFolder);
  unique.file.showAs(shownAs);
  const fs::path name = unique.name;
  TempOutput out(std::move(unique.file), File(), name, shownFolder / name, false);
  out._borrowedFolder = folder.fd();
  return out;
}

TempOutput::TempOutput(File file, File folder, fs::path path, const fs::path& registeredAs,
                       bool unnamed)
    : _file(std::move(file)),
      _folder(std::move(folder)),
      _path(std::move(path)),
      _unnamed(unnamed) {
  // Held until the file is committed or removed; it tells a live run's file from a dead one's.
  // An unnamed file takes it only when it is given a temporary name on its way to its final one:
  // until then no other run can find it.
  if (_unnamed) return;
  ::flock(_file.fd(), LOCK_EX | LOCK_NB);
  _registration = RegisteredTemporary(registeredAs);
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
  if (!_done && (_unnamed || !_path.empty())) discard();
}

int TempOutput::folderFd() const {
  if (_folder.isOpen()) return _folder.fd();
  return _borrowedFolder >= 0 ? _borrowedFolder : AT_FDCWD;
}

void TempOutput::discard() {
  _file = File();  // an unnamed file vanishes with its descriptor
  if (!_done && !_unnamed) ::unlinkat(folderFd(), _path.c_str(), 0);
  _done = true;
  _registration.release();
}

void TempOutput::setModeAhead(mode_t mode) {
  if (!_unnamed || !_file.isOpen()) return;
  setMode(_file.fd(), mode, _file.path());
  _modeAhead = mode;
}

void TempOutput::prepareCommit(mode_t finalMode, bool replacing) {
  if (!_file.isOpen()) {
    // An earlier commit found its name taken and closed the file under its temporary name.
    const fs::path shown = _file.path();
    _file =
        File::adopt(::openat(folderFd(), _path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC), shown);
    if (!_file.isOpen()) throw FileSystemError("Cannot write", shown, errno);
    ::flock(_file.fd(), LOCK_EX | LOCK_NB);
  }
  if (_modeAhead != finalMode) setMode(_file.fd(), finalMode, _file.path());
  if (replacing) _file.syncData();
  // An unnamed file keeps its descriptor until it has its name; a named one is closed first,
  // so that a delayed write error is reported before the file takes its name.
  if (!_unnamed) _file.close();
}

void TempOutput::finish() {
  _file.close();
  _done = true;
  _registration.release();
}

bool TempOutput::linkTo(const fs::path& target) {
  // AT_EMPTY_PATH needs a capability that ordinary users lack; the descriptor's entry in /proc
  // does the same for everyone.
  if (::linkat(_file.fd(), "", folderFd(), target.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(_file.fd());
  if (::linkat(AT_FDCWD, self.c_str(), folderFd(), target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
  throw FileSystemError("Cannot write", _file.path(), errno);
}

void TempOutput::commitReplacing(const fs::path& target, mode_t finalMode) {
  struct stat st {};
  const bool replacing = ::fstatat(folderFd(), target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  prepareCommit(modeReplacing(folderFd(), target, finalMode), replacing);
  const fs::path shown = _file.path();
  if (_unnamed) {
    // A name of its own beside the target first, then renamed over it: the target is replaced
    // in one step, never missing and never half written.
    if (!replacing && linkTo(target)) return finish();
    ::flock(_file.fd(), LOCK_EX | LOCK_NB);  // before it has a name that another run can see
    SecureRandom random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const fs::path named = _path / (".zelk-" + random.name() + ".tmp");
      if (!linkTo(named)) continue;
      if (::renameat(folderFd(), named.c_str(), folderFd(), target.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(folderFd(), named.c_str(), 0);
        throw FileSystemError("Cannot write", shown, err);
      }
      return finish();
    }
    throw FileSystemError("Cannot write", shown, EEXIST);
  }
  if (::renameat(folderFd(), _path.c_str(), folderFd(), target.c_str()) != 0) {
    throw FileSystemError("Cannot write", shown, errno);
  }
  finish();
}

bool TempOutput::takeFreeName(const fs::path& target) {
  if (_unnamed) return linkTo(target);  // a link never replaces
  if (::renameat2(folderFd(), _path.c_str(), folderFd(), target.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) throw FileSystemError("Cannot write", target, errno);
  // The file system cannot rename without replacing: a hard link fails just as safely.
  if (::linkat(folderFd(), _path.c_str(), folderFd(), target.c_str(), 0) == 0) {
    ::unlinkat(folderFd(), _path.c_str(), 0);
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) {
    throw FileSystemError("Cannot write", target, errno);
  }
  // Nor links (FAT, many FUSE file systems): the name is looked at just before the rename, the
  // best such a file system allows.
  struct stat st {};
  if (::fstatat(folderFd(), target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    return false;
  }
  if (::renameat(folderFd(), _path.c_str(), folderFd(), target.c_str()) != 0) {
    throw FileSystemError("Cannot write", target, errno);
  }
  return true;
}

bool TempOutput::commitIfFree(const fs::path& target, mode_t finalMode) {
  prepareCommit(finalMode, false);
  if (!takeFreeName(target)) return false;
  finish();
  return true;
}

fs::path TempOutput::commitKeepingExisting(const std::function<fs::path(int)>& candidate,
                                           mode_t finalMode) {
  prepareCommit(finalMode, false);
  for (int i = 1; i < 100000; ++i) {
    const fs::path target = candidate(i);
    if (!takeFreeName(target)) continue;
    finish();
    return target;
  }
  throw FileSystemError("Cannot write", candidate(1), EEXIST);
}

}  // namespace zelk
