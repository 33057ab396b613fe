#include "archive/zip_layout.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "errors.h"
#include "io/file.h"

namespace zelk {

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralRecord = 0x02014b50;
constexpr std::uint32_t kEndOfCentralDirectory = 0x06054b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kDataDescriptor = 0x08074b50;
constexpr std::size_t kLocalHeaderLength = 30;
constexpr std::size_t kCentralRecordLength = 46;
constexpr std::size_t kEndLength = 22;
constexpr std::size_t kZip64EndLength = 56;
constexpr std::size_t kZip64LocatorLength = 20;
constexpr std::size_t kMaxCommentLength = 0xFFFF;
constexpr std::uint64_t kDataDescriptorFlag = 0x0008;

[[noreturn]] void invalid(const std::string& why) {
  throw ArchiveError("Not a valid ZIP archive: " + why);
}

std::uint64_t little(const Bytes& b, std::size_t at, std::size_t width) {
  if (at > b.size() || width > b.size() - at) invalid("a record is cut short");
  std::uint64_t v = 0;
  for (std::size_t k = width; k-- > 0;) v = (v << 8) | b[at + k];
  return v;
}

Bytes readAt(File& file, std::uint64_t offset, std::uint64_t length) {
  Bytes out(static_cast<std::size_t>(length));
  if (file.readAt(out.data(), out.size(), offset) != out.size()) invalid("a record is cut short");
  return out;
}

// The entries' local headers and data descriptors, a few dozen bytes each and in the order of
// the central directory (most often the order of the file), read through a window read ahead of
// them: one read for many entries rather than one each.
class HeaderReader {
 public:
  HeaderReader(File& file, std::uint64_t end) : _file(file), _end(end) {}

  // The `length` bytes at `offset`, which must lie before the end given.
  Bytes at(std::uint64_t offset, std::size_t length) {
    if (offset < _start || offset - _start > _window.size() ||
        length > _window.size() - (offset - _start)) {
      const std::uint64_t left = offset < _end ? _end - offset : 0;
      _window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, left)));
      _window.resize(_file.readAt(_window.data(), _window.size(), offset));
      _start = offset;
      if (length > _window.size()) return readAt(_file, offset, length);  // past the window
    }
    const auto from = static_cast<std::ptrdiff_t>(offset - _start);
    return Bytes(_window.begin() + from,
                 _window.begin() + from + static_cast<std::ptrdiff_t>(length));
  }

 private:
  static constexpr std::size_t kWindow = 64 << 10;
  File& _file;
  std::uint64_t _end;
  std::uint64_t _start = 0;
  Bytes _window;
};

struct Span {
  std::uint64_t begin;
  std::uint64_t end;
};

}  // namespace

std::vector<ZipLayoutEntry> readZipLayout(const std::filesystem::path& archivePath) {
  File file = File::openRead(archivePath);
  return readZipLayout(file);
}

std::vector<ZipLayoutEntry> readZipLayout(File& file) {
  const std::uint64_t size = file.size();
  if (size < kEndLength) invalid("no end of central directory");

  // The end record: the last signature within the largest comment's reach. Being the last, it
  // leaves no other in its comment that a reader could take (the final 21 bytes are too short to
  // hold a record, and no reader looks there).
  const std::uint64_t tailStart =
      size - std::min<std::uint64_t>(size, kEndLength + kMaxCommentLength);
  const Bytes tail = readAt(file, tailStart, size - tailStart);
  std::size_t end = tail.size() - kEndLength + 1;
  do {
    --end;
  } while (end > 0 && little(tail, end, 4) != kEndOfCentralDirectory);
  if (little(tail, end, 4) != kEndOfCentralDirectory) invalid("no end of central directory");
  const std::uint64_t endOffset = tailStart + end;
  const std::uint64_t archiveCommentLength = little(tail, end + 20, 2);
  if (archiveCommentLength > size - endOffset - kEndLength) invalid("a record is cut short");

  // The bytes that belong to no record. Any is refused; one that holds an end record's
  // signature where a reader searches for it is named as what it is.
  std::vector<Span> gaps;
  if (endOffset + kEndLength + archiveCommentLength < size) {
    gaps.push_back({endOffset + kEndLength + archiveCommentLength, size});
  }

  std::uint64_t count = little(tail, end + 10, 2);
  std::uint64_t directorySize = little(tail, end + 12, 4);
  std::uint64_t directoryOffset = little(tail, end + 16, 4);
  // Where the central directory has to end: at the ZIP64 end record when there is one, else at
  // the end record. libzip takes the ZIP64 records whenever their locator stands right before the
  // end record, whatever the end record's own values say, and so does this check.
  std::uint64_t directoryEnd = endOffset;
  const bool zip64Needed =
      count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF;
  const bool zip64 =
      endOffset >= kZip64LocatorLength &&
      little(readAt(file, endOffset - kZip64LocatorLength, 4), 0, 4) == kZip64Locator;
  if (zip64) {
    const std::uint64_t locatorOffset = endOffset - kZip64LocatorLength;
    const Bytes locator = readAt(file, locatorOffset, kZip64LocatorLength);
    const std::uint64_t zip64Offset = little(locator, 8, 8);
    if (zip64Offset > locatorOffset || locatorOffset - zip64Offset < kZip64EndLength) {
      invalid("no ZIP64 end of central directory");
    }
    const Bytes record = readAt(file, zip64Offset, kZip64EndLength);
    if (little(record, 0, 4) != kZip64End) invalid("no ZIP64 end of central directory");
    const std::uint64_t count64 = little(record, 32, 8);
    const std::uint64_t size64 = little(record, 40, 8);
    const std::uint64_t offset64 = little(record, 48, 8);
    // A value that the end record gives itself, instead of pointing to the ZIP64 record, must be
    // the same there: a reader that does not know ZIP64 takes it as it stands.
    if ((count != 0xFFFF && count != count64) ||
        (directorySize != 0xFFFFFFFF && directorySize != size64) ||
        (directoryOffset != 0xFFFFFFFF && directoryOffset != offset64)) {
      invalid("it can be read in two ways");
    }
    count = count64;
    directorySize = size64;
    directoryOffset = offset64;
    directoryEnd = zip64Offset;
    // The ZIP64 end record is read as its fixed 56 bytes: an extensible data sector after them
    // is not a record this reader knows.
    if (zip64Offset + kZip64EndLength < locatorOffset) {
      gaps.push_back({zip64Offset + kZip64EndLength, locatorOffset});
    }
  } else if (zip64Needed) {
    invalid("no ZIP64 end of central directory");
  }
  if (directoryOffset > directoryEnd || directorySize > directoryEnd - directoryOffset) {
    invalid("the central directory lies outside the archive");
  }
  // Every record takes at least 46 bytes: a count beyond that is a lie, not a reason to allocate.
  if (count > directorySize / kCentralRecordLength) {
    invalid("the central directory is shorter than its count");
  }

  const Bytes directory = readAt(file, directoryOffset, directorySize);
  std::vector<ZipLayoutEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  std::vector<Span> spans;
  spans.reserve(static_cast<std::size_t>(count));
  HeaderReader headers(file, directoryOffset);
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (little(directory, at, 4) != kCentralRecord)
      invalid("a central directory record is damaged");
    ZipLayoutEntry entry;
    entry.method = static_cast<std::uint16_t>(little(directory, at + 10, 2));
    entry.crc = static_cast<std::uint32_t>(little(directory, at + 16, 4));
    std::uint64_t compressed = little(directory, at + 20, 4);
    std::uint64_t uncompressed = little(directory, at + 24, 4);
    const std::size_t nameLength = static_cast<std::size_t>(little(directory, at + 28, 2));
    const std::size_t extraLength = static_cast<std::size_t>(little(directory, at + 30, 2));
    const std::size_t commentLength = static_cast<std::size_t>(little(directory, at + 32, 2));
    std::uint64_t offset = little(directory, at + 42, 4);
    const std::size_t nameAt = at + kCentralRecordLength;
    const std::size_t recordEnd = nameAt + nameLength + extraLength + commentLength;
    if (recordEnd > directory.size()) invalid("a record is cut short");
    entry.name.assign(directory.begin() + static_cast<std::ptrdiff_t>(nameAt),
                      directory.begin() + static_cast<std::ptrdiff_t>(nameAt + nameLength));
    // ZIP64 values stand in the extra field, in this order, for each field that says 0xFFFFFFFF.
    const bool zip64Sizes = compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF;
    std::size_t extra = nameAt + nameLength;
    const std::size_t extraEnd = extra + extraLength;
    while (extra + 4 <= extraEnd) {
      const std::uint64_t id = little(directory, extra, 2);
      const std::size_t length = static_cast<std::size_t>(little(directory, extra + 2, 2));
      if (id == 0x0001) {
        std::size_t field = extra + 4;
        for (std::uint64_t* value : {&uncompressed, &compressed, &offset}) {
          if (*value != 0xFFFFFFFF) continue;
          if (field + 8 > extra + 4 + length) invalid("a ZIP64 field is cut short");
          *value = little(directory, field, 8);
          field += 8;
        }
      }
      extra += 4 + length;
    }
    at = recordEnd;
    if (offset > directoryOffset || directoryOffset - offset < kLocalHeaderLength) {
      invalid("an entry lies outside the archive");
    }
    const Bytes local = headers.at(offset, kLocalHeaderLength);
    if (little(local, 0, 4) != kLocalHeader) invalid("an entry's local header is missing");
    const std::uint64_t dataStart =
        offset + kLocalHeaderLength + little(local, 26, 2) + little(local, 28, 2);
    if (dataStart > directoryOffset || compressed > directoryOffset - dataStart) {
      invalid("an entry lies outside the archive");
    }
    std::uint64_t entryEnd = dataStart + compressed;
    if ((little(local, 6, 2) & kDataDescriptorFlag) != 0) {
      // CRC-32 and both sizes follow the data, after a signature that most writers put first.
      std::uint64_t descriptor = 4 + (zip64Sizes ? 16 : 8);
      if (directoryOffset - entryEnd >= 4 &&
          little(headers.at(entryEnd, 4), 0, 4) == kDataDescriptor) {
        descriptor += 4;
      }
      if (descriptor > directoryOffset - entryEnd) invalid("an entry lies outside the archive");
      entryEnd += descriptor;
    }
    spans.push_back({offset, entryEnd});
    entry.compressedSize = compressed;
    entry.size = uncompressed;
    entries.push_back(std::move(entry));
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].begin < spans[i - 1].end) invalid("entries overlap");
  }

  // The entries, one after another from the first byte, then the central directory: its
  // records, and nothing after the last of them (libzip would read on there as further entries
  // beyond the count), up to the ZIP64 records or the end record.
  std::uint64_t covered = 0;
  for (const Span& span : spans) {
    if (span.begin > covered) gaps.push_back({covered, span.begin});
    covered = span.end;
  }
  if (directoryOffset > covered) gaps.push_back({covered, directoryOffset});
  if (directoryOffset + at < directoryEnd) gaps.push_back({directoryOffset + at, directoryEnd});

  for (const Span& gap : gaps) {
    for (std::uint64_t o = std::max(gap.begin, tailStart); o < gap.end && o + 4 <= size; ++o) {
      if (little(tail, static_cast<std::size_t>(o - tailStart), 4) == kEndOfCentralDirectory) {
        invalid("more than one end of central directory");
      }
    }
  }
  if (!gaps.empty()) invalid("bytes lie outside its records");
  return entries;
}

}  // namespace zelk
