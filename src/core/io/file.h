#pragma once
// A file descriptor with the few operations the engine needs; every failure is a FileSystemError
// that names the path.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace zelk {

// Whether something exists at `path`. When it cannot even be examined (no permission on the
// folder), it counts as existing, so that opening it reports why.
bool pathExists(const std::filesystem::path& path);

// Gives the open file `fd` the permission bits `mode`. A file system that keeps no permission bits
// of its own (FAT on a USB stick, many FUSE and network file systems) refuses the change; the file
// then keeps what the file system gives every file. Other failures throw, naming `shownAs`.
void setMode(int fd, mode_t mode, const std::filesystem::path& shownAs);
// Writes all `length` bytes to `fd` (a file, a pipe, a terminal), however many calls it takes;
// a failure names `shownAs`.
void writeAllTo(int fd, const void* buffer, std::size_t length,
                const std::filesystem::path& shownAs);

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing regular file (or a link to one) for reading and refuses anything else:
  // a device or a FIFO would never end, or block. The open itself never blocks. With
  // `regularOnly` false, any readable file is opened (a FIFO waits for its writer), directories
  // still refused.
  static File openRead(const std::filesystem::path& path, bool regularOnly = true);
  // Creates a new file that did not exist (O_EXCL, no link followed). Returns an unopened File
  // when the name is taken; other failures throw.
  static File createExclusive(const std::filesystem::path& path, mode_t mode);
  // The same for `name` in the folder open as `folderFd` (AT_FDCWD: `name` is a path of its
  // own); `shownAs` names the file in error messages.
  static File createExclusiveAt(int folderFd, const std::filesystem::path& name, mode_t mode,
                                const std::filesystem::path& shownAs);
  // Takes ownership of an open descriptor; `path` names it in error messages.
  static File adopt(int fd, std::filesystem::path path) { return File(fd, std::move(path)); }

  bool isOpen() const { return _fd >= 0; }
  int fd() const { return _fd; }
  const std::filesystem::path& path() const { return _path; }
  // Names the file as `shown` in error messages from now on: a temporary file is reported as
  // the file it becomes, which is the one the user knows.
  void showAs(std::filesystem::path shown) { _path = std::move(shown); }

  // Reads up to `length` bytes from the current position, fewer only at the end of the file.
  std::size_t read(void* buffer, std::size_t length);
  std::size_t readAt(void* buffer, std::size_t length, std::uint64_t offset);
  void writeAll(const void* buffer, std::size_t length);
  void writeAllAt(const void* buffer, std::size_t length, std::uint64_t offset);
  std::uint64_t size() const;
  // The permission bits (and set-id and sticky bits) of the open file.
  mode_t mode() const;
  std::uint64_t position() const;
  void syncData();
  void close();

 private:
  File(int fd, std::filesystem::path path) : _fd(fd), _path(std::move(path)) {}
  int _fd = -1;
  std::filesystem::path _path;
};

}  // namespace zelk
