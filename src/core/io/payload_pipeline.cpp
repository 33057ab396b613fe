#include "io/payload_pipeline.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "io/aligned_buffer.h"
#include "io/stop_request.h"

namespace zelk {

namespace {

struct Piece {
  std::uint8_t* buffer = nullptr;  // where the read buffer starts, on a page
  std::uint8_t* data = nullptr;    // as read (after the cipher, when encrypting): the MAC's input
  std::uint8_t* plain = nullptr;   // when decrypting: the decipherment of data, which is written
  std::size_t length = 0;          // 0 marks the end of the payload
  std::uint64_t offset = 0;
};

// A queue that every stage can abort; after an abort every wait returns nothing.
class Channel {
 public:
  void push(Piece piece) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _items.push_back(piece);
    }
    _ready.notify_one();
  }
  std::optional<Piece> pop(const std::atomic<bool>& aborted) {
    std::unique_lock<std::mutex> lock(_mutex);
    _ready.wait(lock, [&] { return aborted || !_items.empty(); });
    if (aborted) return std::nullopt;
    Piece p = _items.front();
    _items.pop_front();
    return p;
  }
  void wake() {
    { std::lock_guard<std::mutex> lock(_mutex); }
    _ready.notify_all();
  }

 private:
  std::mutex _mutex;
  std::condition_variable _ready;
  std::deque<Piece> _items;
};

}  // namespace

std::uint64_t PayloadPipeline::run() {
  // A piece is never larger than the payload: a small file needs no megabyte buffers. (A file
  // that grows meanwhile is still read to its end, in more pieces.)
  const std::uint64_t inputSize = input->size();
  const std::uint64_t payload = inputSize > inputOffset ? inputSize - inputOffset : 0;
  // Decryption holds two buffers per piece (what was read, and its plaintext). Its pieces are half
  // as long, so the buffers take the memory, and the cache, of encryption's: with whole pieces the
  // larger set made decryption of 1 GiB about 14 % slower than encryption here.
  const std::size_t perPiece = decipher ? 2 : 1;
  const std::size_t size = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(payload, 1, std::max<std::size_t>(1, pieceSize / perPiece)));
  // A payload of at most one piece has nothing to overlap: it is read, hashed and written on this
  // thread, which saves starting two threads and their hand-overs (for a small file, a
  // noticeable part of its run).
  const bool onePiece = payload <= size;
  // Four pieces keep the three stages busy. Larger pieces get fewer, so that the buffers stay
  // within 64 MiB up to pieces of 32 MiB, but never fewer than two (reading one while the other
  // is hashed), which is 128 MiB at the largest piece of 64 MiB.
  const std::size_t count = onePiece ? 1
                                     : std::clamp<std::size_t>((std::size_t{64} << 20) / size,
                                                               std::size_t{2}, std::size_t{4});
  // The output's pieces start on multiples of the piece size: the first piece is shorter by as
  // much as the output's offset (a container's header) is past such a multiple. A write that
  // begins inside a page, as every write behind an unaligned header otherwise does, costs the
  // kernel more to take into the page cache. One piece is one write, wherever it begins.
  const std::size_t firstLength =
      onePiece ? size : size - static_cast<std::size_t>(outputOffset % size);
  // Every byte of a piece is read before it is used: the buffers need no zeros first. Each starts
  // on a page, where the kernel's copies into and out of it are cheapest (io/aligned_buffer.h).
  // A buffer that is only read into (decryption writes from a second one, a verification writes
  // nothing) can also match its file: a read lands as far into it as its offset in the file is
  // into a page, so that the kernel copies from the page cache between addresses of the same
  // alignment. A container's payload starts behind its header, inside a page, and read onto a
  // page boundary every cache line of that copy was split, as with a buffer off its page. Such
  // buffers are a page longer for it. Encryption's one buffer is both read into and written from;
  // its writes, the dearer copy, start on pages of the output from the second piece on (below).
  const bool onlyReadInto = decipher != nullptr || output == nullptr;
  const std::size_t page = AlignedBuffer::alignment();
  std::vector<AlignedBuffer> buffers;
  for (std::size_t i = 0; i < count; ++i) {
    buffers.emplace_back(onlyReadInto ? size + page : size);
    if (decipher) buffers.emplace_back(size);
  }

  Channel freeBuffers, toMac, toWrite;
  for (std::size_t i = 0; i < count; ++i) {
    freeBuffers.push(Piece{buffers[i * perPiece].data(), nullptr,
                           decipher ? buffers[i * perPiece + 1].data() : nullptr, 0, 0});
  }

  std::mutex errorMutex;
  std::exception_ptr error;
  std::atomic<bool> aborted{false};
  auto fail = [&](std::exception_ptr e) {
    {
      std::lock_guard<std::mutex> lock(errorMutex);
      if (!error) error = e;
    }
    aborted = true;
    // wake() takes each channel's lock first, so no stage can miss the abort between its check
    // and its wait.
    freeBuffers.wake();
    toMac.wake();
    toWrite.wake();
  };

  ::posix_fadvise(input->fd(), 0, 0, POSIX_FADV_SEQUENTIAL);

  // Each stage's work, the same on one thread or on three.
  auto readPiece = [&](Piece& piece, std::uint64_t position) {
    stopIfRequested(stop, StopPoint::betweenPieces);
    const std::uint64_t at = inputOffset + position;
    piece.data = onlyReadInto ? piece.buffer + static_cast<std::size_t>(at % page) : piece.buffer;
    piece.length = input->readAt(piece.data, position == 0 ? firstLength : size, at);
    piece.offset = position;
    if (piece.length > 0 && cipherBeforeMac) cipherBeforeMac->apply(piece.data, piece.length);
    if (piece.length > 0 && decipher) decipher->apply(piece.data, piece.plain, piece.length);
  };
  auto writePiece = [&](const Piece& piece) {
    if (output) {
      output->writeAllAt(piece.plain ? piece.plain : piece.data, piece.length,
                         outputOffset + piece.offset);
    }
    if (advanced) advanced(piece.offset + piece.length);
  };

  if (onePiece) {
    // Read on until the end, as the threads do: a file that grows meanwhile is read whole.
    Piece piece{buffers[0].data(), nullptr, decipher ? buffers[1].data() : nullptr, 0, 0};
    std::uint64_t position = 0;
    for (;;) {
      readPiece(piece, position);
      if (piece.length == 0) return position;
      if (mac) mac->update(piece.data, piece.length);
      writePiece(piece);
      position += piece.length;
    }
  }

  std::thread reader([&] {
    try {
      std::uint64_t position = 0;
      for (;;) {
        auto piece = freeBuffers.pop(aborted);
        if (!piece) return;
        readPiece(*piece, position);
        position += piece->length;
        const bool end = piece->length == 0;
        toMac.push(*piece);
        if (end) return;
      }
    } catch (...) {
      fail(std::current_exception());
    }
  });

  std::thread writer([&] {
    try {
      for (;;) {
        auto piece = toWrite.pop(aborted);
        if (!piece) return;
        if (piece->length == 0) return;
        writePiece(*piece);
        freeBuffers.push(Piece{piece->buffer, nullptr, piece->plain, 0, 0});
      }
    } catch (...) {
      fail(std::current_exception());
    }
  });

  std::uint64_t total = 0;
  try {
    for (;;) {
      auto piece = toMac.pop(aborted);
      if (!piece) break;
      if (piece->length > 0 && mac) mac->update(piece->data, piece->length);
      total += piece->length;
      const bool end = piece->length == 0;
      toWrite.push(*piece);
      if (end) break;
    }
  } catch (...) {
    fail(std::current_exception());
  }
  reader.join();
  writer.join();
  if (error) std::rethrow_exception(error);
  return total;
}

}  // namespace zelk
