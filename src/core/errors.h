#pragma once
// The error types of the engine and the one function that turns any of them into the text shown
// to the user.
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace zelk {

// What went wrong, for a program that words a failure in its own language instead of showing the
// fixed message (the command-line tool); the message itself is what the window shows.
enum class FailureKind {
  unspecified,
  noSuchFile,            // path: the file that is not there
  noFilesChosen,         // nothing was given to encrypt
  noneOfTheFilesExist,   // of the files of a group, none is there
  packingFailed,         // the group's archive came out empty
  notAContainer,         // path: too short for a container's header, or a header that lacks
                         // the members every container has
  integrityCheckFailed,  // path: the payload's MAC does not match
  unsupportedAlgorithm,  // detail: the algorithm the header names
  unpackingFailed,       // path: where the archive was kept instead; detail: why
};

// A failure of the services with one of their fixed messages. Its text form is
// "Exception: " + message, which is what the screens and the CLI show.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message);
  Exception(FailureKind kind, const std::string& message, std::filesystem::path path = {},
            std::string detail = {});
  const std::string& message() const { return _message; }
  FailureKind kind() const { return _kind; }
  const std::filesystem::path& path() const { return _path; }
  const std::string& detail() const { return _detail; }

 private:
  std::string _message;
  FailureKind _kind = FailureKind::unspecified;
  std::filesystem::path _path;
  std::string _detail;
};

// A file-system operation that failed; the text names the operation, the path and the cause.
class FileSystemError : public std::runtime_error {
 public:
  FileSystemError(const std::string& operation, const std::filesystem::path& path, int errnum);
  FileSystemError(const std::string& operation, const std::filesystem::path& path,
                  const std::string& cause);
  // The cause is the system's text for `errnum`, then `detail`.
  FileSystemError(const std::string& operation, const std::filesystem::path& path, int errnum,
                  const std::string& detail);
  const std::filesystem::path& path() const { return _path; }
  // The operation as it opens the text, such as "Cannot read".
  const std::string& operation() const { return _operation; }
  // The system's error number, or 0 when the cause is one of the engine's own.
  int errorNumber() const { return _errnum; }
  // The engine's own cause (such as "it changed while it was read"), or what follows the
  // system's text.
  const std::string& cause() const { return _cause; }

 private:
  std::filesystem::path _path;
  std::string _operation;
  int _errnum = 0;
  std::string _cause;
};

// A failure of a cipher (for instance a PKCS#7 padding check) or of OpenSSL itself.
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A container header whose JSON is malformed or whose members have the wrong types.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A ZIP archive that libzip cannot read or write.
class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An output's name is taken and nobody decided what becomes of the file there: nothing was
// written. `path()` is the taken name.
class OutputExists : public FileSystemError {
 public:
  explicit OutputExists(const std::filesystem::path& path);
};

// The user chose to stop: the run ends without an output and leaves nothing of its own behind.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("Cancelled") {}
};

// The text form of any caught exception: "Exception: " + message for service failures, the
// error's own text otherwise.
std::string errorText(const std::exception& error);
std::string errorText(const std::exception_ptr& error);

// `text` as a message may quote it: control characters (a NUL would end the message, an escape
// sequence would act on the terminal, a line feed would forge a second line) are shown as \xNN,
// the C1 controls of UTF-8 (U+0080 to U+009F, which some terminals obey too) as their two bytes.
std::string printable(const std::string& text);
// Whether `text` holds a C0 control, DEL or a UTF-8 C1 control.
bool holdsControlCharacter(const std::string& text);

// The message for a file that is not there, as the services and the window show it.
std::string fileDoesNotExist(const std::string& path);

}  // namespace zelk
