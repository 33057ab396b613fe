#include "tools/checksum.h"

#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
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

// The memory the pieces are read into: the first touch of each page of fresh memory is a page
// fault, and on the virtual machines this runs on one costs 25 to 45 us, so the 512 pages of two
// 1 MiB pieces took 13 to 23 ms of a 1 GiB file's 0.7 s (SHA-1), more than the reads' own system
// time. Memory of at least kLargePages is therefore mapped on its own, starting on a 2 MiB
// boundary and marked for the kernel's large pages, so that every two pieces are one page and
// one fault (where the kernel has no large page to give, it falls back to small pages, as before).
// Less than that is a few small pages on the heap: a large page would be zeroed whole for a
// small file. The bytes start uninitialised either way; the memory is not kept once the file is
// hashed.
class PieceMemory {
 public:
  explicit PieceMemory(std::size_t size) : _size(size) {
    if (size >= kLargePages) {
      _data = mapOnLargePages(size);
      if (_data != nullptr) return;
    }
    _heap = AlignedBuffer(size);
    _data = _heap.data();
  }
  ~PieceMemory() {
    if (_mapped > 0) ::munmap(_data, _mapped);
  }
  PieceMemory(const PieceMemory&) = delete;
  PieceMemory& operator=(const PieceMemory&) = delete;

  std::uint8_t* data() const { return _data; }
  std::size_t size() const { return _size; }

 private:
  static constexpr std::size_t kLargePage = std::size_t{2} << 20;
  static constexpr std::size_t kLargePages = kLargePage / 4;

  // `size` bytes rounded up to whole large pages, from a large page's boundary on: mapped with
  // one large page's room to spare, the part before the boundary and after the end given back.
  // Nothing when the system has no memory to map: the heap is tried then.
  std::uint8_t* mapOnLargePages(std::size_t size) {
    const std::size_t length = (size + kLargePage - 1) / kLargePage * kLargePage;
    const std::size_t room = length + kLargePage;
    void* mapped =
        ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* start = static_cast<std::uint8_t*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t before = (kLargePage - address % kLargePage) % kLargePage;
    if (before > 0) ::munmap(start, before);
    const std::size_t after = room - before - length;
    if (after > 0) ::munmap(start + before + length, after);
    // Only advice: where large pages are turned off the memory is still there, in small pages.
    (void)::madvise(start + before, length, MADV_HUGEPAGE);
    _mapped = length;
    return start + before;
  }

  std::size_t _size;
  std::uint8_t* _data = nullptr;
  std::size_t _mapped = 0;  // the length mapped on its own, 0 for a buffer on the heap
  AlignedBuffer _heap;
};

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
// piece, a thread of its own reads the next ones into the other buffers of a ring, so that the
// kernel's copy out of the page cache overlaps the hashing instead of adding to it. kSlots
// buffers, whatever the file's size. The reading thread, once the ring is full, sleeps until
// half of it is free again and then reads that half at once: every wake-up is a system call for
// the digest's thread and, on a virtual machine, an interrupt between processors, some 20 us, so
// one wake-up for every two pieces rather than for each took about half of that time off a 1 GiB
// file's hashing. Where the reading thread is late (on a busy machine it may wait for a core longer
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
  // `size`: the file's size when it was opened, which sizes the memory; the pieces still run to
  // the end as it is when they are read.
  PieceReader(File& file, std::uint64_t size) : _file(file), _memory(memoryFor(size)) {
    _slots[0].data = _memory.data();
    _slots[0].capacity = std::min(_memory.size(), kPieceSize);
    if (size <= kPieceSize) return;
    for (std::size_t k = 1; k < kSlots; ++k) {
      _slots[k].data = _memory.data() + k * kPieceSize;
      _slots[k].capacity = kPieceSize;
    }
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
      const Slot& slot = _slots[0];
      const std::size_t got = _file.readAt(slot.data, slot.capacity, _position);
      _position += got;
      return {slot.data, got};
    }
    std::unique_lock<std::mutex> lock(_mutex);
    if (_taken > 0) {
      slotOf(_taken - 1).state = Slot::State::free;
      ++_free;
      if (_readerWaiting && _free >= kWakeReaderAt) _changed.notify_all();
    }
    const std::uint64_t piece = _taken++;
    Slot& slot = slotOf(piece);
    if (_claimed == piece) {
      // Not begun by the reading thread: read it here rather than wait for that thread.
      ++_claimed;
      --_free;
      slot.state = Slot::State::reading;
      lock.unlock();
      slot.length = _file.readAt(slot.data, slot.capacity, piece * kPieceSize);
      lock.lock();
      slot.state = Slot::State::ready;
    } else if (slot.state != Slot::State::ready) {
      _digestWaiting = true;
      _changed.wait(lock, [&] { return slot.state == Slot::State::ready; });
      _digestWaiting = false;
    }
    if (slot.error) std::rethrow_exception(slot.error);
    const std::span<const std::uint8_t> bytes(slot.data, slot.length);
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
    std::uint8_t* data = nullptr;  // in _memory
    std::size_t capacity = 0;
    State state = State::free;
    std::size_t length = 0;
    std::exception_ptr error;
  };

  // Four pieces of 1 MiB are two of the kernel's large pages; the reading thread is woken when
  // two of them are free.
  static constexpr std::size_t kSlots = 4;
  static constexpr std::size_t kWakeReaderAt = kSlots / 2;

  Slot& slotOf(std::uint64_t piece) { return _slots[piece % kSlots]; }

  // The ring for a file of more than one piece; for a smaller file, the file's size in whole pages
  // (at least one): read in turn, it takes one read more to find its end, as a file of a piece
  // does, and a file that has grown meanwhile is read on to its new end, a buffer at a time.
  static std::size_t memoryFor(std::uint64_t size) {
    if (size > kPieceSize) return kSlots * kPieceSize;
    const std::size_t page = AlignedBuffer::alignment();
    return std::max<std::size_t>(page, (static_cast<std::size_t>(size) + page - 1) / page * page);
  }

  // The reading thread: the next piece nobody has begun, into its buffer once the digest has
  // handed back the piece that was there; up to a short piece or a failure. Woken only once half
  // the ring is free (or to stop), it then reads every free buffer before it sleeps again.
  void readAhead() {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
      _readerWaiting = true;
      _changed.wait(lock, [&] { return _stopping || slotOf(_claimed).state == Slot::State::free; });
      _readerWaiting = false;
      if (_stopping) return;
      const std::uint64_t piece = _claimed++;
      --_free;
      Slot& slot = slotOf(piece);
      slot.state = Slot::State::reading;
      lock.unlock();
      try {
        slot.length = _file.readAt(slot.data, slot.capacity, piece * kPieceSize);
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
  PieceMemory _memory;
  Slot _slots[kSlots];
  std::uint64_t _position = 0;  // without the reading thread: where the next piece starts

  // Shared with the reading thread, under _mutex (a slot's buffer, length and error belong to
  // whoever set it reading, until it is ready). Pieces count from 0 in file order.
  std::mutex _mutex;
  std::condition_variable _changed;
  std::uint64_t _claimed = 0;  // pieces begun, by either thread
  std::uint64_t _taken = 0;    // pieces handed to the digest
  std::size_t _free = kSlots;  // buffers neither read into nor held by the digest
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
  PieceReader pieces(file, size);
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
