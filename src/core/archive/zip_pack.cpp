#include "archive/zip_pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/crc32.h"
#include "batch/batch_runner.h"
#include "errors.h"
#include "io/file.h"
#include "io/stop_request.h"
#include "utils/unique_handle.h"

namespace zelk {

namespace {

// Each entry is deflated in pieces of this many bytes of its file, several pieces at once on as
// many workers as the process has cores, and the pieces are joined into one deflate stream per
// entry: every piece but an entry's last ends on a byte boundary (a sync flush), and a piece
// that does not start the entry is deflated with the 32 KiB before it as its dictionary, so its
// matches may reach back across the join as they would in one stream.
constexpr std::size_t kPieceBytes = 512 * 1024;
constexpr std::size_t kDictionaryBytes = 32 * 1024;
// How much of its file decides an entry's level: its first 16 KiB, judged by an estimate of what
// deflate makes of them (willShrink below).
constexpr std::size_t kSampleBytes = 16 * 1024;
// Data that shrinks is deflated at this level: on source text it comes within 5 % of level 6
// (`zip -6`) in about half the time. Data that does not shrink is kept in stored blocks (level
// 0), which cost a copy instead of a search that finds nothing.
constexpr int kShrinkLevel = 4;
// Pieces up to this size (small files) are deflated with a hash table of 4096 entries (memory
// level 5) instead of 32768: clearing the larger one for each file cost more than the deflate.
constexpr std::size_t kSmallPiece = 16 * 1024;
constexpr int kSmallMemoryLevel = 5;
// At most this many bytes of the files are read ahead of the archive being written, beyond the
// piece it waits for: it bounds the memory of the pieces deflated but not yet written.
constexpr std::uint64_t kAheadPerWorker = 2 * kPieceBytes;
// And at most this many pieces per worker: small files need no more to keep the workers busy,
// and every piece ahead holds a buffer of its own.
constexpr std::size_t kPiecesAheadPerWorker = 32;
// The archive's writes are gathered into pieces of this size: libzip writes in 8 KiB pieces and
// rewrites each local header once its entry is written, which would cost several system calls
// per small file.
constexpr std::size_t kWriteBuffer = 1024 * 1024;

// Bytes that are always written before they are read: growing such a buffer leaves its new
// bytes as they are instead of zeroing them (a vector's zeroing of each new piece's 512 KiB, and
// its first touch of the pages, showed in the profile of packing random files).
template <typename T>
struct LeftUninitialized : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = LeftUninitialized<U>;
  };
  LeftUninitialized() = default;
  template <typename U>
  LeftUninitialized(const LeftUninitialized<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
using Buffer = std::vector<std::uint8_t, LeftUninitialized<std::uint8_t>>;

std::string zipErrorText(zip_t* archive) {
  return zip_error_strerror(zip_get_error(archive));
}

// A libzip source that reads and writes one open file in place. libzip's own file sources write a
// new file beside the old one by name and rename it; this one needs no name, so the archive can be
// an unnamed temporary file that vanishes with the process. It serves a new archive only: writing
// starts by emptying the file, which is right because nothing of the old content is read again.
class DescriptorSource {
 public:
  explicit DescriptorSource(File& file)
      : _file(file), _buffer(std::make_unique_for_overwrite<std::uint8_t[]>(kWriteBuffer)) {
    zip_error_init(&_error);
  }
  ~DescriptorSource() { zip_error_fini(&_error); }
  DescriptorSource(const DescriptorSource&) = delete;
  DescriptorSource& operator=(const DescriptorSource&) = delete;

  static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    return static_cast<DescriptorSource*>(self)->handle(data, length, cmd);
  }

 private:
  zip_int64_t fail(int zipError, int systemError = 0) {
    zip_error_set(&_error, zipError, systemError);
    return -1;
  }

  // All of it, or the reason why not: libzip takes a short write for a failure and would report
  // whatever errno held (a full disk showed as "Interrupted system call").
  int writeOut(const std::uint8_t* bytes, zip_uint64_t length, zip_uint64_t at) {
    zip_uint64_t done = 0;
    while (done < length) {
      const ssize_t n =
          ::pwrite(_file.fd(), bytes + done, length - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return ENOSPC;
      done += static_cast<zip_uint64_t>(n);
    }
    return 0;
  }

  // Writes out what is gathered; 0, or the errno of the failure.
  int flush() {
    const int failed = writeOut(_buffer.get(), _gathered, _bufferAt);
    _gathered = 0;
    return failed;
  }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
            ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
            ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_REMOVE, -1);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&_error, data, length);
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) return fail(ZIP_ER_INVAL);
        if (const int failed = flush()) return fail(ZIP_ER_WRITE, failed);
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = _file.size();
        st->comp_size = st->size;
        st->comp_method = ZIP_CM_STORE;
        st->encryption_method = ZIP_EM_NONE;
        st->valid =
            ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_OPEN:
        _readAt = 0;
        return 0;
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_READ: {
        if (const int failed = flush()) return fail(ZIP_ER_WRITE, failed);
        const ssize_t n = ::pread(_file.fd(), data, length, static_cast<off_t>(_readAt));
        if (n < 0) return fail(ZIP_ER_READ, errno);
        _readAt += static_cast<zip_uint64_t>(n);
        return n;
      }
      case ZIP_SOURCE_SEEK: {
        if (const int failed = flush()) return fail(ZIP_ER_WRITE, failed);
        const zip_int64_t at =
            zip_source_seek_compute_offset(_readAt, _file.size(), data, length, &_error);
        if (at < 0) return -1;
        _readAt = static_cast<zip_uint64_t>(at);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(_readAt);
      case ZIP_SOURCE_BEGIN_WRITE:
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_REMOVE:
        // A fresh start, a failed write or an archive left empty: the file holds nothing.
        _gathered = 0;
        if (::ftruncate(_file.fd(), 0) != 0) return fail(ZIP_ER_WRITE, errno);
        _writeAt = 0;
        _written = 0;
        _bufferAt = 0;
        return 0;
      case ZIP_SOURCE_WRITE: {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // Gathered while it continues or rewrites what is gathered (a local header rewritten
        // once its entry is written); anything else writes the gathered bytes out first.
        const zip_uint64_t end = _bufferAt + _gathered;
        if (_writeAt < _bufferAt || _writeAt > end ||
            _writeAt + length > _bufferAt + kWriteBuffer) {
          if (const int failed = flush()) return fail(ZIP_ER_WRITE, failed);
          _bufferAt = _writeAt;
        }
        if (length >= kWriteBuffer) {
          if (const int failed = writeOut(bytes, length, _writeAt)) {
            return fail(ZIP_ER_WRITE, failed);
          }
          _bufferAt = _writeAt + length;
        } else {
          const auto at = static_cast<std::size_t>(_writeAt - _bufferAt);
          std::memcpy(_buffer.get() + at, bytes, length);
          _gathered = std::max<std::size_t>(_gathered, at + length);
        }
        _writeAt += length;
        _written = std::max(_written, _writeAt);
        return static_cast<zip_int64_t>(length);
      }
      case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t at =
            zip_source_seek_compute_offset(_writeAt, _written, data, length, &_error);
        if (at < 0) return -1;
        _writeAt = static_cast<zip_uint64_t>(at);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(_writeAt);
      case ZIP_SOURCE_COMMIT_WRITE:
        if (const int failed = flush()) return fail(ZIP_ER_WRITE, failed);
        return 0;
      default:
        return fail(ZIP_ER_OPNOTSUPP);
    }
  }

  File& _file;
  zip_error_t _error;
  zip_uint64_t _readAt = 0;
  zip_uint64_t _writeAt = 0;
  zip_uint64_t _written = 0;
  // The bytes from _bufferAt on, not yet written out (never cleared: filled before it is read).
  std::unique_ptr<std::uint8_t[]> _buffer;
  std::size_t _gathered = 0;
  zip_uint64_t _bufferAt = 0;
};

// A deflate stream of stored blocks (what deflate writes at level 0), made without a deflate
// state: a block header of 5 bytes before each 65,535 bytes at most, the last block final unless
// the stream goes on in another piece. A stored block ends on a byte boundary, so the next
// piece's first block follows it directly.
void storePiece(const std::uint8_t* input, std::size_t length, bool last, Buffer& out) {
  out.resize(length + 5 * (length / 65535 + 2));
  std::size_t at = 0;
  std::size_t done = 0;
  do {
    const std::size_t n = std::min<std::size_t>(length - done, 65535);
    const bool final = last && done + n == length;
    out[at] = final ? 1 : 0;
    out[at + 1] = static_cast<std::uint8_t>(n);
    out[at + 2] = static_cast<std::uint8_t>(n >> 8);
    out[at + 3] = static_cast<std::uint8_t>(~n);
    out[at + 4] = static_cast<std::uint8_t>(~n >> 8);
    if (n > 0) std::memcpy(out.data() + at + 5, input + done, n);
    at += 5 + n;
    done += n;
  } while (done < length);
  out.resize(at);
}

// Whether deflating `length` bytes comes to less than 31/32 of their size in stored blocks,
// estimated without deflating them. Deflating the sample at level 1 to find out cost more than
// storing the file: zlib's quick search runs at about 30 MB/s on random bytes, where a hash
// table of strings runs twenty times as fast. Repeated strings of four bytes or more are found
// as a fast deflate finds them, through the last place each string's hash was seen, and cost
// what a match's length and distance codes take; the bytes between them cost what a Huffman code
// of their own frequencies takes (their entropy, and the code's table in the block's header), or
// the fixed code's 8 or 9 bits a byte where that is less. On files whose deflated start comes
// near the bound (0.93 to 0.99 of its stored size) the estimate and deflate may judge
// differently; elsewhere they agree.
// x log2(x) for the counts of a sample's bytes, worked out once: the logarithms of each sample's
// counts cost as much as the rest of a small file's estimate.
const std::array<float, kSampleBytes + 1>& countTimesLog2() {
  static const auto table = [] {
    std::array<float, kSampleBytes + 1> values{};
    for (std::size_t x = 1; x <= kSampleBytes; ++x) {
      values[x] = static_cast<float>(static_cast<double>(x) * std::log2(static_cast<double>(x)));
    }
    return values;
  }();
  return table;
}

// Judges at most the sample's kSampleBytes.
bool willShrink(const std::uint8_t* data, std::size_t length) {
  if (length == 0) return true;
  length = std::min(length, kSampleBytes);
  // A table of about a quarter as many places as the sample has bytes (4096 at most), so that a
  // small file clears little; positions fit in 16 bits.
  unsigned hashBits = 8;
  while (hashBits < 12 && (std::size_t{4} << hashBits) < length) ++hashBits;
  constexpr std::size_t kFarthest = 32 * 1024;           // deflate's window
  std::array<std::uint16_t, std::size_t{1} << 12> last;  // 1 + where a hash was seen
  std::fill_n(last.begin(), std::size_t{1} << hashBits, std::uint16_t{0});
  std::array<std::uint32_t, 256> counts{};
  std::size_t matches = 0;
  std::size_t at = 0;
  const std::size_t end = length > 3 ? length - 3 : 0;
  while (at < end) {
    std::uint32_t word = 0;
    std::memcpy(&word, data + at, 4);
    const std::uint32_t hash = (word * 2654435761U) >> (32 - hashBits);
    const std::size_t seen = last[hash];
    last[hash] = static_cast<std::uint16_t>(at + 1);
    if (seen != 0 && at - (seen - 1) <= kFarthest) {
      const std::size_t from = seen - 1;
      std::uint32_t earlier = 0;
      std::memcpy(&earlier, data + from, 4);
      if (earlier == word) {
        std::size_t n = 4;
        while (at + n < length && n < 258 && data[from + n] == data[at + n]) ++n;
        ++matches;
        at += n;
        continue;
      }
    }
    ++counts[data[at]];
    ++at;
  }
  for (; at < length; ++at) ++counts[data[at]];
  // The entropy of the literals, the sum of c log2(n / c) over their counts c, is n log2(n) less
  // the sum of c log2(c).
  const std::array<float, kSampleBytes + 1>& xLog2x = countTimesLog2();
  std::size_t literals = 0;
  double sumOfCLog2C = 0;
  double fixedCodeBits = 0;
  unsigned used = 0;
  for (unsigned symbol = 0; symbol < 256; ++symbol) {
    const std::uint32_t count = counts[symbol];
    if (count == 0) continue;
    ++used;
    literals += count;
    sumOfCLog2C += xLog2x[count];
    fixedCodeBits += count * (symbol < 144 ? 8.0 : 9.0);
  }
  const double entropyBits = xLog2x[literals] - sumOfCLog2C;
  // Each block's 3 bits and its end code; a dynamic block also carries its code's table, about
  // five bits a symbol used and some 70 bits around them.
  const double dynamicBits =
      3 + 70 + 5.0 * used + entropyBits + 22.0 * static_cast<double>(matches);
  const double fixedBits = 3 + 7 + fixedCodeBits + 20.0 * static_cast<double>(matches);
  const double bytes = std::min(dynamicBits, fixedBits) / 8;
  const auto stored = static_cast<double>(length + 5 * ((length + 65534) / 65535));
  return bytes * 32 < stored * 31;
}

// The stored blocks of a piece of `length` bytes: as many as storePiece makes of it, each but the
// last of 65,535 bytes, each behind its 5-byte header.
constexpr std::size_t kStoredBlock = 65535;
std::size_t storedBlocks(std::size_t length) {
  return std::max<std::size_t>(1, (length + kStoredBlock - 1) / kStoredBlock);
}

// Reads `length` bytes at `offset` straight into the places storePiece would copy them to, with
// room for each block's header, which saves copying every byte of a file that is stored; `read`
// says how many arrived (fewer when the file ended early). Returns 0 or the errno of the failure.
int readIntoStoredBlocks(int fd, std::uint64_t offset, std::size_t length, Buffer& out,
                         std::size_t& read) {
  out.resize(length + 5 * storedBlocks(length));
  read = 0;
  while (read < length) {
    std::array<iovec, 16> parts{};
    int count = 0;
    for (std::size_t at = read; at < length && count < static_cast<int>(parts.size()); ++count) {
      const std::size_t block = at / kStoredBlock;
      const std::size_t within = at % kStoredBlock;
      const std::size_t n = std::min(kStoredBlock - within, length - at);
      parts[static_cast<std::size_t>(count)] = {
          out.data() + block * (kStoredBlock + 5) + 5 + within, n};
      at += n;
    }
    const ssize_t n = ::preadv(fd, parts.data(), count, static_cast<off_t>(offset + read));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;  // a file that became shorter is found changed after packing
    read += static_cast<std::size_t>(n);
  }
  return 0;
}

// The bytes that readIntoStoredBlocks placed, joined again.
void joinStoredBlocks(const Buffer& blocks, std::size_t length, Buffer& out) {
  out.resize(length);
  for (std::size_t at = 0; at < length; at += kStoredBlock) {
    const std::size_t n = std::min(kStoredBlock, length - at);
    std::memcpy(out.data() + at, blocks.data() + (at / kStoredBlock) * (kStoredBlock + 5) + 5, n);
  }
}

// Completes what readIntoStoredBlocks read whole (`length` bytes) into the stream storePiece makes
// of them: each block's header; returns their CRC.
std::uint32_t finishStoredBlocks(Buffer& out, std::size_t length, bool last) {
  const std::size_t blocks = storedBlocks(length);
  std::uint32_t crc = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t n = std::min(kStoredBlock, length - b * kStoredBlock);
    std::uint8_t* header = out.data() + b * (kStoredBlock + 5);
    header[0] = last && b + 1 == blocks ? 1 : 0;
    header[1] = static_cast<std::uint8_t>(n);
    header[2] = static_cast<std::uint8_t>(n >> 8);
    header[3] = static_cast<std::uint8_t>(~n);
    header[4] = static_cast<std::uint8_t>(~n >> 8);
    crc = crcOf(crc, header + 5, n);
  }
  out.resize(length + 5 * blocks);
  return crc;
}

// A deflate state that is made once and reset for each piece: making one costs more than
// deflating a small file. Resetting one clears its hash table (64 KiB at the default memory
// level), which costs more than deflating a few KiB: small pieces take a state with a smaller
// table.
class Deflater {
 public:
  Deflater(int level, int memoryLevel) : _level(level), _memoryLevel(memoryLevel) {}
  ~Deflater() {
    if (_ready) deflateEnd(&_stream);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Deflates `input` (raw deflate, no zlib wrapper) into `out`, replacing its content: the
  // entry's last piece ends the stream, any other ends on a byte boundary so the next can follow.
  // `dictionary` is what comes before the piece in its file.
  void deflatePiece(const std::uint8_t* input, std::size_t length, const std::uint8_t* dictionary,
                    std::size_t dictionaryLength, bool last, Buffer& out) {
    if (!_ready) {
      _stream = {};
      if (deflateInit2(&_stream, _level, Z_DEFLATED, -MAX_WBITS, _memoryLevel,
                       Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::bad_alloc();
      }
      _ready = true;
    } else if (deflateReset(&_stream) != Z_OK) {
      throw std::bad_alloc();
    }
    if (dictionaryLength > 0) {
      deflateSetDictionary(&_stream, dictionary, static_cast<uInt>(dictionaryLength));
    }
    out.resize(deflateBound(&_stream, static_cast<uLong>(length)) + 16);
    _stream.next_in = const_cast<Bytef*>(input);
    _stream.avail_in = static_cast<uInt>(length);
    std::size_t produced = 0;
    for (;;) {
      _stream.next_out = out.data() + produced;
      _stream.avail_out = static_cast<uInt>(out.size() - produced);
      const int result = deflate(&_stream, last ? Z_FINISH : Z_SYNC_FLUSH);
      produced = out.size() - _stream.avail_out;
      if (result != Z_OK && result != Z_BUF_ERROR && result != Z_STREAM_END) {
        throw std::bad_alloc();
      }
      // Done: the stream ended, or flushed with room to spare (a repeated flush that finds
      // nothing left to do reports a buffer error).
      if (last ? result == Z_STREAM_END
               : result == Z_BUF_ERROR || (result == Z_OK && _stream.avail_out > 0)) {
        break;
      }
      out.resize(out.size() * 2);
    }
    out.resize(produced);
  }

 private:
  int _level;
  int _memoryLevel;
  bool _ready = false;
  z_stream _stream{};
};

// One file to pack and how its entry is deflated.
struct Member {
  std::string path;
  std::uint64_t size = 0;  // as the file said before packing; 0: read to its end
  mode_t mode = 0;         // recorded in its entry
  std::size_t firstPiece = 0;
  std::once_flag decided;
  int level = kShrinkLevel;
};

struct Piece {
  std::size_t member = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // bytes of the file; an unknown size reads to the end
  bool last = false;
  // Filled by the worker that deflated it:
  bool ready = false;
  int error = 0;  // errno of a failed read
  std::uint64_t read = 0;
  std::uint32_t crc = 0;
  Buffer deflated;
};

// Reads up to `length` bytes at `offset` (all of the file from there when `toEnd`) into `out`;
// returns 0 or the errno of the failure.
int readPiece(int fd, std::uint64_t offset, std::uint64_t length, bool toEnd, Buffer& out) {
  out.resize(toEnd ? 64 * 1024 : static_cast<std::size_t>(length));
  std::size_t done = 0;
  for (;;) {
    if (done == out.size()) {
      if (!toEnd) break;
      out.resize(out.size() * 2);
    }
    const ssize_t n =
        ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;  // a file that became shorter is found changed after packing
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return 0;
}

// Deflates the members' pieces on worker threads, in the archive's order and at most a bounded
// amount ahead of the archive's writer, which takes them in order.
class PieceWorkers {
 public:
  PieceWorkers(std::vector<Member>& members, std::vector<Piece>& pieces, const StopRequest* stop)
      : _members(members), _pieces(pieces), _stop(stop) {
    // A worker per core the process may use, counted as a batch counts them.
    const unsigned count = static_cast<unsigned>(
        std::min<std::size_t>(BatchLimits::ofThisMachine().workers, _pieces.size()));
    _aheadBudget = kAheadPerWorker * count;
    _mostPiecesAhead = kPiecesAheadPerWorker * count;
    _threads.reserve(count);
    for (unsigned i = 0; i < count; ++i) _threads.emplace_back([this] { work(); });
  }
  ~PieceWorkers() {
    {
      const std::lock_guard<std::mutex> lock(_mutex);
      _ended = true;
    }
    _pieceReady.notify_all();
    _roomToClaim.notify_all();
    for (std::thread& thread : _threads) thread.join();
  }
  PieceWorkers(const PieceWorkers&) = delete;
  PieceWorkers& operator=(const PieceWorkers&) = delete;

  // Waits for piece `index`, the next the archive takes; null when the workers ended first.
  Piece* await(std::size_t index) {
    std::unique_lock<std::mutex> lock(_mutex);
    _pieceReady.wait(lock, [&] { return _pieces[index].ready || _ended; });
    return _pieces[index].ready ? &_pieces[index] : nullptr;
  }

  // The archive has taken piece `index`: its memory serves another.
  void release(std::size_t index) {
    bool wake = false;
    {
      const std::lock_guard<std::mutex> lock(_mutex);
      Piece& piece = _pieces[index];
      _ahead -= piece.length;
      _spare.push_back(std::move(piece.deflated));
      piece.deflated = {};
      _taken = index + 1;
      // Small pieces make room one at a time: the workers are woken once half of the pieces
      // ahead are written, and claim again together, instead of once for each (a switch of
      // threads per file of a few KiB, on two cores). A larger piece frees a share of the
      // budget and wakes them at once, as does an empty queue.
      wake = piece.length > kSmallPiece || _next - _taken <= _mostPiecesAhead / 2;
    }
    if (wake) _roomToClaim.notify_all();
  }

 private:
  bool mayClaim() const {
    if (_next >= _pieces.size()) return true;  // to find that nothing is left
    return _next == _taken ||
           (_ahead + _pieces[_next].length <= _aheadBudget && _next - _taken < _mostPiecesAhead);
  }

  void work() {
    // By level, for pieces up to kSmallPiece and for larger ones.
    std::array<std::array<std::unique_ptr<Deflater>, 10>, 2> deflaters;
    auto deflater = [&](int level, std::size_t length) -> Deflater& {
      const bool small = length <= kSmallPiece;
      std::unique_ptr<Deflater>& made = deflaters[small ? 0 : 1][static_cast<std::size_t>(level)];
      if (!made) made = std::make_unique<Deflater>(level, small ? kSmallMemoryLevel : 8);
      return *made;
    };
    Buffer input;
    Buffer dictionary;
    Buffer sample;
    for (;;) {
      std::size_t index = 0;
      Buffer out;
      {
        std::unique_lock<std::mutex> lock(_mutex);
        _roomToClaim.wait(lock, [&] { return _ended || mayClaim(); });
        if (_ended || _next >= _pieces.size()) return;
        index = _next++;
        _ahead += _pieces[index].length;
        if (!_spare.empty()) {
          out = std::move(_spare.back());
          _spare.pop_back();
        }
      }
      Piece& piece = _pieces[index];
      Member& member = _members[piece.member];
      // A stopped run needs no more of its archive: the writer ends as soon as it looks.
      if (_stop != nullptr && _stop->requested()) {
        finish(piece, ECANCELED);
        continue;
      }
      const int fd = ::open(member.path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        finish(piece, errno);
        continue;
      }
      // Nothing may leave a worker's thread: a failure (zlib's memory) fails the piece, and with
      // it the archive, through the writer.
      int error = 0;
      try {
        // The level is chosen once for the whole entry, from its start: from this piece when it
        // is the first, read (as most are stored) straight into its stored blocks, whose first
        // holds the sample whole; otherwise from the start read apart.
        const bool toEnd = member.size == 0;
        const auto length = static_cast<std::size_t>(piece.length);
        bool inBlocks = false;
        std::size_t read = 0;
        if (!toEnd && piece.offset == 0) {
          error = readIntoStoredBlocks(fd, 0, length, out, read);
          inBlocks = error == 0;
          if (inBlocks) {
            std::call_once(member.decided, [&] {
              member.level = chooseLevel(out.data() + 5, std::min(read, kSampleBytes));
            });
          }
        } else if (!toEnd) {
          std::call_once(member.decided, [&] {
            if (readPiece(fd, 0, kSampleBytes, false, sample) != 0) sample.clear();
            member.level = chooseLevel(sample.data(), sample.size());
          });
          if (member.level == 0) {
            error = readIntoStoredBlocks(fd, piece.offset, length, out, read);
            inBlocks = error == 0;
          }
        }
        if (inBlocks && member.level == 0 && read == length) {
          piece.read = read;
          piece.crc = finishStoredBlocks(out, read, piece.last);
        } else if (error == 0) {
          // Deflated, read to its end, or short (a file that is found changed after packing):
          // from the bytes in one piece.
          if (inBlocks) {
            joinStoredBlocks(out, read, input);
          } else {
            error = readPiece(fd, piece.offset, piece.length, toEnd, input);
          }
          if (error == 0) {
            std::call_once(member.decided, [&] {
              member.level = chooseLevel(input.data(), std::min(input.size(), kSampleBytes));
            });
          }
          std::size_t dictionaryLength = 0;
          if (error == 0 && piece.offset != 0 && member.level != 0) {
            const std::uint64_t from =
                piece.offset - std::min<std::uint64_t>(piece.offset, kDictionaryBytes);
            error = readPiece(fd, from, piece.offset - from, false, dictionary);
            dictionaryLength = dictionary.size();
          }
          if (error == 0) {
            if (member.level == 0) {
              storePiece(input.data(), input.size(), piece.last, out);
            } else {
              deflater(member.level, input.size())
                  .deflatePiece(input.data(), input.size(), dictionary.data(), dictionaryLength,
                                piece.last, out);
            }
            piece.read = input.size();
            piece.crc = crcOf(0, input.data(), input.size());
          }
        }
      } catch (const std::exception&) {
        error = ENOMEM;
      }
      ::close(fd);
      finish(piece, error, &out);
    }
  }

  // Stored blocks for data whose start would not shrink when deflated (by less than 1/32 of its
  // stored size, which adds 5 bytes per 64 KiB block); the shrinking level for the rest, and for
  // an empty entry, whose stream is 2 bytes that way.
  static int chooseLevel(const std::uint8_t* start, std::size_t length) {
    return willShrink(start, length) ? kShrinkLevel : 0;
  }

  // Only the archive's writer waits for a piece; the workers wait for room to claim one, which a
  // finished piece does not make.
  void finish(Piece& piece, int error, Buffer* deflated = nullptr) {
    {
      const std::lock_guard<std::mutex> lock(_mutex);
      if (deflated != nullptr) piece.deflated = std::move(*deflated);
      piece.error = error;
      piece.ready = true;
    }
    _pieceReady.notify_one();
  }

  std::vector<Member>& _members;
  std::vector<Piece>& _pieces;
  const StopRequest* _stop;
  std::vector<std::thread> _threads;
  std::mutex _mutex;
  std::condition_variable _pieceReady;
  std::condition_variable _roomToClaim;
  bool _ended = false;
  std::size_t _next = 0;   // the next piece to claim
  std::size_t _taken = 0;  // the pieces before this one are written
  std::uint64_t _ahead = 0;
  std::uint64_t _aheadBudget = 0;
  std::size_t _mostPiecesAhead = 0;
  std::vector<Buffer> _spare;
};

// A libzip source for one entry that hands over the deflate stream its pieces make, with the
// entry's size and CRC once it is read; libzip writes such data as it is, without deflating it
// again.
class DeflatedSource {
 public:
  DeflatedSource(PieceWorkers& workers, Member& member, std::size_t endPiece)
      : _workers(workers), _member(member), _first(member.firstPiece), _end(endPiece) {
    zip_error_init(&_error);
  }
  ~DeflatedSource() { zip_error_fini(&_error); }
  DeflatedSource(const DeflatedSource&) = delete;
  DeflatedSource& operator=(const DeflatedSource&) = delete;

  static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* source = static_cast<DeflatedSource*>(self);
    if (cmd == ZIP_SOURCE_FREE) {
      delete source;
      return 0;
    }
    return source->handle(data, length, cmd);
  }

 private:
  zip_int64_t fail(int zipError, int systemError = 0) {
    zip_error_set(&_error, zipError, systemError);
    return -1;
  }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&_error, data, length);
      case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) return fail(ZIP_ER_INVAL);
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        if (_next == _end) {  // all of it read: what it held
          st->size = _read;
          st->comp_size = _deflated;
          st->crc = _crc;
          st->valid |= ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
        } else {
          st->size = _member.size;
        }
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        if (length < sizeof(zip_file_attributes_t)) return fail(ZIP_ER_INVAL);
        auto* attributes = static_cast<zip_file_attributes_t*>(data);
        // What libzip records for a file it deflates itself: made on Unix with the file's mode,
        // and the general purpose bits 1 and 2 that name the deflate level.
        const mode_t mode = _member.mode;
        attributes->host_system = ZIP_OPSYS_UNIX;
        attributes->external_file_attributes =
            (static_cast<zip_uint32_t>(mode) << 16) | ((mode & S_IWUSR) != 0 ? 0 : 1);
        const int level = _member.level;
        attributes->general_purpose_bit_flags = level < 3 ? (2 << 1) : level > 7 ? (1 << 1) : 0;
        attributes->general_purpose_bit_mask = 0x0006;
        attributes->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS |
                             ZIP_FILE_ATTRIBUTES_HOST_SYSTEM |
                             ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
        return sizeof(zip_file_attributes_t);
      }
      case ZIP_SOURCE_OPEN:
        if (_next != _first) return fail(ZIP_ER_INTERNAL);  // one pass only
        return 0;
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_READ: {
        auto* out = static_cast<std::uint8_t*>(data);
        zip_uint64_t done = 0;
        while (done < length && _next < _end) {
          if (_current == nullptr) {
            _current = _workers.await(_next);
            if (_current == nullptr) return fail(ZIP_ER_CANCELLED);
            if (_current->error != 0) return fail(ZIP_ER_READ, _current->error);
            _at = 0;
          }
          const Buffer& bytes = _current->deflated;
          const std::size_t n =
              static_cast<std::size_t>(std::min<zip_uint64_t>(length - done, bytes.size() - _at));
          std::memcpy(out + done, bytes.data() + _at, n);
          _at += n;
          done += n;
          if (_at == bytes.size()) {
            _crc = static_cast<std::uint32_t>(
                crc32_combine(_crc, _current->crc, static_cast<z_off_t>(_current->read)));
            _read += _current->read;
            _deflated += bytes.size();
            _current = nullptr;
            _workers.release(_next++);
          }
        }
        return static_cast<zip_int64_t>(done);
      }
      default:
        return fail(ZIP_ER_OPNOTSUPP);
    }
  }

  PieceWorkers& _workers;
  Member& _member;
  std::size_t _first;
  std::size_t _end;
  std::size_t _next = _first;
  Piece* _current = nullptr;
  std::size_t _at = 0;
  std::uint32_t _crc = 0;
  std::uint64_t _read = 0;
  std::uint64_t _deflated = 0;
  zip_error_t _error;
};

}  // namespace

void writeZipArchive(File& out, const std::vector<ZipEntrySource>& entries, std::time_t time,
                     const std::function<void(double)>& packed, const StopRequest* stop) {
  if (entries.empty()) {
    // libzip removes an archive without entries instead of writing one: write the end-of-central-
    // directory record of an empty archive ourselves.
    static const std::uint8_t kEmptyArchive[22] = {'P', 'K', 5, 6};
    out.writeAllAt(kEmptyArchive, sizeof kEmptyArchive, 0);
    return;
  }

  // A later file of a name takes the earlier one's place: decided here, so that every source
  // given to libzip is written and the workers never deflate a file that is not.
  std::vector<ZipEntrySource> unique;
  std::unordered_map<std::string, std::size_t> byName;
  for (const ZipEntrySource& entry : entries) {
    const auto [same, added] = byName.emplace(entry.name, unique.size());
    if (added) {
      unique.push_back(entry);
    } else {
      unique[same->second].source = entry.source;
      unique[same->second].examined = entry.examined;
      unique[same->second].size = entry.size;
      unique[same->second].mode = entry.mode;
    }
  }
  // Each file's size and mode as it is now (as the caller found them, or looked at here), and
  // its pieces.
  std::vector<Member> members(unique.size());
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < unique.size(); ++i) {
    Member& member = members[i];
    member.path = unique[i].source.string();
    if (unique[i].examined) {
      member.size = unique[i].size;
      member.mode = unique[i].mode;
    } else {
      struct stat st {};
      if (::stat(member.path.c_str(), &st) != 0) {
        throw ArchiveError("Cannot add \"" + unique[i].source.string() +
                           "\" to the ZIP archive: " + std::strerror(errno));
      }
      member.size = static_cast<std::uint64_t>(st.st_size);
      member.mode = st.st_mode;
    }
    member.firstPiece = pieces.size();
    std::uint64_t offset = 0;
    do {
      Piece piece;
      piece.member = i;
      piece.offset = offset;
      piece.length = std::min<std::uint64_t>(kPieceBytes, member.size - offset);
      offset += piece.length;
      piece.last = offset >= member.size;
      pieces.push_back(std::move(piece));
    } while (offset < member.size);
  }

  DescriptorSource target(out);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&DescriptorSource::callback, &target, &error);
  zip_t* opened =
      source == nullptr ? nullptr : zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (opened == nullptr) {
    if (source != nullptr) zip_source_free(source);
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ArchiveError("Cannot create the ZIP archive: " + text);
  }
  zip_error_fini(&error);
  // Ends its threads after the archive below has let go of the sources that wait for them.
  PieceWorkers workers(members, pieces, stop);
  // Discarded, with nothing kept, unless zip_close() below succeeds.
  std::unique_ptr<zip_t, FreeWith<&zip_discard>> owned(opened);
  zip_t* archive = owned.get();
  auto fail = [&](const std::string& what) {
    throw ArchiveError(what + ": " + zipErrorText(archive));
  };
  for (std::size_t m = 0; m < unique.size(); ++m) {
    const ZipEntrySource& entry = unique[m];
    const std::size_t end = m + 1 < members.size() ? members[m + 1].firstPiece : pieces.size();
    auto* feed = new DeflatedSource(workers, members[m], end);
    zip_source_t* file = zip_source_function(archive, &DeflatedSource::callback, feed);
    if (file == nullptr) {
      delete feed;
      fail("Cannot add \"" + entry.source.string() + "\" to the ZIP archive");
    }
    // A second file of the same name takes the place of the first.
    const zip_int64_t index =
        zip_file_add(archive, entry.name.c_str(), file, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(file);
      fail("Cannot add \"" + entry.source.string() + "\" to the ZIP archive");
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(archive, i, time, 0) != 0) {
      fail("Cannot add \"" + entry.source.string() + "\" to the ZIP archive");
    }
  }
  if (packed) {
    zip_register_progress_callback_with_state(
        archive, 0.001,
        [](zip_t*, double share, void* watcher) {
          (*static_cast<const std::function<void(double)>*>(watcher))(share);
        },
        nullptr, const_cast<std::function<void(double)>*>(&packed));
  }
  if (stop != nullptr) {
    zip_register_cancel_callback_with_state(
        archive,
        [](zip_t*, void* request) {
          return static_cast<const StopRequest*>(request)->requestedAt(StopPoint::betweenPieces)
                     ? 1
                     : 0;
        },
        nullptr, const_cast<StopRequest*>(stop));
  }
  if (zip_close(archive) != 0) {
    // Ended by the stop request, which was looked at just now.
    if (stop != nullptr && stop->requested()) throw Cancelled();
    fail("Cannot write the ZIP archive");
  }
  (void)owned.release();  // zip_close() has freed it
}

}  // namespace zelk
