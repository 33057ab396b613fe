#pragma once
// Streams a payload from one file to another in pieces, with the MAC computed over the bytes
// after an optional cipher (encryption) or beside an optional decipher (decryption):
//
//   encryption: read -> cipher (in place) -> MAC -> write
//   decryption: read -> MAC, and the same read -> decipher (into a second buffer) -> write
//
// The MAC covers the ciphertext either way, and on decryption the plaintext written is exactly
// the decipherment of the bytes the MAC covered, even if the source changes meanwhile: both come
// from one read. The cipher runs on the reading thread, where the piece was just read and is
// still in that core's cache. Reading, MAC and writing run on three threads so that the disk and
// the MAC overlap; memory is a few pieces, whatever the payload size. The call returns when
// everything is written.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "crypto/hmac.h"
#include "crypto/stream_cipher.h"
#include "io/file.h"

namespace zelk {

class StopRequest;

inline constexpr std::size_t kDefaultPieceSize = 1 << 20;  // 1 MiB
// Encryption's piece is one buffer, decryption's two: encryption's default is half as long, so
// that both directions read, cipher and hand on pieces of 512 KiB, which fit a core's own cache
// (512 KiB of L2 a core on the AMD EPYC measured). There 1 GiB encrypted in 0.80 s in 512 KiB
// pieces against 1.10 s in 1 MiB pieces, side by side, most of the difference in the kernel's
// copy of the pieces into the page cache.
inline constexpr std::size_t kDefaultEncryptionPieceSize = kDefaultPieceSize / 2;

struct PayloadPipeline {
  File* input = nullptr;
  std::uint64_t inputOffset = 0;  // read from here to the end of the file
  StreamCipher* cipherBeforeMac = nullptr;
  HmacSha256* mac = nullptr;
  StreamCipher* decipher = nullptr;  // its output is written; the MAC covers its input
  File* output = nullptr;            // none: nothing is written
  std::uint64_t outputOffset = 0;
  // The buffer memory of one piece: decryption, with two buffers a piece, reads half as much.
  std::size_t pieceSize = kDefaultPieceSize;
  // Called on the writing thread with the payload bytes done so far, after each piece.
  std::function<void(std::uint64_t)> advanced;
  // Looked at before each piece is read: once requested, the run ends with Cancelled.
  const StopRequest* stop = nullptr;

  // Returns the number of payload bytes processed.
  std::uint64_t run();
};

}  // namespace zelk
