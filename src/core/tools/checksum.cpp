#include "tools/checksum.h"

#include <openssl/evp.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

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

// The file's pieces in order, read ahead of the digest: while the digest works through one
// piece, a thread of its own reads the next into a second buffer, so that the kernel's copy out
// of the page cache overlaps the hashing instead of adding to it. Two buffers, whatever the
// file's size. Where the reading thread is late (on a busy machine it may wait for a core longer
// than a piece takes to hash), the digest reads the piece itself rather than wait for it, so a
// late thread costs little more than reading and hashing in turn would. A file of one piece or
// less is read on the calling thread alone: there is nothing to overlap.
//
// Piece k is read at k times the piece size, which is where reading in turn would read it as long
// as every piece before it was whole. A short piece is the end of the file as it was when it was
// read; from there the pieces are read on the calling thread, in turn, so a file that grows or
// shrinks meanwhile is hashed as read, as it would be without the reading thread.
class PieceReader {
 public:
  PieceReader(File& file, bool ahead) : _file(file) {
    _slots[0].buffer = AlignedBuffer(kPieceSize);
    if (!ahead) return;
    _slots[1].buffer = AlignedBuffer(kPieceSize);
    try {
      _reader = std::thread([this] { readAhead(); });
    } catch (const std::system_error&) {
      // No thread to be had: read in turn with the digest.
    }
  }

  ~PieceReader() { stopReader(); }

  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  // The next piece, empty at the end. Valid until the next call, which hands its buffer back. A
  // failed read throws, in the place of the piece it was reading.
  std::span<const std::uint8_t> next() {
    if (!_reader.joinable()) {
      AlignedBuffer& buffer = _slots[0].buffer;
      const std::size_t got = _file.readAt(buffer.data(), buffer.size(), _position);
      _position += got;
      return {buffer.data(), got};
    }
    std::unique_lock<std::mutex> lock(_mutex);
    if (_taken > 0) {
      slotOf(_taken - 1).state = Slot::State::free;
      if (_readerWaiting) _changed.notify_all();
    }
    const std::uint64_t piece = _taken++;
    Slot& slot = slotOf(piece);
    if (_claimed == piece) {
      // Not begun by the reading thread: read it here rather than wait for that thread.
      ++_claimed;
      slot.state = Slot::State::reading;
      lock.unlock();
      slot.length = _file.readAt(slot.buffer.data(), slot.buffer.size(), piece * kPieceSize);
      lock.lock();
      slot.state = Slot::State::ready;
    } else if (slot.state != Slot::State::ready) {
      _digestWaiting = true;
      _changed.wait(lock, [&] { return slot.state == Slot::State::ready; });
      _digestWaiting = false;
    }
    if (slot.error) std::rethrow_exception(slot.error);
    const std::span<const std::uint8_t> bytes(slot.buffer.data(), slot.length);
    if (slot.length < kPieceSize) {
      // The end as it was when this piece was read: what follows is read here, in turn.
      lock.unlock();
      stopReader();
      _position = piece * kPieceSize + slot.length;
    }
    return bytes;
  }

 private:
  struct Slot {
    enum class State { free, reading, ready };
    AlignedBuffer buffer;
    State state = State::free;
    std::size_t length = 0;
    std::exception_ptr error;
  };

  Slot& slotOf(std::uint64_t piece) { return _slots[piece % 2]; }

  // The reading thread: the next piece nobody has begun, into its buffer once the digest has
  // handed back the piece before it there; up to a short piece or a failure.
  void readAhead() {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
      _readerWaiting = true;
      _changed.wait(lock, [&] { return _stopping || slotOf(_claimed).state == Slot::State::free; });
      _readerWaiting = false;
      if (_stopping) return;
      const std::uint64_t piece = _claimed++;
      Slot& slot = slotOf(piece);
      slot.state = Slot::State::reading;
      lock.unlock();
      try {
        slot.length = _file.readAt(slot.buffer.data(), slot.buffer.size(), piece * kPieceSize);
      } catch (...) {
        slot.error = std::current_exception();
      }
      lock.lock();
      slot.state = Slot::State::ready;
      if (_digestWaiting) _changed.notify_all();
      if (slot.error || slot.length < kPieceSize) return;
    }
  }

  void stopReader() {
    if (!_reader.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _stopping = true;
    }
    _changed.notify_all();
    _reader.join();
  }

  File& _file;
  Slot _slots[2];
  std::uint64_t _position = 0;  // without the reading thread: where the next piece starts

  // Shared with the reading thread, under _mutex (a slot's buffer, length and error belong to
  // whoever set it reading, until it is ready). Pieces count from 0 in file order.
  std::mutex _mutex;
  std::condition_variable _changed;
  std::uint64_t _claimed = 0;  // pieces begun, by either thread
  std::uint64_t _taken = 0;    // pieces handed to the digest
  bool _readerWaiting = false;
  bool _digestWaiting = false;
  bool _stopping = false;
  std::thread _reader;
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
  PieceReader pieces(file, size > kPieceSize);
  std::uint64_t done = 0;
  for (;;) {
    if (cancelled && cancelled()) return std::nullopt;
    // Up to the end as it is now: a file that grows or shrinks meanwhile is hashed as read.
    const std::span<const std::uint8_t> piece = pieces.next();
    if (piece.empty()) break;
    digest.update(piece.data(), piece.size());
    done += piece.size();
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
