#include "tools/checksum.h"

#include <openssl/evp.h>

#include <memory>

#include "errors.h"
#include "io/aligned_buffer.h"
#include "io/file.h"
#include "tools/ascii_text.h"
#include "utils/unique_handle.h"

namespace zelk {

namespace {

// Large enough that the per-call costs vanish against hashing, small enough to stay in the cache.
constexpr std::size_t kPieceSize = 1 << 20;

const char* fetchName(ChecksumAlgorithm algorithm) {
  switch (algorithm) {
    case ChecksumAlgorithm::md5:
      return "MD5";
    case ChecksumAlgorithm::sha1:
      return "SHA1";
    case ChecksumAlgorithm::sha256:
      return "SHA256";
  }
  return "";
}

// A running digest: the fetched algorithm and its context, each freed with OpenSSL's own function.
class Digest {
 public:
  explicit Digest(ChecksumAlgorithm algorithm) {
    const char* name = fetchName(algorithm);
    _md.reset(EVP_MD_fetch(nullptr, name, nullptr));
    if (!_md) throw CryptoError(std::string(name) + " is not available");
    _ctx.reset(EVP_MD_CTX_new());
    if (!_ctx) throw CryptoError("Digest context allocation failed");
    if (EVP_DigestInit_ex2(_ctx.get(), _md.get(), nullptr) != 1) {
      throw CryptoError("Digest initialisation failed");
    }
  }

  void update(const void* data, std::size_t size) {
    if (size == 0) return;
    if (EVP_DigestUpdate(_ctx.get(), data, size) != 1) throw CryptoError("Digest update failed");
  }

  std::string finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(_ctx.get(), digest, &length) != 1) {
      throw CryptoError("Digest finalisation failed");
    }
    return lowerHex(digest, length);
  }

 private:
  std::unique_ptr<EVP_MD, FreeWith<&EVP_MD_free>> _md;
  std::unique_ptr<EVP_MD_CTX, FreeWith<&EVP_MD_CTX_free>> _ctx;
};

}  // namespace

std::optional<ChecksumAlgorithm> checksumAlgorithmNamed(std::string_view name) {
  if (name == "MD5") return ChecksumAlgorithm::md5;
  if (name == "SHA-1") return ChecksumAlgorithm::sha1;
  if (name == "SHA-256") return ChecksumAlgorithm::sha256;
  return std::nullopt;
}

std::string checksumHex(ChecksumAlgorithm algorithm, const void* data, std::size_t size) {
  Digest digest(algorithm);
  digest.update(data, size);
  return digest.finishHex();
}

std::optional<std::string> fileChecksum(const std::filesystem::path& path,
                                        ChecksumAlgorithm algorithm,
                                        const ProgressCallback& progress,
                                        const std::function<bool()>& cancelled) {
  // As the engine opens its inputs: a FIFO or a device is refused at once, never waited on.
  File file = File::openRead(path);
  const std::uint64_t size = file.size();
  Progress watch(progress, size);
  Digest digest(algorithm);
  AlignedBuffer piece(kPieceSize);
  std::uint64_t done = 0;
  for (;;) {
    if (cancelled && cancelled()) return std::nullopt;
    // Up to the end as it is now: a file that grows or shrinks meanwhile is hashed as read.
    const std::size_t got = file.readAt(piece.data(), piece.size(), done);
    if (got == 0) break;
    digest.update(piece.data(), got);
    done += got;
    watch.advance(0, done, size);
  }
  watch.finish();
  return digest.finishHex();
}

bool checksumMatches(std::string_view result, std::string_view expected) {
  return equalsIgnoringAsciiCase(trimAsciiSpace(result), trimAsciiSpace(expected));
}

bool hasExpectedValue(std::string_view expected) {
  return !trimAsciiSpace(expected).empty();
}

}  // namespace zelk
