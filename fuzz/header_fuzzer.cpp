// Feeds arbitrary header plaintexts through the whole reader: the input is encrypted as the
// header of a container with a small payload, then decrypted. Every outcome must be a clean
// success or a clean exception, never a crash, a hang or a write outside the scratch folder.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "container/container_format.h"
#include "container/key_derivation.h"
#include "crypto/aes_cbc.h"
#include "crypto/kdf.h"
#include "services/file_decryption_service.h"

namespace fs = std::filesystem;

namespace {

// Whether the header asks for a key derivation that the reader allows but that takes more than
// a few milliseconds: more than 2000 PBKDF2 iterations, or more than 16 MiB of Argon2 passes
// (1000 passes over the default 4 MiB take seconds under the sanitizers). Costs beyond the
// reader's bounds are cheap to refuse and stay in.
bool costly(const std::string& text) {
  const zelk::Header header = zelk::Header::parse(text, nullptr, false);
  if (!header.is_object()) return false;
  try {
    const std::string keyMode = zelk::headerString(header, "keyMode").value_or("");
    const std::int64_t iterations = zelk::headerInteger(header, "iterations").value_or(0);
    if (keyMode != "Argon2") return iterations > 2000 && iterations <= zelk::kPbkdf2MaxIterations;
    const std::int64_t memory =
        zelk::headerInteger(header, "argon2Memory").value_or(zelk::kDefaultArgon2MemoryKiB);
    const std::int64_t lanes =
        zelk::headerInteger(header, "argon2Parallelism").value_or(zelk::kDefaultArgon2Parallelism);
    zelk::checkArgon2Parameters(iterations, memory, lanes);
    return iterations * memory > 16 * 1024;
  } catch (const std::exception&) {
    return false;  // refused before any derivation
  }
}

}  // namespace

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
  if (costly(std::string(data, data + size))) return 0;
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
