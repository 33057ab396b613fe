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
constexpr std::size_t kEndLength = 22;
constexpr std::size_t kMaxCommentLength = 0xFFFF;

[[noreturn]] void invalid(const std::string& why) {
  throw ArchiveError("Not a valid ZIP archive: " + why);
}

std::uint64_t little(const Bytes& b, std::size_t at, std::size_t width) {
  if (at + width > b.size()) invalid("a record is cut short");
  std::uint64_t v = 0;
  for (std::size_t k = width; k-- > 0;) v = (v << 8) | b[at + k];
  return v;
}

Bytes readAt(File& file, std::uint64_t offset, std::uint64_t length) {
  Bytes out(static_cast<std::size_t>(length));
  if (file.readAt(out.data(), out.size(), offset) != out.size()) invalid("a record is cut short");
  return out;
}

struct Span {
  std::uint64_t begin;
  std::uint64_t end;
};

}  // namespace

void checkZipLayout(const std::filesystem::path& archivePath) {
  File file = File::openRead(archivePath);
  checkZipLayout(file);
}

void checkZipLayout(File& file) {
  const std::uint64_t size = file.size();
  if (size < kEndLength) invalid("no end of central directory");

  // The end record: the last signature within the largest comment's reach.
  const std::uint64_t tailLength = std::min<std::uint64_t>(size, kEndLength + kMaxCommentLength);
  const Bytes tail = readAt(file, size - tailLength, tailLength);
  std::size_t end = tail.size() - kEndLength + 1;
  do {
    --end;
  } while (end > 0 && little(tail, end, 4) != kEndOfCentralDirectory);
  if (little(tail, end, 4) != kEndOfCentralDirectory) invalid("no end of central directory");
  const std::uint64_t endOffset = size - tailLength + end;
  std::uint64_t count = little(tail, end + 10, 2);
  std::uint64_t directorySize = little(tail, end + 12, 4);
  std::uint64_t directoryOffset = little(tail, end + 16, 4);
  if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
    if (endOffset < 20) invalid("no ZIP64 end of central directory");
    const Bytes locator = readAt(file, endOffset - 20, 20);
    if (little(locator, 0, 4) != kZip64Locator) invalid("no ZIP64 end of central directory");
    const std::uint64_t zip64Offset = little(locator, 8, 8);
    if (zip64Offset > size || size - zip64Offset < 56) invalid("no ZIP64 end of central directory");
    const Bytes zip64 = readAt(file, zip64Offset, 56);
    if (little(zip64, 0, 4) != kZip64End) invalid("no ZIP64 end of central directory");
    count = little(zip64, 32, 8);
    directorySize = little(zip64, 40, 8);
    directoryOffset = little(zip64, 48, 8);
  }
  if (directoryOffset > endOffset || directorySize > endOffset - directoryOffset) {
    invalid("the central directory lies outside the archive");
  }
  // Every record takes at least 46 bytes: a count beyond that is a lie, not a reason to allocate.
  if (count > directorySize / 46) invalid("the central directory is shorter than its count");

  const Bytes directory = readAt(file, directoryOffset, directorySize);
  std::vector<Span> spans;
  spans.reserve(static_cast<std::size_t>(count));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (little(directory, at, 4) != kCentralRecord)
      invalid("a central directory record is damaged");
    std::uint64_t compressed = little(directory, at + 20, 4);
    std::uint64_t uncompressed = little(directory, at + 24, 4);
    const std::size_t nameLength = static_cast<std::size_t>(little(directory, at + 28, 2));
    const std::size_t extraLength = static_cast<std::size_t>(little(directory, at + 30, 2));
    const std::size_t commentLength = static_cast<std::size_t>(little(directory, at + 32, 2));
    std::uint64_t offset = little(directory, at + 42, 4);
    // ZIP64 values stand in the extra field, in this order, for each field that says 0xFFFFFFFF.
    std::size_t extra = at + 46 + nameLength;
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
    at = extraEnd + commentLength;
    if (offset > directoryOffset || directoryOffset - offset < 30) {
      invalid("an entry lies outside the archive");
    }
    const Bytes local = readAt(file, offset, 30);
    if (little(local, 0, 4) != kLocalHeader) invalid("an entry's local header is missing");
    const std::uint64_t dataStart = offset + 30 + little(local, 26, 2) + little(local, 28, 2);
    if (dataStart > directoryOffset || compressed > directoryOffset - dataStart) {
      invalid("an entry lies outside the archive");
    }
    spans.push_back({offset, dataStart + compressed});
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].begin < spans[i - 1].end) invalid("entries overlap");
  }
}

}  // namespace zelk
