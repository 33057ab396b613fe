#pragma once
// Turns a .zelk container back into the original file beside it, and unpacks a packed group.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_extract.h"
#include "batch/memory_budget.h"
#include "container/container_format.h"
#include "crypto/bytes.h"
#include "crypto/secure_memory.h"
#include "io/file.h"
#include "io/progress.h"
#include "io/stop_request.h"
#include "io/taken_names.h"

namespace zelk {

class StreamCipher;
class TempOutput;
namespace test {
struct ServiceAccess;  // the engine's tests reach the private steps through it
}

// customChunkSize here is a byte count; values outside 1 .. this fall back to 1 MiB slices.
inline constexpr std::int64_t kMaxSliceSize = 64ll << 20;

struct DecryptFileArgs {
  std::string path;
  Secret password;
  std::optional<std::int64_t> customChunkSize;
  bool enableZeroize = false;
  // Where the plaintext goes instead of beside the container: the decrypted file's path, or an
  // existing folder, which takes the file under its usual name. A packed group is unpacked into
  // this folder, which is made when it is missing.
  std::optional<std::filesystem::path> output = std::nullopt;
  // The container already open in place of `path` (what standard input brought, held in an
  // unnamed file): `path` then only names it in messages, and the decrypted file takes its name
  // from `output` alone, or goes to `outputFd`.
  File* container = nullptr;
  // The plaintext goes to this open descriptor (standard output) instead of a file, and only
  // once the whole payload is authentic: it is decrypted into an unnamed file in the private
  // temporary directory first. A packed group goes as its ZIP archive, unpacked by nobody.
  int outputFd = -1;
  // Told how far the run is; a group counts decrypting and unpacking as one half each.
  ProgressCallback progress = {};
  // Decides about outputs whose names are taken: the decrypted file's before the keys are
  // derived; a group's members, all in one question, once the payload is authentic and before
  // the first is written. Without it such a run fails with OutputExists and writes nothing.
  WhenTaken whenTaken = {};
  // Asked between pieces of work (not inside a key derivation): the run then ends with
  // Cancelled and leaves no file of its own.
  const StopRequest* stop = nullptr;
  // Shared with the other runs of a batch: an Argon2 derivation takes its memory from it for as
  // long as it lasts, waiting until there is enough. None outside a batch.
  MemoryBudget* memory = nullptr;
};

struct DecryptResult {
  std::filesystem::path output;                  // the decrypted file (for a group: its name)
  bool unpacked = false;                         // a packed group was unpacked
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
  // `memory` and `stop` as in DecryptFileArgs.
  void verifyFile(const std::string& path, std::string_view password,
                  const ProgressCallback& progress = {}, MemoryBudget* memory = nullptr,
                  const StopRequest* stop = nullptr);
  // The same for a container already open (what standard input brought), named `shownAs`.
  void verifyFile(File& container, const std::string& shownAs, std::string_view password,
                  const ProgressCallback& progress = {});

  // <P without ".zelk"> or <P>.decrypted, then "." + extension unless it is "" or "zip". When
  // that name is the container itself (a container of a container), <P>.decrypted is used so
  // that the container is never overwritten.
  static std::filesystem::path outputNameFor(const std::filesystem::path& container,
                                             const std::string& originalExtension);

 private:
  friend struct test::ServiceAccess;

  // What the header says about the payload besides its keys.
  struct PayloadSettings {
    bool chunk = false;
    std::string algorithm;
    std::string extension;
  };

  // The steps of decryptFile.
  // Without `args`, only verifies.
  DecryptResult _run(const std::string& path, std::string_view password,
                     std::optional<std::int64_t> sliceSize, bool enableZeroize,
                     const DecryptFileArgs* args, const ProgressCallback& progress,
                     MemoryBudget* memory, const StopRequest* stop, File* opened = nullptr);
  Header _readEncryptedHeader(File& file, std::string_view password);
  SecureBytes _deriveHeaderKey(std::string_view password, ByteView salt, std::int64_t iterations);
  // The 64 bytes of key material the header's keyMode, salt and costs call for.
  SecureBytes _deriveKeyMaterial(const Header& header, std::string_view password,
                                 const StopRequest* stop = nullptr);
  SecureBytes _deriveMainKeyArgon2(std::string_view password, ByteView salt,
                                   std::int64_t iterations, std::int64_t memory,
                                   std::int64_t parallelism);
  // Reads chunk, algorithm and originalExtension; refuses an extension that could leave the
  // container's folder.
  static PayloadSettings _readPayloadSettings(const Header& header);
  // Fails as a header without keyMode, salt or iterations fails.
  static void _requireKeyParameters(const Header& header);
  static bool _isKnownAlgorithm(const std::string& algorithm);
  static std::unique_ptr<StreamCipher> _makeCipher(const Header& header,
                                                   const PayloadSettings& settings,
                                                   ByteView cipherKey);
  // Streams the payload through the MAC and, given a cipher and an output, decrypts it into
  // the output; returns whether the MAC matches. `advanced` is told the payload bytes done.
  static bool _authenticateAndDecrypt(File& file, std::uint64_t payloadOffset, ByteView macKey,
                                      const std::string& expectedMac, StreamCipher* cipher,
                                      File* output, std::size_t pieceSize,
                                      const std::function<void(std::uint64_t)>& advanced = {},
                                      const StopRequest* stop = nullptr);
  // Gives the authenticated plaintext its name, or unpacks it when it is a packed group. A group
  // that cannot be unpacked fails the run: the archive is kept under the output name, or the next
  // free "<name> (2)", ..., and the message says where.
  // New files take the container's permission bits (`containerMode`), limited by the umask.
  // `output`: the decrypted file's name, asked about already (none for a group).
  void _release(TempOutput& out, const std::filesystem::path& container, mode_t containerMode,
                const std::string& extension, OutputName* output, const DecryptFileArgs& args,
                DecryptResult& result, Progress& progress, int unpackStage);
  // Unpacks the archive into its own folder and deletes it; never throws: an error is logged
  // at level SEVERE and ends the unpacking. Returns the files written, or nullopt on an error
  // (whose text goes to `failure` when given).
  std::optional<std::vector<std::filesystem::path>> _extractZip(
      const std::filesystem::path& file,
      const std::optional<std::filesystem::path>& protectedFile = std::nullopt,
      std::string* failure = nullptr, mode_t fileMode = 0666);
  // The same for the archive open as `archive` (which may have no name), into `folder`; the
  // caller removes it.
  // Cancelled and OutputExists (a member's name taken with nobody to decide) are passed on.
  std::optional<std::vector<std::filesystem::path>> _extractZip(
      File& archive, const std::filesystem::path& folder,
      const std::optional<std::filesystem::path>& protectedFile, std::string* failure,
      mode_t fileMode, const UnpackProgress& unpacked = {}, const EntryTaken& whenTaken = {},
      const StopRequest* stop = nullptr);

  static thread_local std::unique_ptr<FileDecryptionService> _instance;
};

}  // namespace zelk
