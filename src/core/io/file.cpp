/*
 * Wraps POSIX descriptors in a move-only owner that closes its descriptor when destroyed or
 * assigned over, and turns failed calls into FileSystemError with the path to show. Opening and
 * exclusive creation are factories that hand out a File only once type or mode is settled. The
 * transfer functions loop over short transfers and interrupted calls. Positional reads and writes
 * leave the descriptor's own position alone, so they can be mixed with sequential ones.
 */
#include "io/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "errors.h"

namespace zelk {

bool pathExists(const std::filesystem::path& path) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  return exists || (ec && ec != std::errc::no_such_file_or_directory);
}

File::~File() {
  if (_fd >= 0) ::close(_fd);
}

File::File(File&& other) noexcept : _fd(other._fd), _path(std::move(other._path)) {
  // The source gives up the descriptor; otherwise both destructors would close the same number,
  // which may by then belong to another file.
  other._fd = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (_fd >= 0) ::close(_fd);
    _fd = other._fd;
    _path = std::move(other._path);
    other._fd = -1;
  }
  return *this;
}

File File::openRead(const std::filesystem::path& path, bool regularOnly) {
  // Opening a FIFO for reading normally waits for a writer. O_NONBLOCK makes the open return at
  // once, so that the type check below can refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
  if (fd < 0) throw FileSystemError("Cannot open", path, errno);
  // From here the File owns the descriptor, so each throw below closes it. The checks use fstat on
  // the open descriptor, not the path, which could name something else by now.
  File file(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw FileSystemError("Cannot examine", path, errno);
  if (S_ISDIR(st.st_mode)) throw FileSystemError("Cannot read", path, EISDIR);
  if (!regularOnly) return file;
  if (!S_ISREG(st.st_mode)) throw FileSystemError("Cannot read", path, "it is not a regular file");
  // Reads of a regular file ignore it, but nothing downstream should see a non-blocking file.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    throw FileSystemError("Cannot open", path, errno);
  return file;
}

File File::createExclusive(const std::filesystem::path& path, mode_t mode) {
  return createExclusiveAt(AT_FDCWD, path, mode, path);
}

File File::createExclusiveAt(int folderFd, const std::filesystem::path& name, mode_t mode,
                             const std::filesystem::path& shownAs) {
  const int fd =
      ::openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == EEXIST) return File();
    throw FileSystemError("Cannot create", shownAs, errno);
  }
  // The umask may have narrowed the mode; for private files that is fine, but state it exactly.
  try {
    // No File owns the descriptor yet, so a failure here has to close it and remove the new, still
    // empty file by hand.
    setMode(fd, mode, shownAs);
  } catch (...) {
    ::close(fd);
    ::unlinkat(folderFd, name.c_str(), 0);
    throw;
  }
  return File(fd, shownAs);
}

void setMode(int fd, mode_t mode, const std::filesystem::path& shownAs) {
  if (::fchmod(fd, mode) == 0) return;
  const int err = errno;
  if (err == EPERM || err == ENOSYS || err == EOPNOTSUPP) return;
  throw FileSystemError("Cannot set the mode of", shownAs, err);
}

std::size_t File::read(void* buffer, std::size_t length) {
  std::size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < length) {
    // A short read moves on by what arrived: of 10 bytes wanted, a first read of 4 leaves 6 to ask
    // for at p + 4. Only a read of 0 ends the loop early.
    const ssize_t n = ::read(_fd, p + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileSystemError("Cannot read", _path, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t File::readAt(void* buffer, std::size_t length, std::uint64_t offset) {
  std::size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < length) {
    // pread takes its offset explicitly, so the offset must advance with done just as the buffer
    // address does.
    const ssize_t n = ::pread(_fd, p + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileSystemError("Cannot read", _path, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void writeAllTo(int fd, const void* buffer, std::size_t length,
                const std::filesystem::path& shownAs) {
  const auto* p = static_cast<const char*>(buffer);
  while (length > 0) {
    const ssize_t n = ::write(fd, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileSystemError("Cannot write", shownAs, errno);
    }
    p += n;
    length -= static_cast<std::size_t>(n);
  }
}

void File::writeAll(const void* buffer, std::size_t length) {
  writeAllTo(_fd, buffer, length, _path);
}

void File::writeAllAt(const void* buffer, std::size_t length, std::uint64_t offset) {
  const auto* p = static_cast<const char*>(buffer);
  while (length > 0) {
    const ssize_t n = ::pwrite(_fd, p, length, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileSystemError("Cannot write", _path, errno);
    }
    p += n;
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::size_t>(n);
  }
}

std::uint64_t File::size() const {
  struct stat st {};
  if (::fstat(_fd, &st) != 0) throw FileSystemError("Cannot examine", _path, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

mode_t File::mode() const {
  struct stat st {};
  if (::fstat(_fd, &st) != 0) throw FileSystemError("Cannot examine", _path, errno);
  // The mask drops the file type bits: 0100644 becomes 0644.
  return st.st_mode & 07777;
}

std::uint64_t File::position() const {
  // Seeking by 0 from the current position moves nothing and returns where it is; a pipe has no
  // position, so it throws there.
  const off_t at = ::lseek(_fd, 0, SEEK_CUR);
  if (at < 0) throw FileSystemError("Cannot examine", _path, errno);
  return static_cast<std::uint64_t>(at);
}

void File::syncData() {
  if (::fdatasync(_fd) != 0) throw FileSystemError("Cannot flush", _path, errno);
}

void File::close() {
  if (_fd < 0) return;
  const int fd = _fd;
  // Cleared before the close, so that even when this throws, the destructor does not close the
  // number a second time.
  _fd = -1;
  // A delayed write error (NFS, quota) can show up only here.
  if (::close(fd) != 0 && errno != EINTR) throw FileSystemError("Cannot write", _path, errno);
}

}  // namespace zelk
