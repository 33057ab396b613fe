#include "archive/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "archive/zip_layout.h"
#include "batch/batch_runner.h"
#include "errors.h"
#include "io/aligned_buffer.h"
#include "io/file.h"
#include "io/stop_request.h"
#include "io/temp_files.h"
#include "utils/unique_handle.h"

namespace zelk {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> splitComponents(const std::string& name, bool backslashToo) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : name) {
    if (c == '/' || (backslashToo && c == '\\')) {
      parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  parts.push_back(current);
  return parts;
}

void checkEntryName(const std::string& name) {
  if (const std::optional<std::string> why = unsafeEntryName(name)) {
    throw ArchiveError("Refusing the entry \"" + name + "\": " + *why);
  }
}

std::string zipText(zip_error_t* error) {
  return zip_error_strerror(error);
}

using ZipArchive = std::unique_ptr<zip_t, FreeWith<&zip_discard>>;
using ZipEntry = std::unique_ptr<zip_file_t, FreeWith<&zip_fclose>>;

// libzip's own source for an open file reads through a stream with a position of its own, and
// every descriptor dup'ed from one file shares that position: two readers on threads of their own
// would move each other's. This source reads at explicit offsets, so each reading is on its own.
class OffsetSource {
 public:
  static zip_source_t* create(int fd, zip_error_t* error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      zip_error_set(error, ZIP_ER_READ, errno);
      return nullptr;
    }
    auto* state = new OffsetSource(fd, static_cast<zip_uint64_t>(st.st_size));
    zip_source_t* source = zip_source_function_create(&OffsetSource::call, state, error);
    if (source == nullptr) delete state;
    return source;
  }

 private:
  OffsetSource(int fd, zip_uint64_t size) : _fd(fd), _size(size) { zip_error_init(&_error); }
  ~OffsetSource() { zip_error_fini(&_error); }

  static zip_int64_t call(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* self = static_cast<OffsetSource*>(userdata);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        self->_offset = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        const zip_uint64_t left = self->_offset < self->_size ? self->_size - self->_offset : 0;
        const std::size_t wanted = static_cast<std::size_t>(std::min(length, left));
        const zip_int64_t got = self->read(static_cast<char*>(data), wanted);
        if (got > 0) self->_offset += static_cast<zip_uint64_t>(got);
        return got;
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = self->_size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->_error, data, length);
      case ZIP_SOURCE_FREE:
        delete self;
        return 0;
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t to =
            zip_source_seek_compute_offset(self->_offset, self->_size, data, length, &self->_error);
        if (to < 0) return -1;
        self->_offset = static_cast<zip_uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(self->_offset);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&self->_error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  // Reads up to `wanted` bytes at the current offset. libzip reads an archive's records a few
  // dozen bytes at a time (three reads for each central directory record), so small reads are
  // served from a window read ahead of them; large ones go to the file directly.
  zip_int64_t read(char* data, std::size_t wanted) {
    if (wanted >= kWindow) return readAt(data, wanted, _offset);
    if (_offset < _windowStart || _offset + wanted > _windowStart + _windowLength) {
      if (_window.empty()) _window.resize(kWindow);
      const zip_int64_t n = readAt(_window.data(), kWindow, _offset);
      if (n < 0) return n;
      _windowStart = _offset;
      _windowLength = static_cast<std::size_t>(n);
    }
    const std::size_t from = static_cast<std::size_t>(_offset - _windowStart);
    const std::size_t n = std::min(wanted, _windowLength - from);
    std::memcpy(data, _window.data() + from, n);
    return static_cast<zip_int64_t>(n);
  }

  zip_int64_t readAt(char* data, std::size_t wanted, zip_uint64_t at) {
    std::size_t got = 0;
    while (got < wanted) {
      const ssize_t n = ::pread(_fd, data + got, wanted - got, static_cast<off_t>(at + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        zip_error_set(&_error, ZIP_ER_READ, errno);
        return -1;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return static_cast<zip_int64_t>(got);
  }

  static constexpr std::size_t kWindow = 64 << 10;

  int _fd;
  zip_uint64_t _size;
  zip_uint64_t _offset = 0;
  zip_error_t _error;
  std::vector<char> _window;
  zip_uint64_t _windowStart = 0;
  std::size_t _windowLength = 0;
};

// libzip reads the archive through a source of its own on the same open file (at explicit
// offsets, a window ahead of its small reads), so an archive that has no name (an unnamed
// temporary file) unpacks as well as one that has.
ZipArchive openWith(const File& file, int flags) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = OffsetSource::create(file.fd(), &error);
  ZipArchive archive;
  if (source == nullptr) {
    const std::string text = "Cannot read the ZIP archive: " + zipText(&error);
    zip_error_fini(&error);
    throw ArchiveError(text);
  }
  archive.reset(zip_open_from_source(source, flags, &error));
  if (!archive) {
    zip_source_free(source);
    const std::string text = "Not a valid ZIP archive: " + zipText(&error);
    zip_error_fini(&error);
    throw ArchiveError(text);
  }
  zip_error_fini(&error);
  return archive;
}

// Whether libzip read the entries that the layout check read, index by index: the same count,
// names (as stored), methods, CRCs and sizes.
bool readsAsLaid(zip_t* archive, const std::vector<ZipLayoutEntry>& layout) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) != layout.size()) return false;
  constexpr zip_uint64_t kNeeded =
      ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const ZipLayoutEntry& expected = layout[i];
    zip_stat_t st;
    zip_stat_init(&st);
    // The raw name: libzip's default converts names it takes for CP437 to UTF-8. A name holding
    // a NUL ends early here and so differs, as it would for any C reader.
    const char* raw = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
    if (raw == nullptr || zip_stat_index(archive, i, 0, &st) != 0) return false;
    if ((st.valid & kNeeded) != kNeeded || expected.name != raw || st.size != expected.size ||
        st.comp_size != expected.compressedSize || st.crc != expected.crc ||
        st.comp_method != expected.method) {
      return false;
    }
  }
  return true;
}

// The archive as libzip reads it for unpacking, refused unless every reading agrees: the layout
// check's (the last end record, whose records cover the archive), libzip's with its consistency
// check, and libzip's without it, which tools built on libzip use and which chooses among end
// records by its own rule. Only then is what gets unpacked what the archive declares.
ZipArchive openArchive(File& file) {
  const std::vector<ZipLayoutEntry> layout = readZipLayout(file);
  // ZIP_CHECKCONS refuses archives whose central directory and local headers disagree; the
  // layout check before it refuses what that misses (entries inside or across one another).
  ZipArchive archive = openWith(file, ZIP_RDONLY | ZIP_CHECKCONS);
  if (!readsAsLaid(archive.get(), layout) ||
      !readsAsLaid(openWith(file, ZIP_RDONLY).get(), layout)) {
    throw ArchiveError("Not a valid ZIP archive: it can be read in two ways");
  }
  return archive;
}

// An open file as it is at one moment: which file, and when it was last written or changed.
struct FileState {
  int fd = -1;
  struct stat st {};
  bool operator==(const FileState& o) const {
    return fd == o.fd && st.st_dev == o.st.st_dev && st.st_ino == o.st.st_ino &&
           st.st_size == o.st.st_size && st.st_mtim.tv_sec == o.st.st_mtim.tv_sec &&
           st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec && st.st_ctim.tv_sec == o.st.st_ctim.tv_sec &&
           st.st_ctim.tv_nsec == o.st.st_ctim.tv_nsec;
  }
};

std::optional<FileState> stateOf(const File& file) {
  FileState state;
  state.fd = file.fd();
  if (::fstat(file.fd(), &state.st) != 0) return std::nullopt;
  return state;
}

// The archive that takenEntryTargets accepted last on this thread, for the unpacking that follows
// it on the same open file: a group is then read and checked once for both. Only for a file
// without a name, which no other program can open to write, and only while it is the one it was
// read from, unchanged since; it is taken once. Any other archive is read and checked anew.
struct AcceptedArchive {
  FileState state;
  ZipArchive archive;
};
thread_local std::optional<AcceptedArchive> lastListed;

ZipArchive openListedArchive(File& file) {
  std::optional<AcceptedArchive> listed = std::move(lastListed);
  lastListed.reset();
  if (listed) {
    const std::optional<FileState> now = stateOf(file);
    if (now && now->st.st_nlink == 0 && *now == listed->state) return std::move(listed->archive);
  }
  return openArchive(file);
}

// Identities of the files that no entry may replace.
std::vector<struct stat> identitiesOf(const std::vector<fs::path>& files) {
  std::vector<struct stat> identities;
  for (const fs::path& p : files) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) identities.push_back(st);
  }
  return identities;
}

// The folder an entry goes to, its subfolders created inside the target and never reached
// through a link; `shown` becomes the folder's path for messages. `beforeCreating` runs before
// anything is created (or found wanting): the entries ahead of this one are named first, so that
// a folder never comes before the files that precede it in the archive.
// Returns the subfolder open, or a File that is not open for the target folder itself.
File openEntryFolder(const File& root, const fs::path& folder, const std::string& entryName,
                     const std::vector<std::string>& subfolders, mode_t folderMode, fs::path& shown,
                     const std::function<void()>& beforeCreating) {
  File dir;
  shown = folder;
  for (const std::string& part : subfolders) {
    if (part.empty() || part == ".") continue;
    shown /= part;
    const int at = dir.isOpen() ? dir.fd() : root.fd();
    File next = File::adopt(
        ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), shown);
    if (!next.isOpen()) {
      beforeCreating();
      if (::mkdirat(at, part.c_str(), folderMode) != 0 && errno != EEXIST) {
        throw FileSystemError("Cannot create", shown, errno);
      }
      next = File::adopt(
          ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), shown);
    }
    if (!next.isOpen()) {
      throw ArchiveError("Refusing the entry \"" + entryName + "\": \"" + shown.string() +
                         "\" is not a folder inside the target folder");
    }
    dir = std::move(next);
  }
  return dir;
}

void refuseProtected(const File& dir, const std::string& fileName, const std::string& entryName,
                     const fs::path& target, const std::vector<struct stat>& protectedFiles) {
  struct stat existing {};
  if (::fstatat(dir.fd(), fileName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) return;
  for (const struct stat& p : protectedFiles) {
    if (existing.st_dev == p.st_dev && existing.st_ino == p.st_ino) {
      throw ArchiveError("Refusing the entry \"" + entryName + "\": it would replace \"" +
                         target.string() + "\", which is being decrypted");
    }
  }
}

// Whether `bytes` more would leave less than `reserve` free on the disk of `folder`; a disk
// that cannot tell is given the benefit of the doubt.
bool wouldFillTheDisk(const File& folder, std::uint64_t bytes, std::uint64_t reserve) {
  struct statvfs space {};
  if (::fstatvfs(folder.fd(), &space) != 0) return false;
  const std::uint64_t available = std::uint64_t{space.f_bavail} * space.f_frsize;
  return bytes > available || available - bytes < reserve;
}

void refuseWhatWouldFillTheDisk(const File& dir, const std::string& entryName,
                                std::uint64_t declaredSize, std::uint64_t diskReserve) {
  if (wouldFillTheDisk(dir, declaredSize, diskReserve)) {
    throw ArchiveError("Refusing the entry \"" + entryName + "\": its " +
                       std::to_string(declaredSize) + " bytes would fill the disk");
  }
}

// The entries' declared sizes together, against the free space, before anything is written: an
// archive of many entries must not fill the disk one fitting entry at a time.
// Returns that total.
std::uint64_t refuseWhatWouldFillTheDiskInAll(zip_t* archive, zip_int64_t count, const File& root,
                                              std::uint64_t diskReserve) {
  std::uint64_t total = 0;
  for (zip_int64_t index = 0; index < count; ++index) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0) continue;
    if ((st.valid & ZIP_STAT_SIZE) == 0) continue;
    total = st.size > UINT64_MAX - total ? UINT64_MAX : total + st.size;
  }
  if (wouldFillTheDisk(root, total, diskReserve)) {
    throw ArchiveError("Refusing the archive: its entries hold " + std::to_string(total) +
                       " bytes in all, which would fill the disk");
  }
  return total;
}

// One file entry on its way: checked and given its folder on the unpacking thread, written by a
// worker into an output without a name, and named by the unpacking thread in archive order.
struct EntryJob {
  zip_uint64_t index = 0;
  std::string name;
  std::uint64_t declared = 0;  // the size it declares, 0 when it declares none
  bool sizeKnown = false;
  File ownDir;                // the entry's subfolder, when it has one
  const File* dir = nullptr;  // that subfolder or the target folder
  fs::path shown;
  std::string fileName;
  fs::path target;
  const StopRequest* stop = nullptr;  // looked at only for the first member
  std::optional<TempOutput> output;
  std::exception_ptr failure;
  // Under the pool's lock: written (or failed); named by a worker; its name found taken, which
  // leaves it to the unpacking thread.
  bool finished = false;
  bool named = false;
  bool nameTaken = false;
  bool settled() const { return named || nameTaken || failure; }
};

// Writes entries beside their targets on one worker per core, each worker reading the archive
// on its own and holding one buffer; where the file system allows it the bytes have no name
// until they are whole, so even a killed run leaves no part of an entry. The workers also give
// the entries their names, strictly in the order they were handed over: only the oldest entry
// not yet named may take its name, once written, so what stands after a failure is what naming
// them one after another leaves. An entry whose name is taken, or that failed, stops the naming
// there for the unpacking thread to decide; nothing after it is named before it.
class EntryWriters {
 public:
  EntryWriters(const File& archive, const std::vector<struct stat>& protectedFiles, mode_t fileMode,
               unsigned workers)
      : _archive(archive), _protected(protectedFiles), _fileMode(fileMode) {
    _threads.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
      try {
        _threads.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        if (_threads.empty()) throw;  // no thread at all: nothing is written
        break;                        // fewer workers do the same work
      }
    }
  }
  // Abandons what is not written yet: what the workers leave unnamed vanishes with them.
  ~EntryWriters() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _closing = true;
      _queue.clear();
    }
    _wake.notify_all();
    for (std::thread& thread : _threads) thread.join();
  }
  EntryWriters(const EntryWriters&) = delete;
  EntryWriters& operator=(const EntryWriters&) = delete;

  void add(EntryJob& job) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      addSaturated(_pending, job.declared);
      _queue.push_back(&job);
      _toName.push_back(&job);
    }
    _wake.notify_one();
  }

  // Waits until `job` (handed over and not yet taken back by the unpacking thread) is named, has
  // failed or has found its name taken, or an entry before it stops the naming; `progress` is
  // told the bytes written by all workers whenever they grew, on this thread.
  void waitFor(EntryJob& job, const std::function<void(std::uint64_t)>& progress) {
    std::unique_lock<std::mutex> lock(_mutex);
    _awaited = &job;
    nameInOrder(lock);
    for (;;) {
      if (progress && _written != _reported) {
        _reported = _written;
        const std::uint64_t now = _reported;
        lock.unlock();
        progress(now);
        lock.lock();
        continue;
      }
      // The entries are named in order, so one that stops the naming ends the wait for those
      // after it too.
      if (job.settled() || (!_toName.empty() && _toName.front()->settled())) {
        _awaited = nullptr;
        return;
      }
      _done.wait(lock);
    }
  }

  // Whether `job` is named, has failed or has found its name taken, without waiting.
  bool settled(const EntryJob& job) {
    std::lock_guard<std::mutex> lock(_mutex);
    return job.settled();
  }

  // The unpacking thread has given `job`, whose name was taken, its name: the entries after it
  // may take theirs.
  void namedHere(EntryJob& job) {
    std::unique_lock<std::mutex> lock(_mutex);
    if (!_toName.empty() && _toName.front() == &job) _toName.pop_front();
    nameInOrder(lock);
  }

  // Names nothing more: the unpacking ends at the oldest entry not named.
  void stopNaming() {
    std::unique_lock<std::mutex> lock(_mutex);
    _toName.clear();
    _stopping = true;
    _done.wait(lock, [&] { return !_naming; });  // an entry being named is named whole
  }

  // Closes what a named entry still holds on a worker, off the unpacking thread.
  void dispose(std::unique_ptr<EntryJob> job) {
    std::lock_guard<std::mutex> lock(_mutex);
    _disposed.push_back(std::move(job));
  }

  // Bytes that the entries handed over still declare and have not written.
  std::uint64_t pending() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _pending;
  }

  std::uint64_t reportedSoFar() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _reported;
  }

  std::uint64_t writtenSoFar() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _written;
  }

 private:
  static void addSaturated(std::uint64_t& to, std::uint64_t bytes) {
    to = bytes > UINT64_MAX - to ? UINT64_MAX : to + bytes;
  }

  void work() {
    ZipArchive archive;
    AlignedBuffer buffer;
    for (;;) {
      EntryJob* job = nullptr;
      std::vector<std::unique_ptr<EntryJob>> disposed;
      {
        std::unique_lock<std::mutex> lock(_mutex);
        _wake.wait(lock, [&] { return _closing || !_queue.empty(); });
        if (_closing) return;
        job = _queue.front();
        _queue.pop_front();
        disposed.swap(_disposed);
      }
      disposed.clear();
      std::uint64_t counted = 0;  // of job->declared, taken off _pending
      std::exception_ptr failure;
      try {
        // A worker's own reading of an archive that openArchive has already accepted: the same
        // bytes, so the same entries at the same indexes.
        if (!archive) archive = openWith(_archive, ZIP_RDONLY);
        if (buffer.size() == 0) buffer = AlignedBuffer(kBufferBytes);
        write(*job, archive.get(), buffer, counted);
      } catch (...) {
        failure = std::current_exception();
      }
      std::unique_lock<std::mutex> lock(_mutex);
      // A failure is told under the lock, with everything else this worker does to the entry: the
      // unpacking thread, which sees it settled then, may free it at once.
      if (failure) {
        job->output.reset();
        job->failure = failure;
      }
      _pending -= std::min(_pending, job->declared - counted);
      job->finished = true;
      if (job->failure) settle(*job);
      nameInOrder(lock);
    }
  }

  // Tells the unpacking thread when the entry it waits for is settled, or one that stops the
  // naming before it; under the lock.
  void settle(EntryJob& job) {
    if (_awaited == &job || (_awaited != nullptr && !job.named)) _done.notify_one();
  }

  // Names the oldest entries that are written, one after another, unless another thread is
  // naming them already; `lock` is held on entry and on return.
  void nameInOrder(std::unique_lock<std::mutex>& lock) {
    while (!_naming && !_toName.empty()) {
      EntryJob& job = *_toName.front();
      if (!job.finished || job.settled()) return;
      _naming = true;
      lock.unlock();
      bool named = false;
      std::exception_ptr failure;
      try {
        named = job.output->commitIfFree(job.fileName, _fileMode);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      _naming = false;
      if (_stopping) {
        _done.notify_all();
        return;
      }
      if (failure) {
        job.failure = failure;
      } else if (!named) {
        job.nameTaken = true;
      } else {
        job.named = true;
        _toName.pop_front();
      }
      settle(job);
    }
  }

  bool closing() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _closing;
  }

  void write(EntryJob& job, zip_t* archive, AlignedBuffer& buffer, std::uint64_t& counted) {
    refuseProtected(*job.dir, job.fileName, job.name, job.target, _protected);
    // Where the file system has no unnamed files: a name that no file of the user's has, so
    // that a later run can tell a killed run's part from anything else.
    // An unnamed output has the bits that most entries get when they are named from the start:
    // naming it on the unpacking thread then takes one step less.
    job.output.emplace(TempOutput::createIn(
        *job.dir, job.shown, [](const std::string& r) { return fs::path(".zelk-" + r + ".part"); },
        job.target, 0600, _fileMode));
    ZipEntry entry(zip_fopen_index(archive, job.index, 0));
    if (!entry) {
      throw ArchiveError("Cannot read the entry \"" + job.name +
                         "\": " + zipText(zip_get_error(archive)));
    }
    std::uint64_t total = 0;
    for (;;) {
      stopIfRequested(job.stop, StopPoint::betweenPieces);
      if (closing()) throw Cancelled();
      const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
      if (n < 0) {
        throw ArchiveError("Cannot read the entry \"" + job.name +
                           "\": " + zipText(zip_file_get_error(entry.get())));
      }
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      if (job.sizeKnown && total > job.declared) {
        throw ArchiveError("Refusing the entry \"" + job.name +
                           "\": it is larger than it declares");
      }
      job.output->file().writeAll(buffer.data(), static_cast<std::size_t>(n));
      const std::uint64_t now =
          std::min<std::uint64_t>(static_cast<std::uint64_t>(n), job.declared - counted);
      bool awaited = false;
      {
        std::lock_guard<std::mutex> lock(_mutex);
        _pending -= std::min(_pending, now);
        addSaturated(_written, static_cast<std::uint64_t>(n));
        awaited = _awaited == &job;
      }
      counted += now;
      // Only the entry the unpacking thread waits for wakes it, for the progress it shows.
      if (awaited) _done.notify_one();
    }
  }

  static constexpr std::size_t kBufferBytes = 1 << 20;

  const File& _archive;
  const std::vector<struct stat>& _protected;
  const mode_t _fileMode;  // a new file's, which most entries get when they are named
  std::vector<std::unique_ptr<EntryJob>> _disposed;  // named, their descriptors still open
  std::mutex _mutex;
  std::condition_variable _wake;
  std::condition_variable _done;
  std::deque<EntryJob*> _queue;
  std::deque<EntryJob*> _toName;  // handed over and not named yet, oldest first
  bool _naming = false;           // a thread is naming the oldest of them
  bool _stopping = false;
  EntryJob* _awaited = nullptr;  // the entry the unpacking thread waits for
  std::uint64_t _pending = 0;
  std::uint64_t _written = 0;
  std::uint64_t _reported = 0;
  bool _closing = false;
  std::vector<std::thread> _threads;
};

// Where an entry's file goes: the target folder, its subfolders, its file name (empty for a
// folder entry).
struct EntryPlace {
  std::vector<std::string> subfolders;
  std::string fileName;
};

EntryPlace placeOf(const std::string& name) {
  EntryPlace place;
  place.subfolders = splitComponents(name, false);
  place.fileName = place.subfolders.back();
  place.subfolders.pop_back();
  return place;
}

fs::path shownTarget(const fs::path& folder, const EntryPlace& place) {
  fs::path shown = folder;
  for (const std::string& part : place.subfolders) {
    if (!part.empty() && part != ".") shown /= part;
  }
  return shown / place.fileName;
}

}  // namespace

std::uint64_t unpackDiskReserveFor(const fs::path& folder) {
  struct statvfs space {};
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &space) != 0) return kUnpackDiskReserve;
  const std::uint64_t size = std::uint64_t{space.f_blocks} * space.f_frsize;
  return std::min(kUnpackDiskReserve, size / 16);
}

std::optional<std::string> unsafeEntryName(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name[0] == '/' || name[0] == '\\') return "the name is absolute";
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return "the name carries a drive letter";
  }
  for (const std::string& part : splitComponents(name, true)) {
    if (part == "..") return "the name leads out of the target folder";
  }
  if (holdsControlCharacter(name)) return "the name holds a control character";
  return std::nullopt;
}

std::vector<fs::path> takenEntryTargets(File& archiveFile, const fs::path& targetFolder) {
  lastListed.reset();
  const std::optional<FileState> state = stateOf(archiveFile);
  ZipArchive archive = openArchive(archiveFile);
  const fs::path folder = targetFolder.empty() ? fs::path(".") : targetFolder;
  std::vector<fs::path> taken;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    const char* entry = zip_get_name(archive.get(), static_cast<zip_uint64_t>(index), 0);
    if (entry == nullptr) continue;
    const std::string name = entry;
    if (name.empty() || name.back() == '/' || unsafeEntryName(name)) continue;
    const EntryPlace place = placeOf(name);
    if (place.fileName.empty() || place.fileName == ".") continue;
    const fs::path target = shownTarget(folder, place);
    if (nameTaken(target) && std::find(taken.begin(), taken.end(), target) == taken.end()) {
      taken.push_back(target);
    }
  }
  if (state && state->st.st_nlink == 0) lastListed = AcceptedArchive{*state, std::move(archive)};
  return taken;
}

std::vector<fs::path> extractZipArchive(const fs::path& archivePath, const fs::path& targetFolder,
                                        const std::vector<fs::path>& protectedFiles,
                                        std::uint64_t diskReserve, mode_t fileMode) {
  File archive = File::openRead(archivePath);
  return extractZipArchive(archive, targetFolder, protectedFiles, diskReserve, fileMode);
}

std::vector<fs::path> extractZipArchive(File& archiveFile, const fs::path& targetFolder,
                                        const std::vector<fs::path>& protectedFiles,
                                        std::uint64_t diskReserve, mode_t fileMode,
                                        const UnpackProgress& unpacked, const EntryTaken& whenTaken,
                                        const StopRequest* stop) {
  const mode_t newFileMode = limitedByUmask(fileMode);
  const mode_t newFolderMode = folderModeFor(newFileMode);
  const ZipArchive archive = openListedArchive(archiveFile);
  const fs::path folder = targetFolder.empty() ? fs::path(".") : targetFolder;
  File root = File::adopt(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder);
  if (!root.isOpen()) throw FileSystemError("Cannot open", folder, errno);
  std::vector<struct stat> protectedIds = identitiesOf(protectedFiles);
  struct stat self {};
  if (::fstat(archiveFile.fd(), &self) == 0) protectedIds.push_back(self);

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  const std::uint64_t declared =
      refuseWhatWouldFillTheDiskInAll(archive.get(), count, root, diskReserve);
  std::vector<fs::path> written;
  std::function<void(std::uint64_t)> reportWritten;
  if (unpacked) reportWritten = [&](std::uint64_t bytes) { unpacked(bytes, declared); };
  // The entries handed to the workers and not yet named, oldest first; declared before the
  // workers so that they outlive them.
  std::deque<std::unique_ptr<EntryJob>> ahead;
  const unsigned workers = static_cast<unsigned>(std::max<std::uint64_t>(
      1, std::min<std::uint64_t>(BatchLimits::ofThisMachine().workers,
                                 static_cast<std::uint64_t>(std::max<zip_int64_t>(count, 1)))));
  EntryWriters writers(archiveFile, protectedIds, newFileMode, workers);
  // Each entry takes its name in archive order once written, as if written one after another
  // (on the workers; here when its name is taken): a failure ends the unpacking at the first
  // entry that fails, the ones before it named.
  bool namingFailed = false;
  const auto nameOldest = [&] {
    namingFailed = true;  // until this entry has its name
    std::unique_ptr<EntryJob> job = std::move(ahead.front());
    ahead.pop_front();
    try {
      writers.waitFor(*job, reportWritten);
      if (job->failure) std::rethrow_exception(job->failure);
      if (job->nameTaken) {
        // Its name was taken when the worker tried it: what stands there goes as asked, on this
        // thread, the only one that asks.
        TempOutput& output = *job->output;
        if (!whenTaken) {
          output.commitReplacing(job->fileName, newFileMode);
        } else {
          commitOutput(output, job->fileName, newFileMode, [&] { return whenTaken(job->target); });
        }
        writers.namedHere(*job);
      }
    } catch (...) {
      writers.stopNaming();  // the unpacking ends at this entry
      throw;
    }
    written.push_back(job->target);
    writers.dispose(std::move(job));
    namingFailed = false;
  };
  const auto nameAll = [&] {
    while (!ahead.empty()) nameOldest();
  };
  // The oldest half of the entries ahead once named, and after them every one already named: the
  // unpacking thread then wakes once for a run of entries rather than once for each, and the
  // workers find the queue full while it sleeps.
  const auto nameWritten = [&] {
    namingFailed = true;  // as in nameOldest, for a progress report that throws
    try {
      writers.waitFor(*ahead[ahead.size() / 2], reportWritten);
    } catch (...) {
      writers.stopNaming();
      throw;
    }
    namingFailed = false;
    nameOldest();
    while (!ahead.empty() && writers.settled(*ahead.front())) nameOldest();
  };
  // Enough entries ahead to keep every worker busy; each holds a few descriptors.
  const std::size_t aheadLimit = std::size_t{workers} * 8;
  // The free space of the target folder's disk for the entries straight in it, looked at once
  // for a run of entries: the reading less what was pending then and what was handed over since
  // is what each entry's own look would count, what the workers write meanwhile coming off the
  // free space and the pending bytes alike. Looked at again every few dozen entries, for what
  // other programs write meanwhile, and whenever the reading would refuse an entry.
  std::optional<std::uint64_t> rootAvailable;  // nothing: the disk cannot tell
  std::uint64_t committedSinceLook = 0;        // pending at the look and handed over since
  unsigned entriesSinceLook = 0;
  bool looked = false;
  const auto lookAtRoot = [&] {
    struct statvfs space {};
    rootAvailable.reset();
    if (::fstatvfs(root.fd(), &space) == 0) {
      rootAvailable = std::uint64_t{space.f_bavail} * space.f_frsize;
    }
    committedSinceLook = writers.pending();
    entriesSinceLook = 0;
    looked = true;
  };
  const auto rootWouldFill = [&](std::uint64_t bytes) {
    if (!rootAvailable) return false;  // given the benefit of the doubt, as wouldFillTheDisk does
    const std::uint64_t all =
        bytes > UINT64_MAX - committedSinceLook ? UINT64_MAX : bytes + committedSinceLook;
    return all > *rootAvailable || *rootAvailable - all < diskReserve;
  };
  constexpr unsigned kEntriesPerLook = 64;

  // A refusal of an entry counts once the entries before it are named.
  std::exception_ptr refused;
  for (zip_int64_t index = 0; index < count && !refused; ++index) {
    try {
      const auto i = static_cast<zip_uint64_t>(index);
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(archive.get(), i, 0, &st) != 0 || st.name == nullptr) {
        throw ArchiveError("Cannot read an entry: " + zipText(zip_get_error(archive.get())));
      }
      const std::string name = st.name;
      if (!name.empty() && name.back() == '/') continue;  // a directory entry
      checkEntryName(name);

      const EntryPlace place = placeOf(name);
      const std::string& fileName = place.fileName;
      fs::path shown;
      File ownDir =
          openEntryFolder(root, folder, name, place.subfolders, newFolderMode, shown, nameAll);
      const File& dir = ownDir.isOpen() ? ownDir : root;
      if (fileName.empty() || fileName == ".") continue;
      const fs::path target = shown / fileName;

      const bool sizeKnown = (st.valid & ZIP_STAT_SIZE) != 0;
      bool fits = false;
      if (sizeKnown && !ownDir.isOpen()) {
        const bool stale = !looked || entriesSinceLook >= kEntriesPerLook;
        if (stale || rootWouldFill(st.size)) lookAtRoot();
        fits = !rootWouldFill(st.size);
        if (fits) {
          committedSinceLook =
              st.size > UINT64_MAX - committedSinceLook ? UINT64_MAX : committedSinceLook + st.size;
          ++entriesSinceLook;
        }
      }
      if (sizeKnown && !fits) {
        // Counted as if the entries ahead were written already; only where that leaves too
        // little are they named first and the free space looked at again.
        const std::uint64_t pending = writers.pending();
        const std::uint64_t both = st.size > UINT64_MAX - pending ? UINT64_MAX : st.size + pending;
        if (wouldFillTheDisk(dir, both, diskReserve)) {
          nameAll();
          refuseProtected(dir, fileName, name, target, protectedIds);  // looked at first
          refuseWhatWouldFillTheDisk(dir, name, st.size, diskReserve);
        }
        looked = false;  // the entries after it look again
      }
      if (ahead.size() >= aheadLimit) nameWritten();

      auto job = std::make_unique<EntryJob>();
      job->index = i;
      job->name = name;
      job->sizeKnown = sizeKnown;
      job->declared = sizeKnown ? st.size : 0;
      job->ownDir = std::move(ownDir);
      job->dir = job->ownDir.isOpen() ? &job->ownDir : &root;
      job->shown = shown;
      job->fileName = fileName;
      job->target = target;
      // A stop is looked at only until the first member stands under its name: after that it
      // would leave a group half unpacked, so the unpacking then runs to its end.
      job->stop = written.empty() && ahead.empty() ? stop : nullptr;
      ahead.push_back(std::move(job));
      writers.add(*ahead.back());
    } catch (...) {
      // An entry ahead that failed ends the unpacking at once: nothing after it is named.
      if (namingFailed) throw;
      refused = std::current_exception();
    }
  }
  nameAll();
  if (refused) std::rethrow_exception(refused);
  if (reportWritten && writers.writtenSoFar() != writers.reportedSoFar()) {
    reportWritten(writers.writtenSoFar());
  }
  return written;
}

}  // namespace zelk
