#pragma once
// Streams a payload from one file to another in pieces, with the MAC computed over the bytes
// between two optional cipher stages:
//
//   read -> [cipher before MAC] -> MAC -> [cipher after MAC] -> write
//
// Encryption ciphers before the MAC (the MAC covers the ciphertext), decryption after it (so the
// plaintext written is exactly what the MAC covered, even if the source changes meanwhile).
// Reading, MAC and writing run on three threads so that the disk and the MAC overlap; memory is
// a few pieces, whatever the payload size. The call returns when everything is written.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "crypto/hmac.h"
#include "crypto/stream_cipher.h"
#include "io/file.h"

namespace zelk {

inline constexpr std::size_t kDefaultPieceSize = 1 << 20;  // 1 MiB

struct PayloadPipeline {
  File* input = nullptr;
  std::uint64_t inputOffset = 0;  // read from here to the end of the file
  StreamCipher* cipherBeforeMac = nullptr;
  HmacSha256* mac = nullptr;
  StreamCipher* cipherAfterMac = nullptr;
  File* output = nullptr;  // none: nothing is written
  std::uint64_t outputOffset = 0;
  std::size_t pieceSize = kDefaultPieceSize;
  // Called on the writing thread with the payload bytes done so far, after each piece.
  std::function<void(std::uint64_t)> advanced;

  // Returns the number of payload bytes processed.
  std::uint64_t run();
};

}  // namespace zelk
