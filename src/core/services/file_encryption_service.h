#pragma once
// Turns one file, or a group of files packed into a ZIP archive, into a .zelk container.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "container/container_format.h"
#include "crypto/bytes.h"
#include "crypto/random.h"

namespace zelk {

inline constexpr std::int64_t kDefaultPbkdf2Iterations = 100000;
inline constexpr std::int64_t kDefaultArgon2Iterations = 3;
inline constexpr std::int64_t kDefaultArgon2MemoryKiB = 4096;
inline constexpr std::int64_t kDefaultArgon2Parallelism = 1;
// Plaintexts of this size or more take the large-file path (chunk flag true).
inline constexpr std::uint64_t kLargeFileThreshold = 5 * 1024 * 1024;
// customChunkSize is given in MB; values outside this range fall back to 1 MiB pieces.
inline constexpr std::int64_t kMaxChunkSizeMB = 64;
inline constexpr const char* kGroupContainerStem = "CombinedFiles";

struct EncryptFilesArgs {
  std::vector<std::string> paths;
  std::string password;
  std::string algorithm = "AES";  // "ChaCha20" selects ChaCha20, anything else AES-256-CTR
  std::optional<std::int64_t> customIterations;
  std::optional<std::int64_t> customChunkSize;  // MB per piece read; never changes the bytes
  bool enableZeroize = false;
  std::string keyDerivation = "PBKDF2";  // "Argon2" selects Argon2id, anything else PBKDF2
  std::optional<std::int64_t> argon2Iterations;
  std::optional<std::int64_t> argon2Memory;
  std::optional<std::int64_t> argon2Parallelism;
};

// The result of the key derivation, copied into the header.
struct KeyInfo {
  std::string keyMode;  // "PBKDF2" or "Argon2"
  Bytes salt;
  std::int64_t iterations = 0;
  std::optional<std::int64_t> argon2Memory;
  std::optional<std::int64_t> argon2Parallelism;
  Bytes fullKey;  // 64 bytes: cipher key, then MAC key
};

// Key derivations shared with the decryption side.
Bytes deriveMainKeyPBKDF2(const std::string& password, const Bytes& salt, std::int64_t iterations);
Bytes deriveMainKeyArgon2(const std::string& password, const Bytes& salt, std::int64_t iterations,
                          std::int64_t memory, std::int64_t parallelism);

class FileEncryptionService {
 public:
  // The instance of the calling thread: every worker thread gets its own, with its own random
  // source.
  static FileEncryptionService& instance();
  // Whether the calling thread has made its instance yet.
  static bool hasInstance() { return _instance != nullptr; }

  // Writes the container and returns its path: <file>.zelk for one file; for several,
  // CombinedFiles.zelk in the folder of the first (CombinedFiles (2).zelk and so on when that
  // name is taken, so an earlier group is never lost).
  std::filesystem::path encryptFiles(const EncryptFilesArgs& args);

  // The steps of encryptFiles; public so that tests can check them one by one.
  std::filesystem::path _encryptFileSmall(
      const std::string& path, const EncryptFilesArgs& args,
      const std::optional<std::filesystem::path>& outputPath = {});
  std::filesystem::path _encryptFileLarge(
      const std::string& path, const EncryptFilesArgs& args,
      const std::optional<std::filesystem::path>& outputPath = {});
  KeyInfo _getMainKeyAndInfo(std::optional<std::int64_t> argon2Iterations,
                             std::optional<std::int64_t> argon2Memory,
                             std::optional<std::int64_t> argon2Parallelism,
                             std::optional<std::int64_t> customIterations,
                             const std::string& keyDerivation, const std::string& password);
  Bytes _deriveMainKeyPBKDF2(const std::string& password, const Bytes& salt,
                             std::int64_t iterations);
  Bytes _deriveMainKeyArgon2(const std::string& password, const Bytes& salt,
                             std::int64_t iterations, std::int64_t memory,
                             std::int64_t parallelism);
  Bytes _deriveHeaderKey(const std::string& password, const Bytes& salt);
  Bytes _generateRandomBytes(std::size_t count);
  std::string _generateRandomString();
  // Adds headerSalt and headerIterations to `header` and returns prefix + encrypted header.
  Bytes _createEncryptedHeader(Header header, const std::string& password);

 private:
  enum class Size { small, large };
  std::filesystem::path _encryptFile(const std::string& path, const EncryptFilesArgs& args,
                                     const std::optional<std::filesystem::path>& outputPath,
                                     Size size, bool keepExisting);
  std::filesystem::path _encryptGroup(const EncryptFilesArgs& args);

  static thread_local std::unique_ptr<FileEncryptionService> _instance;
  SecureRandom _random;
};

}  // namespace zelk
