#pragma once
// Unpacking a ZIP archive into a folder without letting its entry names reach anything outside
// that folder.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/taken_names.h"

namespace zelk {

class File;
class StopRequest;

// Told the bytes unpacked so far and the bytes the archive's entries declare in all.
using UnpackProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// What becomes of an entry whose target (the path it is written to) is taken.
using EntryTaken = std::function<TakenChoice(const std::filesystem::path& target)>;

// Keep this much free on the disk: unpacking stops before an entry would eat into it.
inline constexpr std::uint64_t kUnpackDiskReserve = 64ull << 20;
// On a small file system a sixteenth of its size, where that is less: 64 MiB of a 50 MiB disk
// would refuse every entry.
std::uint64_t unpackDiskReserveFor(const std::filesystem::path& folder);

// Why an entry name is refused (absolute, a drive letter, a ".." component with "/" or "\" as
// separator), or nothing when it is safe.
std::optional<std::string> unsafeEntryName(const std::string& name);

// The targets of the file entries of `archive` under `targetFolder` (as extractZipArchive names
// them) at which something stands already; entries that would be refused are left out. An
// archive without a name (an unnamed temporary file) is unpacked by the next extractZipArchive of
// the same open file on this thread from the reading and checks made here, as long as its size and
// times are unchanged: it is not to be rewritten in between.
std::vector<std::filesystem::path> takenEntryTargets(File& archive,
                                                     const std::filesystem::path& targetFolder);

// Writes every file entry of `archive` under `targetFolder`, in archive order, replacing files of
// the same names (a symbolic link standing at a name is replaced, never followed), or as
// `whenTaken` decides when it is given (Cancelled ends the unpacking there, as a requested `stop`
// does between pieces of the first entry; once one entry has its name, the rest follow whatever
// is requested, so that a stop never leaves a group half unpacked). Refuses entry
// names that are absolute, carry a drive letter or have a ".." component (with "/" or "\" as
// separator), subfolders that lead through a link, an entry that would replace one of
// `protectedFiles`, and an entry that would leave less than `diskReserve` bytes free on the disk;
// before anything is written, an archive whose entries declare more in all than that allows.
// Throws at the first refusal or error; the entries written before it stay. Returns the files
// written. New files get `fileMode` without the umask (a file replaced keeps its own bits), new
// folders the same with search permission wherever read is given.
std::vector<std::filesystem::path> extractZipArchive(
    const std::filesystem::path& archive, const std::filesystem::path& targetFolder,
    const std::vector<std::filesystem::path>& protectedFiles = {},
    std::uint64_t diskReserve = kUnpackDiskReserve, mode_t fileMode = 0666);
// The same for an archive open as `archive`, which may have no name at all; no entry replaces it.
std::vector<std::filesystem::path> extractZipArchive(
    File& archive, const std::filesystem::path& targetFolder,
    const std::vector<std::filesystem::path>& protectedFiles = {},
    std::uint64_t diskReserve = kUnpackDiskReserve, mode_t fileMode = 0666,
    const UnpackProgress& unpacked = {}, const EntryTaken& whenTaken = {},
    const StopRequest* stop = nullptr);

}  // namespace zelk
