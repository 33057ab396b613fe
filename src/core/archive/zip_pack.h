#pragma once
// Packing a group of files into one ZIP archive with libzip. The files are deflated in pieces on
// worker threads, one per core, at most a few pieces per worker ahead of the archive being
// written, so memory does not grow with their size (a file that gives its size as 0, as those of
// /proc do, is read whole).
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zelk {

class StopRequest;

class File;

struct ZipEntrySource {
  std::string name;              // entry name (UTF-8)
  std::filesystem::path source;  // file whose content it holds
  // The file's size and mode as the caller found them just before, when it examined the file
  // (saves examining every member again); otherwise they are looked up here.
  bool examined = false;
  std::uint64_t size = 0;
  mode_t mode = 0;
};

// Writes the archive into `archive`, an empty file open for reading and writing (it may have no
// name at all: libzip writes through the descriptor, never by name), one deflate-compressed entry
// per element in order, each stamped with `time`: in stored blocks when the file's start does not
// shrink, otherwise deflated (docs/format.md, "Packed groups"). With no entries the result is the
// 22-byte empty archive. `packed` is told the share done, from 0 to 1, while the entries are
// written. A requested `stop` ends the writing with Cancelled.
void writeZipArchive(File& archive, const std::vector<ZipEntrySource>& entries, std::time_t time,
                     const std::function<void(double)>& packed = {},
                     const StopRequest* stop = nullptr);

}  // namespace zelk
