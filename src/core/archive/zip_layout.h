#pragma once
// The places of a ZIP archive's entries, read from its central directory, checked before
// anything is unpacked: every entry's local header and data lie inside the archive, before the
// central directory, and no two entries share a byte. libzip's own consistency check misses an
// entry whose local header lies inside another entry's data, which lets a small archive unpack
// to many times its size.
//
// The archive must also have one reading only. Readers find the end of central directory record
// by searching the archive's last 65,557 bytes for its signature, and they choose differently
// among several: libzip tries each and keeps the one whose entries span the most, others take
// the first or the last. So the records that the end record describes must cover the whole
// archive, byte for byte and in order: the entries (local header, name, extra field, data, data
// descriptor), the central directory, the ZIP64 end record and its locator where the archive has
// them, the end record, and its comment up to the last byte. No byte lies outside them, where a
// second end record, a second central directory or anything else could hide. Another end
// record's signature is refused wherever it stands outside an entry's data (in the gap between
// records, in the comment); inside an entry's data it is content: a packed ZIP file holds one,
// and deflate keeps incompressible bytes as they are, so it stands there in archives that
// FileEncryptionService writes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zelk {

class File;

// One entry as the central directory records it, ZIP64 values resolved.
struct ZipLayoutEntry {
  std::string name;  // the name's bytes as stored
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
};

// The archive's entries in central directory order. Throws ArchiveError("Not a valid ZIP
// archive: ...") naming what is wrong.
std::vector<ZipLayoutEntry> readZipLayout(File& archive);
std::vector<ZipLayoutEntry> readZipLayout(const std::filesystem::path& archive);

}  // namespace zelk
