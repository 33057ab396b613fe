#include "archive/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <string>

#include "crypto/random.h"
#include "errors.h"
#include "io/file.h"
#include "io/temp_files.h"

namespace zelk {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> splitComponents(const std::string& name, bool backslashToo) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : name) {
    if (c == '/' || (backslashToo && c == '\\')) {
      parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  parts.push_back(current);
  return parts;
}

void checkEntryName(const std::string& name) {
  auto refuse = [&](const std::string& why) {
    throw ArchiveError("Refusing the entry \"" + name + "\": " + why);
  };
  if (name.empty()) refuse("the name is empty");
  if (name[0] == '/' || name[0] == '\\') refuse("the name is absolute");
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    refuse("the name carries a drive letter");
  }
  for (const std::string& part : splitComponents(name, true)) {
    if (part == "..") refuse("the name leads out of the target folder");
  }
}

std::string zipText(zip_error_t* error) {
  return zip_error_strerror(error);
}

}  // namespace

std::vector<fs::path> extractZipArchive(const fs::path& archivePath, const fs::path& targetFolder,
                                        const std::vector<fs::path>& protectedFiles,
                                        std::uint64_t diskReserve) {
  int errorCode = 0;
  // ZIP_CHECKCONS refuses archives whose central directory and local headers disagree, which
  // includes entries that overlap one another.
  zip_t* raw = zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &errorCode);
  if (raw == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, errorCode);
    const std::string text = zipText(&error);
    zip_error_fini(&error);
    throw ArchiveError("Not a valid ZIP archive: " + text);
  }
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(raw, zip_discard);

  const fs::path folder = targetFolder.empty() ? fs::path(".") : targetFolder;
  const int rootFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) throw FileSystemError("Cannot open", folder, errno);
  File root = File::adopt(rootFd, folder);

  std::vector<struct stat> protectedStats;
  for (const fs::path& p : protectedFiles) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) protectedStats.push_back(st);
  }

  std::vector<fs::path> written;
  std::vector<char> buffer(1 << 20);
  SecureRandom random;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    const auto i = static_cast<zip_uint64_t>(index);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), i, 0, &st) != 0 || st.name == nullptr) {
      throw ArchiveError("Cannot read an entry: " + zipText(zip_get_error(archive.get())));
    }
    const std::string name = st.name;
    if (!name.empty() && name.back() == '/') continue;  // a directory entry
    checkEntryName(name);

    // Walk the subfolders of the name, creating them inside the target and never through a link.
    std::vector<std::string> parts = splitComponents(name, false);
    const std::string fileName = parts.back();
    parts.pop_back();
    File dir = File::adopt(::dup(root.fd()), folder);
    fs::path shown = folder;
    for (const std::string& part : parts) {
      if (part.empty() || part == ".") continue;
      shown /= part;
      if (::mkdirat(dir.fd(), part.c_str(), 0777) != 0 && errno != EEXIST) {
        throw FileSystemError("Cannot create", shown, errno);
      }
      File next = File::adopt(
          ::openat(dir.fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), shown);
      if (!next.isOpen()) {
        throw ArchiveError("Refusing the entry \"" + name + "\": \"" + shown.string() +
                           "\" is not a folder inside the target folder");
      }
      dir = std::move(next);
    }
    if (fileName.empty() || fileName == ".") continue;
    const fs::path target = shown / fileName;

    struct stat existing {};
    if (::fstatat(dir.fd(), fileName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
      for (const struct stat& p : protectedStats) {
        if (existing.st_dev == p.st_dev && existing.st_ino == p.st_ino) {
          throw ArchiveError("Refusing the entry \"" + name + "\": it would replace \"" +
                             target.string() + "\", which is being decrypted");
        }
      }
    }

    const bool sizeKnown = (st.valid & ZIP_STAT_SIZE) != 0;
    struct statvfs space {};
    if (sizeKnown && ::fstatvfs(dir.fd(), &space) == 0) {
      const std::uint64_t available = std::uint64_t{space.f_bavail} * space.f_frsize;
      if (st.size > available || available - st.size < diskReserve) {
        throw ArchiveError("Refusing the entry \"" + name + "\": its " + std::to_string(st.size) +
                           " bytes would fill the disk");
      }
    }

    // Write beside the target, then rename over it: a link at the name is replaced, not followed,
    // and a failure leaves the old file as it was.
    std::string tempName;
    File output;
    for (int attempt = 0; attempt < 100 && !output.isOpen(); ++attempt) {
      tempName = "." + fileName + "." + random.name() + ".part";
      const int fd = ::openat(dir.fd(), tempName.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0 && errno != EEXIST)
        throw FileSystemError("Cannot create", shown / tempName, errno);
      if (fd >= 0) output = File::adopt(fd, target);
    }
    if (!output.isOpen()) throw FileSystemError("Cannot create", shown / tempName, EEXIST);
    auto removeTemp = [&] { ::unlinkat(dir.fd(), tempName.c_str(), 0); };
    try {
      zip_file_t* entry = zip_fopen_index(archive.get(), i, 0);
      if (entry == nullptr) {
        throw ArchiveError("Cannot read the entry \"" + name +
                           "\": " + zipText(zip_get_error(archive.get())));
      }
      std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entryCloser(entry, zip_fclose);
      std::uint64_t total = 0;
      for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
        if (n < 0) {
          throw ArchiveError("Cannot read the entry \"" + name +
                             "\": " + zipText(zip_file_get_error(entry)));
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        if (sizeKnown && total > st.size) {
          throw ArchiveError("Refusing the entry \"" + name + "\": it is larger than it declares");
        }
        output.writeAll(buffer.data(), static_cast<std::size_t>(n));
      }
      if (::fchmod(output.fd(), defaultFileMode()) != 0) {
        throw FileSystemError("Cannot write", target, errno);
      }
      output.close();
      if (::renameat(dir.fd(), tempName.c_str(), dir.fd(), fileName.c_str()) != 0) {
        throw FileSystemError("Cannot write", target, errno);
      }
    } catch (...) {
      removeTemp();
      throw;
    }
    written.push_back(target);
  }
  return written;
}

}  // namespace zelk
