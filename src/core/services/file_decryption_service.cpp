#include "services/file_decryption_service.h"

#include <exception>
#include <system_error>

#include "archive/zip_extract.h"
#include "crypto/base64.h"
#include "crypto/hmac.h"
#include "crypto/kdf.h"
#include "crypto/stream_cipher.h"
#include "errors.h"
#include "io/payload_pipeline.h"
#include "io/temp_files.h"
#include "logger.h"
#include "services/file_encryption_service.h"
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

Header FileDecryptionService::_readEncryptedHeader(File& file, const std::string& password) {
  return readEncryptedHeader(file, password);
}

Bytes FileDecryptionService::_deriveHeaderKey(const std::string& password, const Bytes& salt,
                                              std::int64_t iterations) {
  return deriveHeaderKey(password, salt, iterations);
}

Bytes FileDecryptionService::_deriveMainKeyArgon2(const std::string& password, const Bytes& salt,
                                                  std::int64_t iterations, std::int64_t memory,
                                                  std::int64_t parallelism) {
  return deriveMainKeyArgon2(password, salt, iterations, memory, parallelism);
}

DecryptResult FileDecryptionService::decryptFile(const DecryptFileArgs& args) {
  return _run(args.path, args.password, args.customChunkSize, args.enableZeroize, true);
}

void FileDecryptionService::verifyFile(const std::string& path, const std::string& password) {
  _run(path, password, std::nullopt, false, false);
}

DecryptResult FileDecryptionService::_run(const std::string& path, const std::string& password,
                                          std::optional<std::int64_t> sliceSize, bool enableZeroize,
                                          bool writeOutput) {
  const fs::path container(path);
  if (!pathExists(container)) throw Exception("Datei existiert nicht: " + path);
  File file = File::openRead(container);
  const Header header = _readEncryptedHeader(file, password);
  const std::uint64_t payloadOffset = file.position();

  const std::optional<std::string> hmac = headerString(header, "hmac");
  if (!hmac) throw Exception("Kein HMAC im Header!");
  if (!header.contains("keyMode") || !header.contains("salt") || !header.contains("iterations")) {
    throw Exception("Fehlende Parameter im Header (keyMode/salt/iterations)");
  }
  const std::string keyMode = *headerString(header, "keyMode");
  const Bytes salt = base64Decode(*headerString(header, "salt"));
  const std::int64_t iterations = *headerInteger(header, "iterations");
  Bytes fullKey;
  if (keyMode == "Argon2") {
    fullKey = _deriveMainKeyArgon2(
        password, salt, iterations,
        headerInteger(header, "argon2Memory").value_or(kDefaultArgon2MemoryKiB),
        headerInteger(header, "argon2Parallelism").value_or(kDefaultArgon2Parallelism));
  } else {
    fullKey = deriveMainKeyPBKDF2(password, salt, iterations);
  }
  PayloadKeys keys(fullKey);

  const bool chunk = headerBool(header, "chunk").value_or(false);
  const std::string algorithm = headerString(header, "algorithm").value_or(kAlgorithmAesCtr);
  const std::string extension = headerString(header, "originalExtension").value_or("");
  if (extension.find_first_of(std::string("/\\\0", 3)) != std::string::npos || extension == "." ||
      extension == "..") {
    // The extension becomes part of a path; it must not be able to lead elsewhere.
    throw FormatError("Invalid header: originalExtension \"" + extension +
                      "\" is not a file name extension");
  }

  // A cipher that cannot be set up is reported only after the MAC check, as a damaged payload
  // takes precedence; the pass then only computes the MAC.
  std::unique_ptr<StreamCipher> cipher;
  std::exception_ptr cipherError;
  try {
    if (algorithm != kAlgorithmAesCtr && algorithm != kAlgorithmChaCha20) {
      throw Exception(chunk ? "Unsupported chunk algorithm: " + algorithm
                            : "Unsupported algorithm: " + algorithm + " (no chunk mode)");
    }
    const std::optional<std::string> iv = headerString(header, "iv");
    if (!iv) throw FormatError("Invalid header: the member \"iv\" is missing");
    cipher = std::make_unique<StreamCipher>(
        algorithm == kAlgorithmChaCha20 ? PayloadCipher::chaCha20 : PayloadCipher::aesCtr,
        keys.cipherKey, base64Decode(*iv));
  } catch (...) {
    cipherError = std::current_exception();
  }

  const fs::path outputName = outputNameFor(container, extension);
  std::optional<TempOutput> out;
  if (writeOutput && cipher) out.emplace(TempOutput::create(fs::path(path + ".dec.tmp")));

  // One pass: every byte is MAC-checked and decrypted from the same read, so the plaintext kept
  // is exactly what the MAC covered, even if the container changes on disk meanwhile.
  HmacSha256 mac(keys.macKey);
  PayloadPipeline pipeline;
  pipeline.input = &file;
  pipeline.inputOffset = payloadOffset;
  pipeline.mac = &mac;
  pipeline.cipherAfterMac = out ? cipher.get() : nullptr;
  pipeline.output = out ? &out->file() : nullptr;
  pipeline.pieceSize = sliceSize && *sliceSize >= 1 && *sliceSize <= kMaxSliceSize
                           ? static_cast<std::size_t>(*sliceSize)
                           : kDefaultPieceSize;
  pipeline.run();

  if (!constantTimeEquals(base64Encode(mac.finish()), *hmac)) {
    if (out) out->discard();
    throw Exception("HMAC-Überprüfung fehlgeschlagen: Datenintegrität verletzt.");
  }
  if (cipherError) std::rethrow_exception(cipherError);

  DecryptResult result;
  result.output = outputName;
  if (out) {
    out->commitReplacing(outputName, defaultFileMode());
    if (extension == "zip") {
      if (auto extracted = _extractZip(outputName, container)) {
        result.unpacked = true;
        result.extracted = std::move(*extracted);
      }
    }
  }
  if (enableZeroize) {
    zeroizeBuffer(fullKey);
    keys.zeroize();
  }
  return result;
}

std::optional<std::vector<fs::path>> FileDecryptionService::_extractZip(
    const fs::path& file, const std::optional<fs::path>& protectedFile) {
  try {
    std::vector<fs::path> keep{file};  // the archive being read is removed only at the end
    if (protectedFile) keep.push_back(*protectedFile);
    std::vector<fs::path> written = extractZipArchive(file, file.parent_path(), keep);
    fs::remove(file);
    return written;
  } catch (const std::exception& e) {
    logger().severe("Fehler beim Extrahieren des ZIP-Archivs: " + errorText(e));
    return std::nullopt;
  }
}

}  // namespace zelk
