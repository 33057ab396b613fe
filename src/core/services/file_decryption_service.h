#pragma once
// Turns a .zelk container back into the original file beside it, and unpacks a packed group.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "container/container_format.h"
#include "crypto/bytes.h"
#include "io/file.h"

namespace zelk {

// customChunkSize here is a byte count; values outside 1 .. this fall back to 1 MiB slices.
inline constexpr std::int64_t kMaxSliceSize = 64ll << 20;

struct DecryptFileArgs {
  std::string path;
  std::string password;
  std::optional<std::int64_t> customChunkSize;
  bool enableZeroize = false;
};

struct DecryptResult {
  std::filesystem::path output;                  // the decrypted file (gone when unpacked)
  bool unpacked = false;                         // a packed group was unpacked and removed
  std::vector<std::filesystem::path> extracted;  // the files it unpacked
};

class FileDecryptionService {
 public:
  static FileDecryptionService& instance();
  // Whether the calling thread has made its instance yet.
  static bool hasInstance() { return _instance != nullptr; }

  // Authenticates the whole payload, decrypts it under the output name of outputNameFor(), and
  // unpacks it when it is a packed group.
  DecryptResult decryptFile(const DecryptFileArgs& args);
  // Checks the password and the MAC of the whole payload; writes nothing.
  void verifyFile(const std::string& path, const std::string& password);

  // <P without ".zelk"> or <P>.decrypted, then "." + extension unless it is "" or "zip". When
  // that name is the container itself (a container of a container), <P>.decrypted is used so
  // that the container is never overwritten.
  static std::filesystem::path outputNameFor(const std::filesystem::path& container,
                                             const std::string& originalExtension);

  // The steps of decryptFile; public so that tests can check them one by one.
  Header _readEncryptedHeader(File& file, const std::string& password);
  Bytes _deriveHeaderKey(const std::string& password, const Bytes& salt, std::int64_t iterations);
  Bytes _deriveMainKeyArgon2(const std::string& password, const Bytes& salt,
                             std::int64_t iterations, std::int64_t memory,
                             std::int64_t parallelism);
  // Unpacks the archive into its own folder and deletes it; never throws: an error is logged
  // at level SEVERE and ends the unpacking. Returns the files written, or nullopt on an error.
  std::optional<std::vector<std::filesystem::path>> _extractZip(
      const std::filesystem::path& file,
      const std::optional<std::filesystem::path>& protectedFile = std::nullopt);

 private:
  DecryptResult _run(const std::string& path, const std::string& password,
                     std::optional<std::int64_t> sliceSize, bool enableZeroize, bool writeOutput);
  static thread_local std::unique_ptr<FileDecryptionService> _instance;
};

}  // namespace zelk
