#pragma once
// Packing a group of files into one ZIP archive with libzip. Files are streamed from disk when the
// archive is written, so memory does not grow with their size.
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zelk {

struct ZipEntrySource {
  std::string name;              // entry name (UTF-8)
  std::filesystem::path source;  // file whose content it holds
};

// Writes the archive to `archivePath` (an existing empty file the caller created), one
// deflate-compressed entry per element in order, each stamped with `time`. With no entries the
// result is the 22-byte empty archive.
void writeZipArchive(const std::filesystem::path& archivePath,
                     const std::vector<ZipEntrySource>& entries, std::time_t time);

}  // namespace zelk
