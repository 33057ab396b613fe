#pragma once
// Temporary files that never take a name the user already has, and that vanish unless the run
// completes; plus the program's private temporary directory.
#include <sys/types.h>

#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "io/cleanup.h"
#include "io/file.h"

namespace zelk {

// A per-user directory (mode 0700, owned by the user, not a symbolic link) under the system's
// temporary directory: "zelk-<uid>", created on first use. When that name is not the user's (not
// a directory, a link, someone else's, open to others' writes, or it cannot be made private), a
// new directory "zelk-<uid>-XXXXXX" made by mkdtemp takes its place for the rest of the process,
// with one warning in the log that names both; a directory that is not the user's is never
// used. On its first use in a process it removes what dead runs left there (see
// removeLeftoversOfDeadRuns).
std::filesystem::path privateTempDirectory();
// Removes the temporary files of runs that are no longer alive from `dir`, the private temporary
// directory: files named "zelk_..." that no live process holds locked. Others stay.
void removeLeftoversOfDeadRuns(const std::filesystem::path& dir);

// Removes what dead runs left behind where a run is about to work: the private temporary
// directory's dead files (when it exists), and in `folder` (the container's, or the files') the
// temporary files that only this program names so (".zelk-<random>.tmp" and ".part", and
// "<container>.dec.tmp" beside a container that is still there) which no live run holds locked.
// Where a file system has no unnamed files they have names, and a killed run leaves them. Each
// folder once per process; never throws.
void removeLeftoversOfDeadRunsFor(const std::filesystem::path& folder);

// The private temporary directory this process uses (the one privateTempDirectory() returns),
// for finding and clearing its files. While the fixed name is free it is that name, not created;
// when something already holds the name, the directory is chosen as privateTempDirectory()
// chooses it, so a name that is not the user's gives the directory that replaces it.
std::filesystem::path privateTempDirectoryPath();
// Empties `dir` (the private temporary directory) of the files directly in it: a link counts as
// what it points to, and goes itself; subfolders and what they hold stay, and so does a file that
// a live run holds locked or that cannot be removed. A missing directory is left missing
// (`existed` false). Throws FileSystemError when the directory cannot be read.
struct ClearedFiles {
  bool existed = false;
  std::size_t removed = 0;
  std::size_t kept = 0;
};
ClearedFiles clearTemporaryFiles(const std::filesystem::path& dir);

// The mode an ordinary new file gets: 0666 without the process's umask.
mode_t defaultFileMode();
// Permission bits as a new file of the program gets them: `bits` without the process's umask.
mode_t limitedByUmask(mode_t bits);
// The bits an output at `name` (in the folder open as `folderFd`, or AT_FDCWD) takes: those of
// the regular file it replaces, else `newFileBits`.
mode_t modeReplacing(int folderFd, const std::filesystem::path& name, mode_t newFileBits);
// The bits for a folder holding files of `fileBits`: search permission wherever read is given.
mode_t folderModeFor(mode_t fileBits);

// A new file under a random name: nameFor(r) for random texts r (8 characters of a-z0-9 from
// `randomName`, the secure random source by default), in the folder open as `folderFd`
// (AT_FDCWD: the names are paths of their own). Exclusive and never through a link, so it can
// never take or follow a name that someone else holds; gives up after 100 names in use.
struct UniqueFile {
  File file;
  std::filesystem::path name;  // as nameFor returned it
};
UniqueFile createUniqueFile(const std::function<std::filesystem::path(const std::string&)>& nameFor,
                            mode_t mode, int folderFd = AT_FDCWD,
                            const std::filesystem::path& shownFolder = {},
                            const std::function<std::string()>& randomName = {});

// The bytes free for this user on the file system of `folder`; nothing when it cannot tell.
std::optional<std::uint64_t> freeSpace(const std::filesystem::path& folder);
// The file system `folder` is on (its device), or nothing when it cannot be examined.
std::optional<dev_t> deviceOf(const std::filesystem::path& folder);

// The longest file name that `folder` (open as `folderFd`, when that is given) takes.
std::size_t maxNameLength(const std::filesystem::path& folder, int folderFd = -1);

// An output under construction in its final folder. Where the file system allows it, it has no
// name at all until it is committed (O_TMPFILE), so even a process that is killed leaves nothing
// behind; elsewhere it is created exclusively under a temporary name. Unless committed, the
// destructor removes it, so a failed run leaves none of its temporary files behind.
class TempOutput {
 public:
  // Unnamed in the folder of `preferred` where possible (and `allowUnnamed`); else `preferred`
  // when that name is free, else a unique variant beside it. Errors name `shownAs`, the output
  // it is for.
  static TempOutput create(const std::filesystem::path& preferred,
                           const std::filesystem::path& shownAs, mode_t mode = 0600,
                           bool allowUnnamed = true);

  // A file without a name in `folder`, or nothing where the file system (or the folder) refuses
  // one: never a named file there.
  static std::optional<TempOutput> createUnnamed(const std::filesystem::path& folder,
                                                 const std::filesystem::path& shownAs,
                                                 mode_t mode = 0600);

  // The same in the folder open as `folder` (shown as `shownFolder`), which must stay open for as
  // long as the output lives: unnamed where possible, else under the first free name that
  // `nameFor` gives for a random text. Names given to commits are then relative to that folder.
  // An unnamed file gets `modeAhead` at once where that is given, as setModeAhead gives it.
  static TempOutput createIn(
      const File& folder, const std::filesystem::path& shownFolder,
      const std::function<std::filesystem::path(const std::string&)>& nameFor,
      const std::filesystem::path& shownAs, mode_t mode = 0600,
      std::optional<mode_t> modeAhead = std::nullopt);

  TempOutput(TempOutput&& other) noexcept
      : _file(std::move(other._file)),
        _folder(std::move(other._folder)),
        _borrowedFolder(other._borrowedFolder),
        _path(std::move(other._path)),
        _unnamed(other._unnamed),
        _done(other._done),
        _modeAhead(other._modeAhead),
        _registration(std::move(other._registration)) {
    other._done = true;
  }
  TempOutput& operator=(TempOutput&&) = delete;
  TempOutput(const TempOutput&) = delete;
  ~TempOutput();

  File& file() { return _file; }
  // The temporary name; for an unnamed file, its folder (or nothing when made by createIn).
  const std::filesystem::path& path() const { return _path; }
  bool isUnnamed() const { return _unnamed; }
  // Gives an unnamed output the bits it will most likely be committed with, ahead of its commit
  // (which then has one step less): no path leads to a file without a name, so its bits guard
  // nothing until it has one. A named temporary keeps its private bits until its commit.
  void setModeAhead(mode_t mode);

  // Gives the file `finalMode` and renames it over `target`, replacing what is there; a file
  // replaced keeps its own permission bits. When something is replaced the data is flushed
  // first, so a crash cannot cost both versions.
  void commitReplacing(const std::filesystem::path& target, mode_t finalMode);
  // Renames it to `target` when nothing stands there, and never replaces anything: false, with
  // the file still here to commit otherwise, when the name is taken.
  bool commitIfFree(const std::filesystem::path& target, mode_t finalMode);
  // Renames it to the first of candidate(1), candidate(2), ... that does not exist; never
  // replaces a file. Returns the name taken.
  std::filesystem::path commitKeepingExisting(
      const std::function<std::filesystem::path(int)>& candidate, mode_t finalMode);
  // Removes the file now.
  void discard();

 private:
  // `path`: the temporary name (relative to `folder` when that is open); for an unnamed file,
  // its folder's path or nothing. `registeredAs`: the name to remove should the process stop.
  TempOutput(File file, File folder, std::filesystem::path path,
             const std::filesystem::path& registeredAs, bool unnamed);
  int folderFd() const;
  void prepareCommit(mode_t finalMode, bool replacing);
  void finish();
  // Gives the unnamed file the name `target`; false when that name is taken.
  bool linkTo(const std::filesystem::path& target);
  // Gives the file the name `target` unless that name is taken (false then); never replaces.
  bool takeFreeName(const std::filesystem::path& target);
  File _file;
  File _folder;              // closed: names are paths of their own (or in _borrowedFolder)
  int _borrowedFolder = -1;  // a folder's descriptor that someone else keeps open
  std::filesystem::path _path;
  bool _unnamed = false;
  bool _done = false;
  std::optional<mode_t> _modeAhead;  // the bits setModeAhead gave it
  RegisteredTemporary _registration;
};

// A file without a name in the private temporary directory, for data that only passes through
// (what standard input brings, or what goes to standard output once it is whole): unnamed from
// the start where the file system allows it, else created under a random name and removed at
// once, so that it never keeps a name anyone could find.
File anonymousPrivateFile();
// Reads the descriptor `fd` to its end into `to`, and leaves `to` at its start to be read in turn;
// returns the bytes read. Errors name `shownAs`.
std::uint64_t copyFromDescriptor(int fd, File& to, const std::filesystem::path& shownAs);
// Writes all of `from`, from its start, to the descriptor `fd`. Errors name `shownAs`.
void copyToDescriptor(File& from, int fd, const std::filesystem::path& shownAs);

// A temporary file `name` in the private temporary directory (unnamed where possible and
// `allowUnnamed`): a named one stays locked while it lives, so no other run takes it for dead.
TempOutput privateTemporary(const std::string& name, mode_t mode = 0600, bool allowUnnamed = true);

}  // namespace zelk
