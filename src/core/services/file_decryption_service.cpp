#include "services/file_decryption_service.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <future>
#include <system_error>

#include "archive/zip_extract.h"
#include "container/key_derivation.h"
#include "crypto/base64.h"
#include "crypto/hmac.h"
#include "crypto/kdf.h"
#include "crypto/library.h"
#include "crypto/random.h"
#include "crypto/stream_cipher.h"
#include "errors.h"
#include "io/payload_pipeline.h"
#include "io/temp_files.h"
#include "logger.h"
#include "utils/pure_native_functions.h"

namespace zelk {

namespace fs = std::filesystem;

thread_local std::unique_ptr<FileDecryptionService> FileDecryptionService::_instance;

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool sameFile(const fs::path& a, const fs::path& b) {
  if (a == b) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// A failed unpack ends in one severe line; its text also goes to `failure` when given.
std::nullopt_t unpackFailed(const std::exception& e, std::string* failure) {
  logger().severe("Fehler beim Extrahieren des ZIP-Archivs: " + errorText(e));
  if (failure != nullptr) *failure = errorText(e);
  return std::nullopt;
}

// The name of a packed group's archive kept in the folder it failed to unpack into, when its
// container has no name of its own to go by.
constexpr const char* kGroupArchiveName = "CombinedFiles";

// The decrypted file's name where the user pointed: `output` itself, or the usual name in the
// folder `output` names. For a packed group, which is unpacked into `output`, the name its
// archive is kept under should it fail to unpack. `named`: the container has a name to go by.
fs::path outputInFolder(const fs::path& container, bool named, const std::string& extension,
                        const fs::path& output) {
  const bool group = extension == "zip";
  std::error_code ec;
  if (!group && !fs::is_directory(output, ec)) return output;
  if (named) return output / FileDecryptionService::outputNameFor(container, extension).filename();
  if (group) return output / kGroupArchiveName;
  throw FileSystemError("Cannot decrypt into", output,
                        "a container without a name gives the file no name of its own");
}

// The folder a packed group is unpacked into, made when it is missing.
void requireFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  if (::mkdir(folder.c_str(), 0777) != 0) {
    throw FileSystemError("Cannot unpack into", folder, errno);
  }
}

}  // namespace

FileDecryptionService& FileDecryptionService::instance() {
  if (!_instance) _instance = std::make_unique<FileDecryptionService>();
  return *_instance;
}

fs::path FileDecryptionService::outputNameFor(const fs::path& container,
                                              const std::string& originalExtension) {
  const std::string p = container.string();
  const std::string suffix =
      originalExtension.empty() || originalExtension == "zip" ? "" : "." + originalExtension;
  fs::path name = endsWith(p, ".zelk") ? fs::path(p.substr(0, p.size() - 5) + suffix)
                                       : fs::path(p + ".decrypted" + suffix);
  if (sameFile(name, container)) name = fs::path(p + ".decrypted" + suffix);
  return name;
}

Header FileDecryptionService::_readEncryptedHeader(File& file, std::string_view password) {
  return readEncryptedHeader(file, password);
}

SecureBytes FileDecryptionService::_deriveHeaderKey(std::string_view password, ByteView salt,
                                                    std::int64_t iterations) {
  return deriveHeaderKey(password, salt, iterations);
}

SecureBytes FileDecryptionService::_deriveMainKeyArgon2(std::string_view password, ByteView salt,
                                                        std::int64_t iterations,
                                                        std::int64_t memory,
                                                        std::int64_t parallelism) {
  return deriveMainKeyArgon2(password, salt, iterations, memory, parallelism);
}

DecryptResult FileDecryptionService::decryptFile(const DecryptFileArgs& args) {
  return _run(args.path, args.password.view(), args.customChunkSize, args.enableZeroize, &args,
              args.progress, args.memory, args.stop);
}

void FileDecryptionService::verifyFile(const std::string& path, std::string_view password,
                                       const ProgressCallback& progress, MemoryBudget* memory,
                                       const StopRequest* stop) {
  _run(path, password, std::nullopt, false, nullptr, progress, memory, stop);
}

void FileDecryptionService::verifyFile(File& container, const std::string& shownAs,
                                       std::string_view password,
                                       const ProgressCallback& progress) {
  _run(shownAs, password, std::nullopt, false, nullptr, progress, nullptr, nullptr, &container);
}

DecryptResult FileDecryptionService::_run(const std::string& path, std::string_view password,
                                          std::optional<std::int64_t> sliceSize, bool enableZeroize,
                                          const DecryptFileArgs* args,
                                          const ProgressCallback& onProgress, MemoryBudget* memory,
                                          const StopRequest* stop, File* opened) {
  const bool writeOutput = args != nullptr;
  const fs::path container(path);
  if (opened == nullptr && args != nullptr) opened = args->container;
  if (opened == nullptr && !pathExists(container))
    throw Exception(FailureKind::noSuchFile, fileDoesNotExist(path), path);
  const bool toDescriptor = writeOutput && args->outputFd >= 0;
  const std::optional<fs::path> pointedTo =
      writeOutput && !toDescriptor ? args->output : std::nullopt;
  // The crypto library is set up on a thread of its own while the header's key is derived; the
  // header's decipherment, its first use, would otherwise wait for both in turn.
  std::future<void> prepared;
  try {
    prepared = std::async(std::launch::async, prepareCryptoLibrary);
  } catch (const std::system_error&) {
    // No thread to be had: the first use sets the library up.
  }
  if (opened == nullptr) removeLeftoversOfDeadRunsFor(container.parent_path());
  if (pointedTo) removeLeftoversOfDeadRunsFor(pointedTo->parent_path());
  File ownFile;
  if (opened == nullptr) ownFile = File::openRead(container);
  File& file = opened != nullptr ? *opened : ownFile;
  const Header header = _readEncryptedHeader(file, password);
  const std::uint64_t payloadOffset = file.position();

  const std::optional<std::string> hmac = headerString(header, "hmac");
  if (!hmac) throw Exception(FailureKind::notAContainer, "Kein HMAC im Header!", path);
  _requireKeyParameters(header);
  const PayloadSettings settings = _readPayloadSettings(header);
  if (settings.algorithm == kAlgorithmChaCha20) {
    // No keystream covers a longer payload: refused before the keys are derived, rather than
    // after a MAC pass over hundreds of gigabytes.
    requirePayloadFits(PayloadCipher::chaCha20, file.size() - payloadOffset);
  }
  DecryptResult result;
  result.output = toDescriptor ? fs::path("-")
                  : pointedTo
                      ? outputInFolder(container, opened == nullptr, settings.extension, *pointedTo)
                      : outputNameFor(container, settings.extension);
  // The user decides about a taken name before the keys are derived. A group is asked about its
  // members once the payload is authentic; a payload of an unknown cipher writes nothing.
  std::optional<OutputName> output;
  if (writeOutput && !toDescriptor && settings.extension != "zip" &&
      _isKnownAlgorithm(settings.algorithm)) {
    output.emplace(result.output, args->whenTaken);
  }
  SecureBytes fullKey;
  {
    // In a batch, the derivations that run at the same time share a bounded amount of memory.
    const bool argon2 = headerString(header, "keyMode") == std::optional<std::string>("Argon2");
    const MemoryBudget::Grant granted = takeFrom(
        memory,
        argon2
            ? argon2Bytes(headerInteger(header, "argon2Memory").value_or(kDefaultArgon2MemoryKiB))
            : 0,
        stop);
    stopIfRequested(stop, StopPoint::beforeKeyDerivation);
    fullKey = _deriveKeyMaterial(header, password, stop);
  }
  stopIfRequested(stop, StopPoint::afterKeyDerivation);
  PayloadKeys keys(fullKey);

  // A cipher that cannot be set up is reported only after the MAC check, as a damaged payload
  // takes precedence; the pass then only computes the MAC.
  std::unique_ptr<StreamCipher> cipher;
  std::exception_ptr cipherError;
  try {
    cipher = _makeCipher(header, settings, keys.cipherKey);
  } catch (...) {
    cipherError = std::current_exception();
  }

  // The plaintext has no name until it is authentic and complete. Messages name the output the
  // user will look for, never the temporary name.
  // It is made beside where it goes: the output's folder (or for a group, the folder it is
  // unpacked into, or where that folder will be made).
  std::optional<TempOutput> out;
  File spool;  // what goes to the descriptor
  const bool writes = writeOutput && cipher;
  std::error_code ec;
  const fs::path besides = !pointedTo ? container.parent_path()
                           : settings.extension == "zip" && fs::is_directory(*pointedTo, ec)
                               ? *pointedTo
                           : settings.extension == "zip" ? pointedTo->parent_path()
                                                         : result.output.parent_path();
  if (writes && toDescriptor) {
    spool = anonymousPrivateFile();
  } else if (writes) {
    if (auto unnamed = TempOutput::createUnnamed(besides, result.output, 0600)) {
      out.emplace(std::move(*unnamed));
    }
  }
  // Where the folder has no unnamed files (FAT, exFAT, network shares), a named buffer would hold
  // plaintext that no MAC has covered yet, for anyone to find after a crash: the whole payload
  // is authenticated first, and decrypted in a second pass that checks the MAC again, since the
  // container may have changed in between.
  const bool verifyFirst = writes && !toDescriptor && !out;
  const std::size_t pieceSize = sliceSize && *sliceSize >= 1 && *sliceSize <= kMaxSliceSize
                                    ? static_cast<std::size_t>(*sliceSize)
                                    : kDefaultPieceSize;
  // A group's unpacking counts as much as its decryption, and so does a pass that only verifies.
  const std::uint64_t payloadSize = file.size() - payloadOffset;
  Progress progress(
      onProgress, payloadSize,
      (writes && !toDescriptor && settings.extension == "zip" ? 2 : 1) + (verifyFirst ? 1 : 0));
  int stage = 0;
  if (verifyFirst) {
    if (!_authenticateAndDecrypt(
            file, payloadOffset, keys.macKey, *hmac, nullptr, nullptr, pieceSize,
            [&](std::uint64_t done) { progress.advance(0, done, payloadSize); }, stop)) {
      throw Exception(FailureKind::integrityCheckFailed,
                      "HMAC-Überprüfung fehlgeschlagen: Datenintegrität verletzt.", path);
    }
    // Away from its container, a buffer takes a name that the next run there knows as ours.
    const fs::path buffer = pointedTo ? besides / (".zelk-" + SecureRandom().name(8) + ".tmp")
                                      : fs::path(path + ".dec.tmp");
    out.emplace(TempOutput::create(buffer, result.output, 0600, false));
    stage = 1;
  }
  File* sink = out ? &out->file() : writes && toDescriptor ? &spool : nullptr;
  const bool authentic = _authenticateAndDecrypt(
      file, payloadOffset, keys.macKey, *hmac, sink != nullptr ? cipher.get() : nullptr, sink,
      pieceSize, [&](std::uint64_t done) { progress.advance(stage, done, payloadSize); }, stop);
  if (!authentic) {
    if (out) out->discard();
    throw Exception(FailureKind::integrityCheckFailed,
                    "HMAC-Überprüfung fehlgeschlagen: Datenintegrität verletzt.", path);
  }
  if (cipherError) std::rethrow_exception(cipherError);

  if (sink == &spool) {
    stopIfRequested(stop, StopPoint::beforeOutput);
    copyToDescriptor(spool, args->outputFd, "standard output");
  } else if (out) {
    stopIfRequested(stop, StopPoint::beforeOutput);
    _release(*out, container, file.mode(), settings.extension, output ? &*output : nullptr, *args,
             result, progress, stage + 1);
  }
  progress.finish();
  if (enableZeroize) {
    zeroizeBuffer(fullKey);
    keys.zeroize();
  }
  return result;
}

void FileDecryptionService::_requireKeyParameters(const Header& header) {
  if (!header.contains("keyMode") || !header.contains("salt") || !header.contains("iterations")) {
    throw Exception(FailureKind::notAContainer,
                    "Fehlende Parameter im Header (keyMode/salt/iterations)");
  }
}

bool FileDecryptionService::_isKnownAlgorithm(const std::string& algorithm) {
  return algorithm == kAlgorithmAesCtr || algorithm == kAlgorithmChaCha20;
}

SecureBytes FileDecryptionService::_deriveKeyMaterial(const Header& header,
                                                      std::string_view password,
                                                      const StopRequest* stop) {
  _requireKeyParameters(header);
  const std::string keyMode = *headerString(header, "keyMode");
  const Bytes salt = base64Decode(*headerString(header, "salt"));
  const std::int64_t iterations = *headerInteger(header, "iterations");
  if (keyMode == "Argon2") {
    return _deriveMainKeyArgon2(
        password, salt, iterations,
        headerInteger(header, "argon2Memory").value_or(kDefaultArgon2MemoryKiB),
        headerInteger(header, "argon2Parallelism").value_or(kDefaultArgon2Parallelism));
  }
  return deriveMainKeyPBKDF2(password, salt, iterations, stop);
}

FileDecryptionService::PayloadSettings FileDecryptionService::_readPayloadSettings(
    const Header& header) {
  PayloadSettings settings;
  settings.chunk = headerBool(header, "chunk").value_or(false);
  settings.algorithm = headerString(header, "algorithm").value_or(kAlgorithmAesCtr);
  settings.extension = headerString(header, "originalExtension").value_or("");
  const std::string& extension = settings.extension;
  if (extension.find_first_of(std::string("/\\\0", 3)) != std::string::npos || extension == "." ||
      extension == ".." || holdsControlCharacter(extension)) {
    // The extension becomes part of a path; it must not be able to lead elsewhere, nor carry a
    // control character into the name (a terminal obeys an escape sequence in a printed name).
    throw FormatError("Invalid header: originalExtension \"" + printable(extension) +
                      "\" is not a file name extension");
  }
  return settings;
}

std::unique_ptr<StreamCipher> FileDecryptionService::_makeCipher(const Header& header,
                                                                 const PayloadSettings& settings,
                                                                 ByteView cipherKey) {
  const std::string& algorithm = settings.algorithm;
  if (!_isKnownAlgorithm(algorithm)) {
    const std::string shown = printable(algorithm);
    throw Exception(FailureKind::unsupportedAlgorithm,
                    settings.chunk ? "Unsupported chunk algorithm: " + shown
                                   : "Unsupported algorithm: " + shown + " (no chunk mode)",
                    {}, shown);
  }
  const std::optional<std::string> iv = headerString(header, "iv");
  if (!iv) throw FormatError("Invalid header: the member \"iv\" is missing");
  return std::make_unique<StreamCipher>(
      algorithm == kAlgorithmChaCha20 ? PayloadCipher::chaCha20 : PayloadCipher::aesCtr, cipherKey,
      base64Decode(*iv));
}

bool FileDecryptionService::_authenticateAndDecrypt(
    File& file, std::uint64_t payloadOffset, ByteView macKey, const std::string& expectedMac,
    StreamCipher* cipher, File* output, std::size_t pieceSize,
    const std::function<void(std::uint64_t)>& advanced, const StopRequest* stop) {
  // One pass: every byte is MAC-checked and decrypted from the same read, so the plaintext kept
  // is exactly what the MAC covered, even if the container changes on disk meanwhile.
  HmacSha256 mac(macKey);
  PayloadPipeline pipeline;
  pipeline.input = &file;
  pipeline.inputOffset = payloadOffset;
  pipeline.mac = &mac;
  pipeline.decipher = cipher;
  pipeline.output = output;
  pipeline.pieceSize = pieceSize;
  pipeline.advanced = advanced;
  pipeline.stop = stop;
  pipeline.run();
  return constantTimeEquals(base64Encode(mac.finish()), expectedMac);
}

void FileDecryptionService::_release(TempOutput& out, const fs::path& container,
                                     mode_t containerMode, const std::string& extension,
                                     OutputName* output, const DecryptFileArgs& args,
                                     DecryptResult& result, Progress& progress, int unpackStage) {
  const WhenTaken& whenTaken = args.whenTaken;
  // The plaintext of a private container stays private.
  const mode_t mode = limitedByUmask(containerMode);
  if (extension != "zip") {
    result.output = output->commit(out, mode);
    return;
  }
  // A packed group is an intermediate: it is unpacked from its temporary name and never takes
  // the output name, where a file of the user's may stand, unless unpacking fails.
  const fs::path folder = args.output ? *args.output : container.parent_path();
  if (args.output) requireFolder(folder);
  // One question for every member whose name is taken, before the first is written; a cancel
  // leaves nothing, not even the archive (the temporary file goes with `out`).
  std::vector<fs::path> taken;
  try {
    taken = takenEntryTargets(out.file(), folder);
  } catch (const std::exception&) {
    // An archive that cannot be listed cannot be unpacked either: the unpacking reports why.
  }
  const TakenChoice answer = decide(whenTaken, taken);
  const EntryTaken memberTaken = [&](const fs::path& target) {
    for (const fs::path& name : taken) {
      if (name == target) return answer;
    }
    return decide(whenTaken, {target});  // taken since the question
  };
  std::string failure;
  const UnpackProgress unpacked = [&](std::uint64_t done, std::uint64_t total) {
    progress.advance(unpackStage, done, total);
  };
  if (auto extracted = _extractZip(out.file(), folder, container, &failure, mode, unpacked,
                                   memberTaken, args.stop)) {
    out.discard();
    result.unpacked = true;
    result.extracted = std::move(*extracted);
    return;
  }
  // Then the archive is the user's to rescue: under the output name if that is free, else the
  // next free "<name> (2)", ..., and never over an existing file.
  const fs::path name = result.output;
  result.output = out.commitKeepingExisting(
      [&](int i) {
        return i == 1 ? name : fs::path(name.string() + " (" + std::to_string(i) + ")");
      },
      mode);
  throw Exception(FailureKind::unpackingFailed,
                  "Fehler beim Extrahieren des ZIP-Archivs: " + failure +
                      "; das Archiv bleibt erhalten: " + result.output.string(),
                  result.output, failure);
}

std::optional<std::vector<fs::path>> FileDecryptionService::_extractZip(
    const fs::path& file, const std::optional<fs::path>& protectedFile, std::string* failure,
    mode_t fileMode) {
  std::optional<std::vector<fs::path>> written;
  try {
    File archive = File::openRead(file);
    written = _extractZip(archive, file.parent_path(), protectedFile, failure, fileMode);
  } catch (const std::exception& e) {
    return unpackFailed(e, failure);
  }
  // The archive being read is removed only when everything in it has been unpacked.
  if (written) {
    std::error_code ec;
    fs::remove(file, ec);
  }
  return written;
}

std::optional<std::vector<fs::path>> FileDecryptionService::_extractZip(
    File& archive, const fs::path& folder, const std::optional<fs::path>& protectedFile,
    std::string* failure, mode_t fileMode, const UnpackProgress& unpacked,
    const EntryTaken& whenTaken, const StopRequest* stop) {
  try {
    std::vector<fs::path> keep;
    if (protectedFile) keep.push_back(*protectedFile);
    return extractZipArchive(archive, folder, keep, unpackDiskReserveFor(folder), fileMode,
                             unpacked, whenTaken, stop);
  } catch (const Cancelled&) {
    throw;
  } catch (const OutputExists&) {
    throw;
  } catch (const std::exception& e) {
    return unpackFailed(e, failure);
  }
}

}  // namespace zelk
