// Feeds arbitrary bytes to the unpacker as a ZIP archive: it must never crash, and never write
// anywhere but inside its target folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "archive/zip_extract.h"

namespace fs = std::filesystem;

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
  try {
    zelk::extractZipArchive(archive, target);
  } catch (const std::exception&) {
  }
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name != "target" && name != "input.zip") std::abort();  // something got out
  }
  return 0;
}
