#include "services/file_encryption_service.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "archive/zip_extract.h"
#include "archive/zip_pack.h"
#include "crypto/base64.h"
#include "crypto/hmac.h"
#include "crypto/kdf.h"
#include "crypto/library.h"
#include "crypto/stream_cipher.h"
#include "errors.h"
#include "io/cleanup.h"
#include "io/file.h"
#include "io/payload_pipeline.h"
#include "io/temp_files.h"
#include "logger.h"
#include "utils/pure_native_functions.h"

namespace zelk {

namespace fs = std::filesystem;

thread_local std::unique_ptr<FileEncryptionService> FileEncryptionService::_instance;

namespace {

// The text after the last "." of the file name, "" when the name has none.
std::string extensionOf(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The extension goes into the header and comes back as part of the decrypted file's name. One
// that the header cannot hold (text that is not UTF-8) or that decryption refuses (a backslash
// leads elsewhere on other systems) is refused before any work, as a group refuses such names.
// Whether `text` is UTF-8, as an entry name of the group and a header member must be.
bool isUtf8(const std::string& text) {
  try {
    (void)serializeHeader(Header(text));
    return true;
  } catch (const FormatError&) {
    return false;
  }
}

void requireRestorableExtension(const std::string& path, const std::string& extension) {
  std::optional<std::string> why;
  if (extension.find('\\') != std::string::npos) {
    why = "holds a backslash";
  } else if (holdsControlCharacter(extension)) {
    why = "holds a control character";
  } else if (!isUtf8(extension)) {
    why = "is not UTF-8 text";
  }
  if (why) {
    throw FormatError("Cannot encrypt \"" + path + "\": its extension \"" + printable(extension) +
                      "\" " + *why);
  }
}

std::size_t pieceSizeFor(const std::optional<std::int64_t>& chunkSizeMB) {
  if (chunkSizeMB && *chunkSizeMB >= 1 && *chunkSizeMB <= kMaxChunkSizeMB) {
    return static_cast<std::size_t>(*chunkSizeMB) << 20;
  }
  return kDefaultEncryptionPieceSize;
}

// What a group member was when it was chosen; a member that is not so any more after packing
// changed while it was read, and the archive would hold neither its old nor its new content.
struct MemberState {
  std::string path;
  struct stat before {};
};

// A group's member as File::openRead checks a file, with its messages: opened without blocking,
// refused unless it is a regular file. Its one examination is also the state it must still have
// after packing; the file is closed again at once, so its descriptor is left non-blocking and
// examined once, where a file opened to be read is examined three times.
struct stat examineMember(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw FileSystemError("Cannot open", path, errno);
  const File member = File::adopt(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw FileSystemError("Cannot examine", path, errno);
  if (S_ISDIR(st.st_mode)) throw FileSystemError("Cannot read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) throw FileSystemError("Cannot read", path, "it is not a regular file");
  return st;
}

bool changedSince(const MemberState& member) {
  struct stat now {};
  if (::stat(member.path.c_str(), &now) != 0) return true;
  const struct stat& was = member.before;
  return now.st_dev != was.st_dev || now.st_ino != was.st_ino || now.st_size != was.st_size ||
         now.st_mtim.tv_sec != was.st_mtim.tv_sec || now.st_mtim.tv_nsec != was.st_mtim.tv_nsec;
}

// The most a packed group can take: each entry deflated (incompressible data grows by zlib's
// bound) with its local and central headers, and the archive's end records.
std::uint64_t packedSizeBound(const std::vector<ZipEntrySource>& entries,
                              const std::vector<MemberState>& members) {
  std::uint64_t bound = 1024;
  for (const MemberState& member : members) {
    const auto n = static_cast<std::uint64_t>(member.before.st_size);
    bound += n + (n >> 12) + (n >> 14) + (n >> 25) + 13;
  }
  for (const ZipEntrySource& entry : entries) bound += 2 * entry.name.size() + 256;
  return bound;
}

// Refuses a group that cannot fit before anything is written: the packed group and the container
// in the container's folder, or the packed group in the private directory where it is staged
// there. Each folder's need is named with the folder that lacks it.
void requireSpaceForGroup(const fs::path& folder, const std::optional<fs::path>& stagedElsewhere,
                          std::uint64_t packedBound) {
  const std::uint64_t container = packedBound + 64 * 1024;  // the header and a margin
  struct Need {
    fs::path folder;
    std::uint64_t bytes;
  };
  std::vector<Need> needs = {{folder, container}};
  if (!stagedElsewhere) {
    needs[0].bytes += packedBound;
  } else if (deviceOf(*stagedElsewhere) && deviceOf(*stagedElsewhere) == deviceOf(folder)) {
    needs[0].bytes += packedBound;
  } else {
    needs.push_back({*stagedElsewhere, packedBound});
  }
  for (const Need& need : needs) {
    const std::optional<std::uint64_t> available = freeSpace(need.folder);
    if (available && *available < need.bytes) {
      throw FileSystemError("Cannot encrypt the group in", need.folder, ENOSPC,
                            "(" + std::to_string(need.bytes) + " bytes needed, " +
                                std::to_string(*available) + " free)");
    }
  }
}

// Refuses the costs that the key derivation would refuse, before anyone is asked about a taken
// name for a run that cannot succeed.
void checkCosts(const EncryptFilesArgs& args) {
  if (args.keyDerivation == "Argon2") {
    checkArgon2Parameters(args.argon2Iterations.value_or(kDefaultArgon2Iterations),
                          args.argon2Memory.value_or(kDefaultArgon2MemoryKiB),
                          args.argon2Parallelism.value_or(kDefaultArgon2Parallelism));
  } else {
    checkPbkdf2Iterations(args.customIterations.value_or(kDefaultPbkdf2Iterations));
  }
}

}  // namespace

FileEncryptionService& FileEncryptionService::instance() {
  if (!_instance) _instance = std::make_unique<FileEncryptionService>();
  return *_instance;
}

fs::path FileEncryptionService::encryptFiles(const EncryptFilesArgs& args) {
  if (args.paths.empty()) throw Exception(FailureKind::noFilesChosen, "Keine Dateien ausgewählt.");
  if (args.plaintext != nullptr) {
    // An open plaintext has no folder of its own and stands for exactly one file.
    if (args.paths.size() != 1 || (!args.output && args.outputFd < 0)) {
      throw std::invalid_argument("an open plaintext is one file with an output");
    }
    if (args.output) removeLeftoversOfDeadRunsFor(args.output->parent_path());
    return _encryptFile(args.paths.front(), args, args.output,
                        args.plaintext->size() >= kLargeFileThreshold ? Size::large : Size::small);
  }
  removeLeftoversOfDeadRunsFor(fs::path(args.paths.front()).parent_path());
  if (args.output) removeLeftoversOfDeadRunsFor(args.output->parent_path());
  if (args.paths.size() > 1) return _encryptGroup(args);
  const std::string& path = args.paths.front();
  if (!pathExists(path)) throw Exception(FailureKind::noSuchFile, fileDoesNotExist(path), path);
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (!ec && size >= kLargeFileThreshold) return _encryptFileLarge(path, args, args.output);
  return _encryptFileSmall(path, args, args.output);
}

fs::path FileEncryptionService::_encryptGroup(const EncryptFilesArgs& args) {
  std::vector<ZipEntrySource> entries;
  std::vector<MemberState> members;
  std::unordered_map<std::string, std::size_t> entryOfName;
  std::uint64_t memberBytes = 0;
  mode_t groupMode = 0777;
  for (const std::string& path : args.paths) {
    if (!pathExists(path)) {
      logger().warning("Datei nicht gefunden: " + path);
      continue;
    }
    // Only regular files are packed: a device or a FIFO would never end, or block the packing.
    // The container is no more open than the most private of them.
    MemberState state{path, examineMember(path)};
    groupMode &= state.before.st_mode & 07777;
    memberBytes += static_cast<std::uint64_t>(state.before.st_size);
    members.push_back(std::move(state));
    const std::string name = fs::path(path).filename().string();
    // What this program packs, it must be able to unpack, here and on systems where a backslash
    // or a drive letter in a name leads elsewhere.
    std::optional<std::string> unsafe = unsafeEntryName(name);
    if (!unsafe && name.find('\\') != std::string::npos) unsafe = "the name holds a backslash";
    if (!unsafe && !isUtf8(name)) unsafe = "the name is not UTF-8 text";
    if (unsafe) {
      throw ArchiveError("Cannot pack \"" + printable(path) + "\" into the group: " + *unsafe);
    }
    // The packer takes the size and mode found here instead of examining each file again.
    const struct stat& found = members.back().before;
    const ZipEntrySource entry{name, path, true, static_cast<std::uint64_t>(found.st_size),
                               found.st_mode};
    // The later file of a name takes the earlier one's place, found by name: a group of many
    // thousand files must not compare every name with every other.
    const auto [same, added] = entryOfName.emplace(name, entries.size());
    if (added) {
      entries.push_back(entry);
    } else {
      entries[same->second] = entry;
    }
  }

  // An empty archive would be a container of nothing, reported as a success.
  if (entries.empty())
    throw Exception(FailureKind::noneOfTheFilesExist, "Keine der ausgewählten Dateien existiert.");
  checkCosts(args);
  // A container for a descriptor is assembled in the private temporary directory, and so is
  // its packed group.
  const bool toDescriptor = args.outputFd >= 0;
  const fs::path containerPath =
      args.output    ? *args.output
      : toDescriptor ? privateTempDirectory() / (std::string(kGroupContainerStem) + ".zelk")
                     : fs::path(args.paths.front()).parent_path() /
                           (std::string(kGroupContainerStem) + ".zelk");
  const fs::path folder = containerPath.parent_path();
  // The packed group is plaintext that must never have a name a run could leave behind: an
  // unnamed file in the container's folder, which needs the room anyway (a temporary directory
  // is often a small tmpfs); only where that folder refuses unnamed files, a private file in the
  // program's own temporary directory, unnamed where that allows it.
  std::optional<TempOutput> staged = TempOutput::createUnnamed(folder, containerPath);
  requireSpaceForGroup(folder.empty() ? fs::path(".") : folder,
                       staged ? std::nullopt : std::optional<fs::path>(privateTempDirectory()),
                       packedSizeBound(entries, members));
  std::optional<OutputName> output;
  if (!toDescriptor) output.emplace(containerPath, args.whenTaken);
  stopIfRequested(args.stop, StopPoint::beforePacking);
  const std::string packedName = "zelk_" + _generateRandomString() + ".zip";
  TempOutput packed = staged ? std::move(*staged) : privateTemporary(packedName);
  std::optional<EarlyKeys> early;
  if (args.keyDerivation != "Argon2") {
    try {
      early.emplace();
      early->main =
          std::async(std::launch::async, [this, &args] { return _mainKeyOf(args, nullptr); });
      early->header = _startHeaderKey(args.password.view());
    } catch (const std::system_error&) {
      early.reset();  // no thread to be had: the keys are derived after the packing
    }
  }
  // Packing counts as much as encrypting.
  Progress progress(args.progress, memberBytes, 2);
  writeZipArchive(
      packed.file(), entries, std::time(nullptr),
      [&](double share) {
        progress.advance(0, static_cast<std::uint64_t>(share * static_cast<double>(memberBytes)),
                         memberBytes);
      },
      args.stop);
  for (const MemberState& member : members) {
    if (changedSince(member)) {
      throw FileSystemError("Cannot encrypt", member.path, "it changed while it was read");
    }
  }
  const std::uint64_t size = packed.file().size();
  if (size == 0)
    throw Exception(FailureKind::packingFailed, "Fehler beim Erstellen des ZIP-Archivs.");

  const GroupStage stage{&packed.file(), output ? &*output : nullptr, groupMode, &progress,
                         early ? &*early : nullptr};
  return _encryptFile(packedName, args, containerPath,
                      size >= kLargeFileThreshold ? Size::large : Size::small, &stage);
}

fs::path FileEncryptionService::_encryptFileSmall(const std::string& path,
                                                  const EncryptFilesArgs& args,
                                                  const std::optional<fs::path>& outputPath) {
  return _encryptFile(path, args, outputPath, Size::small);
}

fs::path FileEncryptionService::_encryptFileLarge(const std::string& path,
                                                  const EncryptFilesArgs& args,
                                                  const std::optional<fs::path>& outputPath) {
  return _encryptFile(path, args, outputPath, Size::large);
}

fs::path FileEncryptionService::_encryptFile(const std::string& path, const EncryptFilesArgs& args,
                                             const std::optional<fs::path>& outputPath, Size size,
                                             const GroupStage* group) {
  const fs::path input(path);
  const fs::path target = outputPath ? *outputPath : fs::path(path + ".zelk");
  const bool opened = group == nullptr && args.plaintext != nullptr;
  const bool toDescriptor = args.outputFd >= 0;
  File ownInput;
  if (group == nullptr && !opened) ownInput = File::openRead(input);
  File& plaintext = group != nullptr ? *group->packed : opened ? *args.plaintext : ownInput;
  const bool chacha = args.algorithm == "ChaCha20";
  // A plaintext longer than the cipher's keystream is refused before any key derivation.
  requirePayloadFits(chacha ? PayloadCipher::chaCha20 : PayloadCipher::aesCtr, plaintext.size());
  const std::string extension = opened ? std::string() : extensionOf(input);
  requireRestorableExtension(path, extension);
  // The user decides about a taken name before the work starts.
  std::optional<OutputName> ownOutput;
  if (group == nullptr) {
    checkCosts(args);
    if (!toDescriptor) ownOutput.emplace(target, args.whenTaken);
  }
  OutputName* output = group != nullptr ? group->output : ownOutput ? &*ownOutput : nullptr;

  HeaderKey headerKey;
  KeyInfo key;
  {
    // In a batch, the derivations that run at the same time share a bounded amount of memory.
    const MemoryBudget::Grant memory =
        takeFrom(args.memory,
                 args.keyDerivation == "Argon2"
                     ? argon2Bytes(args.argon2Memory.value_or(kDefaultArgon2MemoryKiB))
                     : 0,
                 args.stop);
    stopIfRequested(args.stop, StopPoint::beforeKeyDerivation);
    if (group != nullptr && group->early != nullptr) {
      headerKey = std::move(group->early->header);
      key = group->early->main.get();
      stopIfRequested(args.stop, StopPoint::betweenKeyBlocks);
    } else {
      // Begun first, so that it is done by the time the payload's key is.
      headerKey = _startHeaderKey(args.password.view());
      key = _mainKeyOf(args, args.stop);
    }
  }
  stopIfRequested(args.stop, StopPoint::afterKeyDerivation);
  PayloadKeys keys(key.fullKey);
  const Bytes nonce = _generateRandomBytes(chacha ? kChaCha20NonceLength : kAesCtrNonceLength);

  const std::uint64_t sizeAtOpen = plaintext.size();
  Progress ownProgress(args.progress, sizeAtOpen);
  Progress& progress = group != nullptr ? *group->progress : ownProgress;
  const int stage = group != nullptr ? 1 : 0;
  // The container is as private as its plaintext (a file it replaces keeps its own bits).
  const mode_t mode = limitedByUmask(group != nullptr ? group->mode : plaintext.mode());

  Header header;
  header["magic"] = "ZELK";
  header["version"] = 1;
  header["algorithm"] = chacha ? kAlgorithmChaCha20 : kAlgorithmAesCtr;
  header["chunk"] = size == Size::large;
  header["keyMode"] = key.keyMode;
  header["iterations"] = key.iterations;
  header["salt"] = base64Encode(key.salt);
  header["iv"] = base64Encode(nonce);
  header["hmac"] = std::string(kMacBase64Length, 'A');  // the tag's length is fixed
  header["originalExtension"] = extension;
  if (key.keyMode == "Argon2") {
    header["argon2Memory"] = *key.argon2Memory;
    header["argon2Parallelism"] = *key.argon2Parallelism;
  }
  // The header's length is known before the payload is, so the payload can stream straight to
  // its place behind it.
  Header sized = header;
  sized["headerSalt"] = base64Encode(Bytes(kHeaderSaltLength));
  sized["headerIterations"] = kHeaderIterations;
  const std::uint64_t payloadOffset =
      kPrefixLength + encryptedHeaderLength(serializeHeader(sized).size());

  // Assemble the container beside its final name; it replaces nothing until it is complete.
  std::optional<TempOutput> out;
  File spool;
  if (toDescriptor) {
    spool = anonymousPrivateFile();
  } else {
    const fs::path stem = opened ? target.filename() : input.filename();
    out.emplace(TempOutput::create(target.parent_path() / (stem.string() + ".tmp"), target));
  }
  File& container = toDescriptor ? spool : out->file();
  StreamCipher cipher(chacha ? PayloadCipher::chaCha20 : PayloadCipher::aesCtr, keys.cipherKey,
                      nonce);
  HmacSha256 mac(keys.macKey);
  PayloadPipeline pipeline;
  pipeline.input = &plaintext;
  pipeline.cipherBeforeMac = &cipher;
  pipeline.mac = &mac;
  pipeline.output = &container;
  pipeline.outputOffset = payloadOffset;
  pipeline.pieceSize =
      size == Size::large ? pieceSizeFor(args.customChunkSize) : kDefaultEncryptionPieceSize;
  pipeline.advanced = [&](std::uint64_t done) { progress.advance(stage, done, sizeAtOpen); };
  pipeline.stop = args.stop;
  const std::uint64_t read = pipeline.run();
  if (read != sizeAtOpen || plaintext.size() != sizeAtOpen) {
    // The container would hold neither the file as it was nor as it is now.
    throw FileSystemError("Cannot encrypt", input, "it changed while it was read");
  }

  header["hmac"] = base64Encode(mac.finish());
  const Bytes head = _createEncryptedHeader(header, headerKey);
  if (head.size() != payloadOffset) throw std::logic_error("The header changed its length");
  container.writeAllAt(head.data(), head.size(), 0);

  stopIfRequested(args.stop, StopPoint::beforeOutput);
  fs::path written("-");
  if (toDescriptor) {
    copyToDescriptor(spool, args.outputFd, "standard output");
  } else {
    written = output->commit(*out, mode);
  }

  progress.finish();
  if (args.enableZeroize) {
    zeroizeBuffer(key.fullKey);
    keys.zeroize();
  }
  logger().info(std::string(size == Size::large ? "Große Datei verschlüsselt => "
                                                : "Kleine Datei verschlüsselt => ") +
                written.string());
  return written;
}

KeyInfo FileEncryptionService::_mainKeyOf(const EncryptFilesArgs& args, const StopRequest* stop) {
  return _getMainKeyAndInfo(args.argon2Iterations, args.argon2Memory, args.argon2Parallelism,
                            args.customIterations, args.keyDerivation, args.password.view(), stop);
}

KeyInfo FileEncryptionService::_getMainKeyAndInfo(
    std::optional<std::int64_t> argon2Iterations, std::optional<std::int64_t> argon2Memory,
    std::optional<std::int64_t> argon2Parallelism, std::optional<std::int64_t> customIterations,
    const std::string& keyDerivation, std::string_view password, const StopRequest* stop) {
  KeyInfo info;
  if (keyDerivation == "Argon2") {
    info.keyMode = "Argon2";
    info.iterations = argon2Iterations.value_or(kDefaultArgon2Iterations);
    info.argon2Memory = argon2Memory.value_or(kDefaultArgon2MemoryKiB);
    info.argon2Parallelism = argon2Parallelism.value_or(kDefaultArgon2Parallelism);
    // Refuse what the reader would refuse, before anything is drawn or opened.
    checkArgon2Parameters(info.iterations, *info.argon2Memory, *info.argon2Parallelism);
    info.salt = _generateRandomBytes(kKeyMaterialSaltLength);
    info.fullKey = _deriveMainKeyArgon2(password, info.salt, info.iterations, *info.argon2Memory,
                                        *info.argon2Parallelism);
  } else {
    info.keyMode = "PBKDF2";
    info.iterations = customIterations.value_or(kDefaultPbkdf2Iterations);
    checkPbkdf2Iterations(info.iterations);
    info.salt = _generateRandomBytes(kKeyMaterialSaltLength);
    info.fullKey = _deriveMainKeyPBKDF2(password, info.salt, info.iterations, stop);
  }
  return info;
}

SecureBytes FileEncryptionService::_deriveMainKeyPBKDF2(std::string_view password, ByteView salt,
                                                        std::int64_t iterations,
                                                        const StopRequest* stop) {
  return deriveMainKeyPBKDF2(password, salt, iterations, stop);
}

SecureBytes FileEncryptionService::_deriveMainKeyArgon2(std::string_view password, ByteView salt,
                                                        std::int64_t iterations,
                                                        std::int64_t memory,
                                                        std::int64_t parallelism) {
  return deriveMainKeyArgon2(password, salt, iterations, memory, parallelism);
}

SecureBytes FileEncryptionService::_deriveHeaderKey(std::string_view password, ByteView salt) {
  return deriveHeaderKey(password, salt, kHeaderIterations);
}

Bytes FileEncryptionService::_generateRandomBytes(std::size_t count) {
  return _random.bytes(count);
}

std::string FileEncryptionService::_generateRandomString() {
  return _random.name(8);
}

FileEncryptionService::HeaderKey FileEncryptionService::_startHeaderKey(std::string_view password) {
  HeaderKey key;
  key.salt = _generateRandomBytes(kHeaderSaltLength);
  key.iv = _generateRandomBytes(kHeaderIvLength);
  auto derive = [this, password, salt = key.salt] {
    // The same thread first sets up what the payload's cipher and MAC will need.
    prepareCryptoLibrary();
    return _deriveHeaderKey(password, salt);
  };
  try {
    key.key = std::async(std::launch::async, derive);
  } catch (const std::system_error&) {
    key.key = std::async(std::launch::deferred, derive);  // no thread to be had: derived when due
  }
  return key;
}

Bytes FileEncryptionService::_createEncryptedHeader(Header header, HeaderKey& key) {
  header["headerSalt"] = base64Encode(key.salt);
  header["headerIterations"] = kHeaderIterations;
  return encodeEncryptedHeader(header, key.key.get(), key.salt, key.iv, kHeaderIterations);
}

}  // namespace zelk
