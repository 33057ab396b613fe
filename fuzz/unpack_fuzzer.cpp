// Feeds arbitrary bytes to the unpacker as a ZIP archive. It must never crash, never write
// anywhere but inside its target folder, never write more than the archive's entries declare,
// and either unpack every file entry or report a failure.
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "archive/zip_extract.h"

namespace fs = std::filesystem;

namespace {

// The file entries' declared sizes together, and their number; nothing when libzip cannot read
// the archive (the unpacker must then fail).
bool declared(const fs::path& archive, std::uint64_t& bytes, std::uint64_t& files) {
  int error = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (za == nullptr) return false;
  bytes = 0;
  files = 0;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || st.name == nullptr)
      continue;
    const std::string name = st.name;
    // Folder entries ("a/", and "a/." which names the folder too) hold no file.
    const std::string last =
        name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    if (last.empty() || last == ".") continue;
    ++files;
    if ((st.valid & ZIP_STAT_SIZE) != 0) bytes += st.size;
  }
  zip_discard(za);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path root = [] {
    fs::path d = fs::temp_directory_path() / ("zelk-fuzz-unpack-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  const fs::path target = root / "target";
  const fs::path archive = root / "input.zip";
  fs::remove_all(target);
  fs::create_directories(target);
  std::ofstream(archive, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  bool unpacked = false;
  std::size_t reported = 0;
  try {
    reported = zelk::extractZipArchive(archive, target).size();
    unpacked = true;
  } catch (const std::exception&) {
  }
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name != "target" && name != "input.zip") std::abort();  // something got out
  }
  std::uint64_t written = 0;
  for (const auto& entry : fs::recursive_directory_iterator(target)) {
    if (entry.is_regular_file()) written += entry.file_size();
  }
  std::uint64_t declaredBytes = 0;
  std::uint64_t declaredFiles = 0;
  const bool readable = declared(archive, declaredBytes, declaredFiles);
  if (written > declaredBytes && written > 0) std::abort();  // more than the entries declare
  // A success unpacked every file entry (later entries of one name replace earlier ones, so the
  // files on disk may be fewer, but every entry was reported written).
  if (unpacked && (!readable || reported != declaredFiles)) std::abort();
  return 0;
}
