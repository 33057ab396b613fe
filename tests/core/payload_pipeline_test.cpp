// The payload stream: what the MAC covers and what is written, in either direction, whatever the
// piece size, and when the source changes while it is read.
#include <fcntl.h>

#include <gtest/gtest.h>

#include "crypto/hmac.h"
#include "crypto/stream_cipher.h"
#include "io/aligned_buffer.h"
#include "io/file.h"
#include "io/payload_pipeline.h"
#include "test_support.h"

namespace zelk::test {
namespace {

const Bytes kKey = patternBytes(32, 7);
const Bytes kMacKey = patternBytes(32, 8);

Bytes nonceFor(PayloadCipher cipher) {
  return patternBytes(cipher == PayloadCipher::aesCtr ? kAesCtrNonceLength : kChaCha20NonceLength,
                      9);
}

// The whole stream in one call: the reference for the piecewise run.
Bytes cipherOf(PayloadCipher cipher, Bytes data) {
  StreamCipher c(cipher, kKey, nonceFor(cipher));
  c.apply(data.data(), data.size());
  return data;
}

struct Streamed {
  Bytes written;
  Bytes mac;
  std::uint64_t total;
};

// A verification only computes the MAC: no cipher, no output.
enum class Direction { encrypt, decrypt, verify };

// Streams `payload`, placed after `prefix` bytes of other content, into a file whose first
// `outputOffset` bytes are left alone.
Streamed stream(const fs::path& dir, Direction direction, PayloadCipher cipher,
                const Bytes& payload, std::size_t pieceSize, std::size_t prefix = 0,
                std::size_t outputOffset = 0) {
  Bytes source = patternBytes(prefix, 3);
  source.insert(source.end(), payload.begin(), payload.end());
  writeFile(dir / "in", source);
  writeFile(dir / "out", Bytes(outputOffset, 0xEE));
  File in = File::openRead(dir / "in");
  File out = File::adopt(::open((dir / "out").c_str(), O_RDWR | O_CLOEXEC), dir / "out");
  StreamCipher c(cipher, kKey, nonceFor(cipher));
  HmacSha256 mac(kMacKey);
  PayloadPipeline pipeline;
  pipeline.input = &in;
  pipeline.inputOffset = prefix;
  if (direction == Direction::encrypt) pipeline.cipherBeforeMac = &c;
  if (direction == Direction::decrypt) pipeline.decipher = &c;
  pipeline.mac = &mac;
  pipeline.output = direction == Direction::verify ? nullptr : &out;
  pipeline.outputOffset = outputOffset;
  pipeline.pieceSize = pieceSize;
  const std::uint64_t total = pipeline.run();
  EXPECT_EQ(readFile(dir / "in"), source) << "the source was changed";
  const Bytes all = readFile(dir / "out");
  const std::size_t kept = std::min(outputOffset, all.size());
  EXPECT_EQ(Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept)),
            Bytes(outputOffset, 0xEE));
  return {Bytes(all.begin() + static_cast<std::ptrdiff_t>(kept), all.end()), mac.finish(), total};
}

class Pipeline : public ScratchTest {};

// A pipeline of AES-256-CTR from dir/in to dir/out, and a second handle on dir/in through which
// a test changes the source while it is read.
struct ChangingSource {
  ChangingSource(const fs::path& dir, const Bytes& source, Direction direction, std::size_t piece)
      : in((writeFile(dir / "in", source), writeFile(dir / "out", {}), File::openRead(dir / "in"))),
        out(File::adopt(::open((dir / "out").c_str(), O_RDWR | O_CLOEXEC), dir / "out")),
        changer(File::adopt(::open((dir / "in").c_str(), O_RDWR | O_CLOEXEC), dir / "in")),
        cipher(PayloadCipher::aesCtr, kKey, nonceFor(PayloadCipher::aesCtr)),
        mac(kMacKey) {
    pipeline.input = &in;
    (direction == Direction::encrypt ? pipeline.cipherBeforeMac : pipeline.decipher) = &cipher;
    pipeline.mac = &mac;
    pipeline.output = &out;
    pipeline.pieceSize = piece;
  }
  File in;
  File out;
  File changer;
  StreamCipher cipher;
  HmacSha256 mac;
  PayloadPipeline pipeline;
};

// Sizes around the piece size, where a piece boundary can cut the keystream wrongly, and around
// half of it, where decryption's pieces end (it holds two buffers a piece); both ciphers; a
// payload behind headers that end at different places in a page (reads then land inside their
// buffers), with pieces of a page and of other lengths; an output at the start of its file,
// behind a header shorter than a piece, and behind one longer (the first piece then ends on a
// piece boundary of the output, so it is shorter than the others).
TEST_F(Pipeline, BothDirectionsMatchTheWholeStreamInOneCall) {
  const std::size_t page = AlignedBuffer::alignment();
  for (std::size_t piece : {std::size_t{4096}, 2 * page, std::size_t{3000}}) {
    const std::size_t half = piece / 2;
    for (std::size_t prefix : {std::size_t{37}, page - 1, page + 360}) {
      for (PayloadCipher cipher : {PayloadCipher::aesCtr, PayloadCipher::chaCha20}) {
        for (std::size_t outputOffset : {std::size_t{0}, std::size_t{11}, piece + 5}) {
          for (std::size_t size :
               {std::size_t{0}, std::size_t{1}, half - 1, half, half + 1, piece - 1, piece,
                piece + 1, 3 * half - 1, 3 * half + 1, 5 * piece + 3, 17 * piece + 100}) {
            SCOPED_TRACE(testing::Message()
                         << (cipher == PayloadCipher::aesCtr ? "AES" : "ChaCha20") << ", " << size
                         << " bytes behind " << prefix << " in pieces of " << piece
                         << ", at output offset " << outputOffset);
            const Bytes plain = patternBytes(size, static_cast<std::uint32_t>(size));
            const Bytes expectedCipher = cipherOf(cipher, plain);

            const Streamed enc =
                stream(dir, Direction::encrypt, cipher, plain, piece, prefix, outputOffset);
            EXPECT_EQ(enc.total, size);
            EXPECT_EQ(enc.written, expectedCipher);
            EXPECT_EQ(enc.mac, HmacSha256::compute(kMacKey, expectedCipher))
                << "MAC over ciphertext";

            const Streamed dec = stream(dir, Direction::decrypt, cipher, expectedCipher, piece,
                                        prefix, outputOffset);
            EXPECT_EQ(dec.total, size);
            EXPECT_EQ(dec.written, plain);
            EXPECT_EQ(dec.mac, enc.mac) << "decryption covers the same ciphertext";

            const Streamed verified =
                stream(dir, Direction::verify, cipher, expectedCipher, piece, prefix, outputOffset);
            EXPECT_EQ(verified.total, size);
            EXPECT_TRUE(verified.written.empty()) << "a verification writes nothing";
            EXPECT_EQ(verified.mac, enc.mac) << "a verification covers the same ciphertext";
          }
        }
      }
    }
  }
}

// A source that grows while it is read is read to its new end, whether the payload it had at the
// start fitted one piece (streamed on the calling thread) or took several (on three threads): the
// caller sees the longer total and refuses the file as changed.
TEST_F(Pipeline, ASourceThatGrowsMeanwhileIsReadToItsNewEnd) {
  const std::size_t piece = 4096;
  for (std::size_t size : {std::size_t{100}, 3 * piece + 7}) {
    SCOPED_TRACE(testing::Message() << size << " bytes at the start");
    const Bytes original = patternBytes(size, 9);
    const Bytes added = patternBytes(piece + 50, 10);
    ChangingSource run(dir, original, Direction::encrypt, piece);
    bool grown = false;
    run.pipeline.advanced = [&](std::uint64_t) {
      if (!grown) run.changer.writeAllAt(added.data(), added.size(), size);
      grown = true;
    };
    Bytes whole = original;
    whole.insert(whole.end(), added.begin(), added.end());
    EXPECT_EQ(run.pipeline.run(), whole.size());
    const Bytes expectedCipher = cipherOf(PayloadCipher::aesCtr, whole);
    EXPECT_EQ(readFile(dir / "out"), expectedCipher);
    EXPECT_EQ(run.mac.finish(), HmacSha256::compute(kMacKey, expectedCipher));
  }
}

// Another program writes into the container while it is decrypted. Whatever each read returns,
// the plaintext written must be the decipherment of exactly the bytes the MAC covered, or a
// matching MAC could release plaintext it never saw.
TEST_F(Pipeline, WhatIsWrittenIsWhatTheMacCoveredWhileTheSourceChanges) {
  const std::size_t piece = 4096;
  const std::size_t size = 64 * piece;
  const Bytes original = patternBytes(size, 5);
  ChangingSource run(dir, original, Direction::decrypt, piece);
  PayloadPipeline& pipeline = run.pipeline;
  File& changer = run.changer;
  HmacSha256& mac = run.mac;
  // After each piece written, every byte from the next piece on is changed, so pieces read ahead
  // and pieces read later see different content.
  int round = 0;
  pipeline.advanced = [&](std::uint64_t done) {
    const Bytes noise(size - std::min<std::uint64_t>(size, done),
                      static_cast<std::uint8_t>(++round));
    if (!noise.empty()) changer.writeAllAt(noise.data(), noise.size(), done);
  };
  pipeline.run();
  const Bytes covered = mac.finish();
  const Bytes written = readFile(dir / "out");
  ASSERT_EQ(written.size(), size);
  const Bytes cipherOfWritten = cipherOf(PayloadCipher::aesCtr, written);
  EXPECT_EQ(HmacSha256::compute(kMacKey, cipherOfWritten), covered);
  EXPECT_NE(cipherOfWritten, original) << "the source did not change during the run";
}

}  // namespace
}  // namespace zelk::test
