#include "archive/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive/zip_layout.h"
#include "errors.h"
#include "io/aligned_buffer.h"
#include "io/file.h"
#include "io/stop_request.h"
#include "io/temp_files.h"
#include "utils/unique_handle.h"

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
  if (const std::optional<std::string> why = unsafeEntryName(name)) {
    throw ArchiveError("Refusing the entry \"" + name + "\": " + *why);
  }
}

std::string zipText(zip_error_t* error) {
  return zip_error_strerror(error);
}

using ZipArchive = std::unique_ptr<zip_t, FreeWith<&zip_discard>>;
using ZipEntry = std::unique_ptr<zip_file_t, FreeWith<&zip_fclose>>;

// libzip reads the archive through a stream of its own on the same open file, so an archive
// that has no name (an unnamed temporary file) unpacks as well as one that has.
ZipArchive openWith(File& file, int flags) {
  const int fd = ::dup(file.fd());
  if (fd < 0) throw FileSystemError("Cannot read", file.path(), errno);
  FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    const int err = errno;
    ::close(fd);
    throw FileSystemError("Cannot read", file.path(), err);
  }
  zip_error_t error;
  zip_error_init(&error);
  auto fail = [&](const std::string& what) {
    const std::string text = what + zipText(&error);
    zip_error_fini(&error);
    throw ArchiveError(text);
  };
  zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
  if (source == nullptr) {
    ::fclose(stream);
    fail("Cannot read the ZIP archive: ");
  }
  ZipArchive archive(zip_open_from_source(source, flags, &error));
  if (!archive) {
    zip_source_free(source);  // closes the stream
    fail("Not a valid ZIP archive: ");
  }
  zip_error_fini(&error);
  return archive;
}

// Whether libzip read the entries that the layout check read, index by index: the same count,
// names (as stored), methods, CRCs and sizes.
bool readsAsLaid(zip_t* archive, const std::vector<ZipLayoutEntry>& layout) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) != layout.size()) return false;
  constexpr zip_uint64_t kNeeded =
      ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const ZipLayoutEntry& expected = layout[i];
    zip_stat_t st;
    zip_stat_init(&st);
    // The raw name: libzip's default converts names it takes for CP437 to UTF-8. A name holding
    // a NUL ends early here and so differs, as it would for any C reader.
    const char* raw = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
    if (raw == nullptr || zip_stat_index(archive, i, 0, &st) != 0) return false;
    if ((st.valid & kNeeded) != kNeeded || expected.name != raw || st.size != expected.size ||
        st.comp_size != expected.compressedSize || st.crc != expected.crc ||
        st.comp_method != expected.method) {
      return false;
    }
  }
  return true;
}

// The archive as libzip reads it for unpacking, refused unless every reading agrees: the layout
// check's (the last end record, whose records cover the archive), libzip's with its consistency
// check, and libzip's without it, which tools built on libzip use and which chooses among end
// records by its own rule. Only then is what gets unpacked what the archive declares.
ZipArchive openArchive(File& file) {
  const std::vector<ZipLayoutEntry> layout = readZipLayout(file);
  // ZIP_CHECKCONS refuses archives whose central directory and local headers disagree; the
  // layout check before it refuses what that misses (entries inside or across one another).
  ZipArchive archive = openWith(file, ZIP_RDONLY | ZIP_CHECKCONS);
  if (!readsAsLaid(archive.get(), layout) ||
      !readsAsLaid(openWith(file, ZIP_RDONLY).get(), layout)) {
    throw ArchiveError("Not a valid ZIP archive: it can be read in two ways");
  }
  return archive;
}

// Identities of the files that no entry may replace.
std::vector<struct stat> identitiesOf(const std::vector<fs::path>& files) {
  std::vector<struct stat> identities;
  for (const fs::path& p : files) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) identities.push_back(st);
  }
  return identities;
}

// The folder an entry goes to, its subfolders created inside the target and never reached
// through a link; `shown` becomes the folder's path for messages.
File openEntryFolder(const File& root, const fs::path& folder, const std::string& entryName,
                     const std::vector<std::string>& subfolders, mode_t folderMode,
                     fs::path& shown) {
  File dir = File::adopt(::dup(root.fd()), folder);
  shown = folder;
  for (const std::string& part : subfolders) {
    if (part.empty() || part == ".") continue;
    shown /= part;
    if (::mkdirat(dir.fd(), part.c_str(), folderMode) != 0 && errno != EEXIST) {
      throw FileSystemError("Cannot create", shown, errno);
    }
    File next = File::adopt(
        ::openat(dir.fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), shown);
    if (!next.isOpen()) {
      throw ArchiveError("Refusing the entry \"" + entryName + "\": \"" + shown.string() +
                         "\" is not a folder inside the target folder");
    }
    dir = std::move(next);
  }
  return dir;
}

void refuseProtected(const File& dir, const std::string& fileName, const std::string& entryName,
                     const fs::path& target, const std::vector<struct stat>& protectedFiles) {
  struct stat existing {};
  if (::fstatat(dir.fd(), fileName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) return;
  for (const struct stat& p : protectedFiles) {
    if (existing.st_dev == p.st_dev && existing.st_ino == p.st_ino) {
      throw ArchiveError("Refusing the entry \"" + entryName + "\": it would replace \"" +
                         target.string() + "\", which is being decrypted");
    }
  }
}

// Whether `bytes` more would leave less than `reserve` free on the disk of `folder`; a disk
// that cannot tell is given the benefit of the doubt.
bool wouldFillTheDisk(const File& folder, std::uint64_t bytes, std::uint64_t reserve) {
  struct statvfs space {};
  if (::fstatvfs(folder.fd(), &space) != 0) return false;
  const std::uint64_t available = std::uint64_t{space.f_bavail} * space.f_frsize;
  return bytes > available || available - bytes < reserve;
}

void refuseWhatWouldFillTheDisk(const File& dir, const std::string& entryName,
                                std::uint64_t declaredSize, std::uint64_t diskReserve) {
  if (wouldFillTheDisk(dir, declaredSize, diskReserve)) {
    throw ArchiveError("Refusing the entry \"" + entryName + "\": its " +
                       std::to_string(declaredSize) + " bytes would fill the disk");
  }
}

// The entries' declared sizes together, against the free space, before anything is written: an
// archive of many entries must not fill the disk one fitting entry at a time.
// Returns that total.
std::uint64_t refuseWhatWouldFillTheDiskInAll(zip_t* archive, zip_int64_t count, const File& root,
                                              std::uint64_t diskReserve) {
  std::uint64_t total = 0;
  for (zip_int64_t index = 0; index < count; ++index) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0) continue;
    if ((st.valid & ZIP_STAT_SIZE) == 0) continue;
    total = st.size > UINT64_MAX - total ? UINT64_MAX : total + st.size;
  }
  if (wouldFillTheDisk(root, total, diskReserve)) {
    throw ArchiveError("Refusing the archive: its entries hold " + std::to_string(total) +
                       " bytes in all, which would fill the disk");
  }
  return total;
}

// Writes the entry beside its target, then gives it the target's name: where the file system
// allows it the bytes have no name until they are whole, so even a killed run leaves no part of an
// entry; a link at the name is replaced, not followed, and a failure leaves the old file as it was.
void writeEntry(zip_t* archive, zip_uint64_t index, const zip_stat_t& st, const File& dir,
                const fs::path& shown, const std::string& fileName, mode_t fileMode,
                AlignedBuffer& buffer, const std::function<void(std::uint64_t)>& advanced,
                const EntryTaken& whenTaken, const StopRequest* stop) {
  const std::string name = st.name;
  const fs::path target = shown / fileName;
  // Where the file system has no unnamed files: a name that no file of the user's has, so that a
  // later run can tell a killed run's part from anything else.
  TempOutput output = TempOutput::createIn(
      dir, shown, [](const std::string& r) { return fs::path(".zelk-" + r + ".part"); }, target);
  ZipEntry entry(zip_fopen_index(archive, index, 0));
  if (!entry) {
    throw ArchiveError("Cannot read the entry \"" + name +
                       "\": " + zipText(zip_get_error(archive)));
  }
  const bool sizeKnown = (st.valid & ZIP_STAT_SIZE) != 0;
  std::uint64_t total = 0;
  for (;;) {
    stopIfRequested(stop, StopPoint::betweenPieces);
    const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (n < 0) {
      throw ArchiveError("Cannot read the entry \"" + name +
                         "\": " + zipText(zip_file_get_error(entry.get())));
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (sizeKnown && total > st.size) {
      throw ArchiveError("Refusing the entry \"" + name + "\": it is larger than it declares");
    }
    output.file().writeAll(buffer.data(), static_cast<std::size_t>(n));
    if (advanced) advanced(static_cast<std::uint64_t>(n));
  }
  if (!whenTaken) return output.commitReplacing(fileName, fileMode);
  commitOutput(output, fileName, fileMode, [&] { return whenTaken(target); });
}

// Where an entry's file goes: the target folder, its subfolders, its file name (empty for a
// folder entry).
struct EntryPlace {
  std::vector<std::string> subfolders;
  std::string fileName;
};

EntryPlace placeOf(const std::string& name) {
  EntryPlace place;
  place.subfolders = splitComponents(name, false);
  place.fileName = place.subfolders.back();
  place.subfolders.pop_back();
  return place;
}

fs::path shownTarget(const fs::path& folder, const EntryPlace& place) {
  fs::path shown = folder;
  for (const std::string& part : place.subfolders) {
    if (!part.empty() && part != ".") shown /= part;
  }
  return shown / place.fileName;
}

}  // namespace

std::uint64_t unpackDiskReserveFor(const fs::path& folder) {
  struct statvfs space {};
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &space) != 0) return kUnpackDiskReserve;
  const std::uint64_t size = std::uint64_t{space.f_blocks} * space.f_frsize;
  return std::min(kUnpackDiskReserve, size / 16);
}

std::optional<std::string> unsafeEntryName(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name[0] == '/' || name[0] == '\\') return "the name is absolute";
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return "the name carries a drive letter";
  }
  for (const std::string& part : splitComponents(name, true)) {
    if (part == "..") return "the name leads out of the target folder";
  }
  if (holdsControlCharacter(name)) return "the name holds a control character";
  return std::nullopt;
}

std::vector<fs::path> takenEntryTargets(File& archiveFile, const fs::path& targetFolder) {
  const ZipArchive archive = openArchive(archiveFile);
  const fs::path folder = targetFolder.empty() ? fs::path(".") : targetFolder;
  std::vector<fs::path> taken;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    const char* entry = zip_get_name(archive.get(), static_cast<zip_uint64_t>(index), 0);
    if (entry == nullptr) continue;
    const std::string name = entry;
    if (name.empty() || name.back() == '/' || unsafeEntryName(name)) continue;
    const EntryPlace place = placeOf(name);
    if (place.fileName.empty() || place.fileName == ".") continue;
    const fs::path target = shownTarget(folder, place);
    if (nameTaken(target) && std::find(taken.begin(), taken.end(), target) == taken.end()) {
      taken.push_back(target);
    }
  }
  return taken;
}

std::vector<fs::path> extractZipArchive(const fs::path& archivePath, const fs::path& targetFolder,
                                        const std::vector<fs::path>& protectedFiles,
                                        std::uint64_t diskReserve, mode_t fileMode) {
  File archive = File::openRead(archivePath);
  return extractZipArchive(archive, targetFolder, protectedFiles, diskReserve, fileMode);
}

std::vector<fs::path> extractZipArchive(File& archiveFile, const fs::path& targetFolder,
                                        const std::vector<fs::path>& protectedFiles,
                                        std::uint64_t diskReserve, mode_t fileMode,
                                        const UnpackProgress& unpacked, const EntryTaken& whenTaken,
                                        const StopRequest* stop) {
  const mode_t newFileMode = limitedByUmask(fileMode);
  const mode_t newFolderMode = folderModeFor(newFileMode);
  const ZipArchive archive = openArchive(archiveFile);
  const fs::path folder = targetFolder.empty() ? fs::path(".") : targetFolder;
  File root = File::adopt(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder);
  if (!root.isOpen()) throw FileSystemError("Cannot open", folder, errno);
  std::vector<struct stat> protectedIds = identitiesOf(protectedFiles);
  struct stat self {};
  if (::fstat(archiveFile.fd(), &self) == 0) protectedIds.push_back(self);

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  const std::uint64_t declared =
      refuseWhatWouldFillTheDiskInAll(archive.get(), count, root, diskReserve);
  std::uint64_t done = 0;
  std::function<void(std::uint64_t)> advanced;
  if (unpacked) {
    advanced = [&](std::uint64_t bytes) {
      done += bytes;
      unpacked(done, declared);
    };
  }

  std::vector<fs::path> written;
  AlignedBuffer buffer(1 << 20);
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

    const EntryPlace place = placeOf(name);
    const std::string& fileName = place.fileName;
    fs::path shown;
    const File dir = openEntryFolder(root, folder, name, place.subfolders, newFolderMode, shown);
    if (fileName.empty() || fileName == ".") continue;
    const fs::path target = shown / fileName;

    refuseProtected(dir, fileName, name, target, protectedIds);
    if ((st.valid & ZIP_STAT_SIZE) != 0)
      refuseWhatWouldFillTheDisk(dir, name, st.size, diskReserve);
    // A stop is looked at only until the first member stands under its name: after that it
    // would leave a group half unpacked, so the unpacking then runs to its end.
    writeEntry(archive.get(), i, st, dir, shown, fileName, newFileMode, buffer, advanced, whenTaken,
               written.empty() ? stop : nullptr);
    written.push_back(target);
  }
  return written;
}

}  // namespace zelk
