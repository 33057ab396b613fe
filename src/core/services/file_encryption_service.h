#pragma once
// Turns one file, or a group of files packed into a ZIP archive, into a .zelk container.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/memory_budget.h"
#include "container/container_format.h"
#include "container/key_derivation.h"
#include "crypto/bytes.h"
#include "crypto/random.h"
#include "crypto/secure_memory.h"
#include "io/file.h"
#include "io/progress.h"
#include "io/stop_request.h"
#include "io/taken_names.h"

namespace zelk {

namespace test {
struct ServiceAccess;  // the engine's tests reach the private steps through it
}
// Plaintexts of this size or more take the large-file path (chunk flag true).
inline constexpr std::uint64_t kLargeFileThreshold = 5 * 1024 * 1024;
// customChunkSize is given in MB; values outside this range fall back to 512 KiB pieces.
inline constexpr std::int64_t kMaxChunkSizeMB = 64;
inline constexpr const char* kGroupContainerStem = "CombinedFiles";

struct EncryptFilesArgs {
  std::vector<std::string> paths;
  Secret password;
  std::string algorithm = "AES";  // "ChaCha20" selects ChaCha20, anything else AES-256-CTR
  std::optional<std::int64_t> customIterations;
  std::optional<std::int64_t> customChunkSize;  // MB per piece read; never changes the bytes
  bool enableZeroize = false;
  std::string keyDerivation = "PBKDF2";  // "Argon2" selects Argon2id, anything else PBKDF2
  std::optional<std::int64_t> argon2Iterations;
  std::optional<std::int64_t> argon2Memory;
  std::optional<std::int64_t> argon2Parallelism;
  // Where the container goes instead of beside the file (or the group's first file): its path.
  // It is assembled beside that name, and a taken name is decided about as the usual one is.
  std::optional<std::filesystem::path> output = std::nullopt;
  // The plaintext already open in place of the one file of `paths` (what standard input brought,
  // held in an unnamed file): `paths` then only names it, and no extension is stored, so that a
  // later decryption names the file after its container alone. Needs `output` or `outputFd`.
  File* plaintext = nullptr;
  // The container goes to this open descriptor (standard output) instead of a file, once it is
  // whole: its header holds the MAC of all that follows, so it is assembled in an unnamed file
  // in the private temporary directory first.
  int outputFd = -1;
  // Told how far the run is; a group counts packing and encrypting as one half each.
  ProgressCallback progress = {};
  // Decides about a container whose name is taken, before the work starts (and again should the
  // name be taken when the container is complete). Without it such a run fails with
  // OutputExists and writes nothing.
  WhenTaken whenTaken = {};
  // Asked between pieces of work (not inside a key derivation): the run then ends with
  // Cancelled and leaves no file of its own.
  const StopRequest* stop = nullptr;
  // Shared with the other runs of a batch: an Argon2 derivation takes its memory from it for as
  // long as it lasts, waiting until there is enough. None outside a batch.
  MemoryBudget* memory = nullptr;
};

// The result of the key derivation, copied into the header.
struct KeyInfo {
  std::string keyMode;  // "PBKDF2" or "Argon2"
  Bytes salt;
  std::int64_t iterations = 0;
  std::optional<std::int64_t> argon2Memory;
  std::optional<std::int64_t> argon2Parallelism;
  SecureBytes fullKey;  // 64 bytes: cipher key, then MAC key
};

class FileEncryptionService {
 public:
  // The instance of the calling thread: every worker thread gets its own, with its own random
  // source.
  static FileEncryptionService& instance();
  // Whether the calling thread has made its instance yet.
  static bool hasInstance() { return _instance != nullptr; }

  // Writes the container and returns its path: args.output when given; else <file>.zelk for one
  // file, and for several CombinedFiles.zelk in the folder of the first ("-" for args.outputFd). A
  // taken name goes as args.whenTaken decides (keeping both gives "<file> (2).zelk", "CombinedFiles
  // (2).zelk", and so on).
  std::filesystem::path encryptFiles(const EncryptFilesArgs& args);

 private:
  friend struct test::ServiceAccess;

  // The steps of encryptFiles.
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
                             const std::string& keyDerivation, std::string_view password,
                             const StopRequest* stop = nullptr);
  // The payload's key as `args` ask for it.
  KeyInfo _mainKeyOf(const EncryptFilesArgs& args, const StopRequest* stop);
  SecureBytes _deriveMainKeyPBKDF2(std::string_view password, ByteView salt,
                                   std::int64_t iterations, const StopRequest* stop = nullptr);
  SecureBytes _deriveMainKeyArgon2(std::string_view password, ByteView salt,
                                   std::int64_t iterations, std::int64_t memory,
                                   std::int64_t parallelism);
  SecureBytes _deriveHeaderKey(std::string_view password, ByteView salt);
  Bytes _generateRandomBytes(std::size_t count);
  // The random name of a temporary file: 8 characters of a-z0-9.
  std::string _generateRandomString();
  // The header's salt and IV, drawn from the service's source, and its key, derived from the
  // password on a thread of its own: it depends on nothing of the payload's key, so the two
  // derivations run side by side (and that thread also sets up the crypto library, whose first
  // use would otherwise wait for the payload's key).
  struct HeaderKey {
    Bytes salt;
    Bytes iv;
    std::future<SecureBytes> key;
  };
  HeaderKey _startHeaderKey(std::string_view password);
  // Adds headerSalt and headerIterations to `header` and returns prefix + encrypted header,
  // sealed with the key that _startHeaderKey began deriving from the password.
  Bytes _createEncryptedHeader(Header header, HeaderKey& key);

  enum class Size { small, large };
  // The rest of a packed group's run: its plaintext, already open (it has no name), the
  // container's name, asked about before the packing (none for a descriptor), its permission bits,
  // and its progress, whose second stage this is.
  // A group's keys when PBKDF2 derives them: begun beside the packing (PBKDF2 waits for no share
  // of a batch's memory, and the archive is not needed for them), so that the derivation no
  // longer follows the packing. Derived without the stop request: the run looks for a stop at
  // the derivation's points on its own thread when it takes the keys.
  struct EarlyKeys {
    HeaderKey header;
    std::future<KeyInfo> main;
  };
  struct GroupStage {
    File* packed;
    OutputName* output;
    mode_t mode;
    Progress* progress;
    EarlyKeys* early;
  };
  // Without `group`, `path` is opened and the container takes its permission bits.
  std::filesystem::path _encryptFile(const std::string& path, const EncryptFilesArgs& args,
                                     const std::optional<std::filesystem::path>& outputPath,
                                     Size size, const GroupStage* group = nullptr);
  std::filesystem::path _encryptGroup(const EncryptFilesArgs& args);

  static thread_local std::unique_ptr<FileEncryptionService> _instance;
  SecureRandom _random;
};

}  // namespace zelk
