#pragma once
// The places of a ZIP archive's entries, read from its central directory, checked before
// anything is unpacked: every entry's local header and data lie inside the archive, before the
// central directory, and no two entries share a byte. libzip's own consistency check misses an
// entry whose local header lies inside another entry's data, which lets a small archive unpack
// to many times its size.
#include <filesystem>

namespace zelk {

class File;

// Throws ArchiveError("Not a valid ZIP archive: ...") naming what is wrong.
void checkZipLayout(File& archive);
void checkZipLayout(const std::filesystem::path& archive);

}  // namespace zelk
