#include "archive/zip_pack.h"

#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "archive/zip_error.h"
#include "errors.h"
#include "io/file.h"
#include "utils/unique_handle.h"

namespace zelk {

namespace {

std::string zipErrorText(zip_t* archive) {
  return zip_error_strerror(zip_get_error(archive));
}

}  // namespace

void writeZipArchive(const std::filesystem::path& archivePath,
                     const std::vector<ZipEntrySource>& entries, std::time_t time) {
  if (entries.empty()) {
    // libzip removes an archive without entries instead of writing one: write the end-of-central-
    // directory record of an empty archive ourselves.
    static const std::uint8_t kEmptyArchive[22] = {'P', 'K', 5, 6};
    // Opened without O_CREAT or O_TRUNC: it stays the file the caller made, with its mode.
    File out =
        File::adopt(::open(archivePath.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC), archivePath);
    if (!out.isOpen()) throw FileSystemError("Cannot write", archivePath, errno);
    out.writeAll(kEmptyArchive, sizeof kEmptyArchive);
    out.close();
    return;
  }

  int errorCode = 0;
  // Discarded, with nothing written, unless zip_close() below succeeds.
  std::unique_ptr<zip_t, FreeWith<&zip_discard>> owned(
      zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode));
  if (!owned) throw ArchiveError("Cannot create the ZIP archive: " + zipOpenError(errorCode));
  zip_t* archive = owned.get();
  auto fail = [&](const std::string& what) {
    throw ArchiveError(what + ": " + zipErrorText(archive));
  };
  for (const ZipEntrySource& entry : entries) {
    zip_source_t* source = zip_source_file(archive, entry.source.c_str(), 0, -1);
    if (source == nullptr) fail("Cannot add \"" + entry.source.string() + "\" to the ZIP archive");
    // A second file of the same name takes the place of the first.
    const zip_int64_t index =
        zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      fail("Cannot add \"" + entry.source.string() + "\" to the ZIP archive");
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(archive, i, time, 0) != 0) {
      fail("Cannot add \"" + entry.source.string() + "\" to the ZIP archive");
    }
  }
  if (zip_close(archive) != 0) fail("Cannot write the ZIP archive");
  (void)owned.release();  // zip_close() has freed it
}

}  // namespace zelk
