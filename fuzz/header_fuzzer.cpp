// Feeds arbitrary header plaintexts through the whole reader: the input is encrypted as the
// header of a container with a small payload, then decrypted. Every outcome must be a clean
// success or a clean exception, never a crash, a hang or a write outside the scratch folder.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "container/container_format.h"
#include "crypto/aes_cbc.h"
#include "services/file_decryption_service.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("zelk-fuzz-header-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  const std::string password = "fuzz";
  const zelk::Bytes salt(16, 1);
  const zelk::Bytes iv(16, 2);
  // N = 1 keeps each run fast; the reader takes N from the prefix.
  const zelk::SecureBytes key = zelk::deriveHeaderKey(password, salt, 1);
  const zelk::Bytes sealed = zelk::aes256CbcEncrypt(key, iv, zelk::Bytes(data, data + size));
  zelk::Bytes file(zelk::kPrefixLength);
  const auto length = static_cast<std::uint32_t>(sealed.size());
  file[0] = static_cast<std::uint8_t>(length >> 24);
  file[1] = static_cast<std::uint8_t>(length >> 16);
  file[2] = static_cast<std::uint8_t>(length >> 8);
  file[3] = static_cast<std::uint8_t>(length);
  std::copy(iv.begin(), iv.end(), file.begin() + 4);
  std::copy(salt.begin(), salt.end(), file.begin() + 20);
  file[39] = 1;
  file.insert(file.end(), sealed.begin(), sealed.end());
  file.insert(file.end(), 100, 0x5A);  // a payload
  const fs::path container = dir / "c.zelk";
  std::ofstream(container, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // Headers that ask for costly derivations are valid but slow; they have their own tests.
  const std::string text(data, data + size);
  if (text.find("terations") != std::string::npos || text.find("argon2") != std::string::npos) {
    try {
      const auto header = zelk::Header::parse(text);
      for (const char* k : {"iterations", "argon2Memory", "argon2Parallelism"}) {
        if (header.is_object() && header.contains(k) && header[k].is_number() &&
            header[k].get<double>() > 2000) {
          return 0;
        }
      }
    } catch (...) {
    }
  }
  zelk::DecryptFileArgs args{container.string(), password, {}, false};
  args.whenTaken = zelk::always(zelk::TakenChoice::replace);
  try {
    zelk::FileDecryptionService::instance().decryptFile(args);
  } catch (const std::exception&) {
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path() != container) fs::remove_all(entry.path());
  }
  return 0;
}
