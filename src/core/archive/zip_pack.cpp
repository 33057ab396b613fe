#include "archive/zip_pack.h"

#include <zip.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "errors.h"
#include "io/file.h"
#include "io/stop_request.h"
#include "utils/unique_handle.h"

namespace zelk {

namespace {

std::string zipErrorText(zip_t* archive) {
  return zip_error_strerror(zip_get_error(archive));
}

// A libzip source that reads and writes one open file in place. libzip's own file sources write a
// new file beside the old one by name and rename it; this one needs no name, so the archive can be
// an unnamed temporary file that vanishes with the process. It serves a new archive only: writing
// starts by emptying the file, which is right because nothing of the old content is read again.
class DescriptorSource {
 public:
  explicit DescriptorSource(File& file) : _file(file) { zip_error_init(&_error); }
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
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = size();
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
        const ssize_t n = ::pread(_file.fd(), data, length, static_cast<off_t>(_readAt));
        if (n < 0) return fail(ZIP_ER_READ, errno);
        _readAt += static_cast<zip_uint64_t>(n);
        return n;
      }
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t at =
            zip_source_seek_compute_offset(_readAt, size(), data, length, &_error);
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
        if (::ftruncate(_file.fd(), 0) != 0) return fail(ZIP_ER_WRITE, errno);
        _writeAt = 0;
        _written = 0;
        return 0;
      case ZIP_SOURCE_WRITE: {
        // All of it, or the reason why not: libzip takes a short write for a failure and would
        // report whatever errno held (a full disk showed as "Interrupted system call").
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        zip_uint64_t done = 0;
        while (done < length) {
          const ssize_t n = ::pwrite(_file.fd(), bytes + done, length - done,
                                     static_cast<off_t>(_writeAt + done));
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return fail(ZIP_ER_WRITE, errno);
          if (n == 0) return fail(ZIP_ER_WRITE, ENOSPC);
          done += static_cast<zip_uint64_t>(n);
        }
        _writeAt += done;
        _written = std::max(_written, _writeAt);
        return static_cast<zip_int64_t>(done);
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
        return 0;
      default:
        return fail(ZIP_ER_OPNOTSUPP);
    }
  }

  zip_uint64_t size() const { return _file.size(); }

  File& _file;
  zip_error_t _error;
  zip_uint64_t _readAt = 0;
  zip_uint64_t _writeAt = 0;
  zip_uint64_t _written = 0;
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
  // Discarded, with nothing kept, unless zip_close() below succeeds.
  std::unique_ptr<zip_t, FreeWith<&zip_discard>> owned(opened);
  zip_t* archive = owned.get();
  auto fail = [&](const std::string& what) {
    throw ArchiveError(what + ": " + zipErrorText(archive));
  };
  for (const ZipEntrySource& entry : entries) {
    zip_source_t* file = zip_source_file(archive, entry.source.c_str(), 0, -1);
    if (file == nullptr) fail("Cannot add \"" + entry.source.string() + "\" to the ZIP archive");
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
