/*
 * Builds the texts that failures carry and makes strings fit to quote in them. Each constructor
 * composes the full what() text once, in the base class, and keeps the parts separately for
 * callers that word the failure themselves. errorText() reads that text back, while printable()
 * and holdsControlCharacter() share controlAt(), so they agree on what counts as a control
 * character.
 */
#include "errors.h"

#include <cstring>

namespace zelk {

Exception::Exception(const std::string& message)
    : std::runtime_error("Exception: " + message), _message(message) {}

Exception::Exception(FailureKind kind, const std::string& message, std::filesystem::path path,
                     std::string detail)
    : std::runtime_error("Exception: " + message),
      _message(message),
      _kind(kind),
      _path(std::move(path)),
      _detail(std::move(detail)) {}

// _cause stays empty here; the system's wording appears only in what().
FileSystemError::FileSystemError(const std::string& operation, const std::filesystem::path& path,
                                 int errnum)
    : std::runtime_error(operation + " \"" + path.string() + "\": " + std::strerror(errnum)),
      _path(path),
      _operation(operation),
      _errnum(errnum) {}

// _errnum keeps its default of 0, which tells this form from a system error.
FileSystemError::FileSystemError(const std::string& operation, const std::filesystem::path& path,
                                 const std::string& cause)
    : std::runtime_error(operation + " \"" + path.string() + "\": " + cause),
      _path(path),
      _operation(operation),
      _cause(cause) {}

FileSystemError::FileSystemError(const std::string& operation, const std::filesystem::path& path,
                                 int errnum, const std::string& detail)
    : std::runtime_error(operation + " \"" + path.string() + "\": " + std::strerror(errnum) + " " +
                         detail),
      _path(path),
      _operation(operation),
      _errnum(errnum),
      _cause(detail) {}

OutputExists::OutputExists(const std::filesystem::path& path)
    : FileSystemError("Not replacing", path, "the file exists") {}

std::string errorText(const std::exception& error) {
  return error.what();
}

// `error` must hold an exception, since rethrowing a null pointer is undefined. Rethrowing is the
// way to reach the object's type; one not derived from std::exception has no text to give.
std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return errorText(e);
  } catch (...) {
    return "Unknown error";
  }
}

namespace {

// The length of the control character at `at` (1, or 2 for a C1 control in UTF-8), or 0.
std::size_t controlAt(const std::string& text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20 || byte == 0x7f) return 1;
  // U+0085 is c2 85 and gives 2, while c2 a0 (a no-break space) gives 0. A c2 at the end of the
  // text is no control, and the size check keeps the read inside it.
  if (byte == 0xc2 && at + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[at + 1]);
    if (next >= 0x80 && next <= 0x9f) return 2;
  }
  return 0;
}

}  // namespace

std::string printable(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t control = controlAt(text, i);
    if (control == 0) {
      shown += text[i++];
      continue;
    }
    // Each byte of the control becomes four characters: a line feed turns into \x0a, and c2 85
    // into \xc2\x85. A backslash already in the text is left alone, so the result cannot be
    // reliably turned back.
    for (std::size_t end = i + control; i < end; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xf];
    }
  }
  return shown;
}

bool holdsControlCharacter(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (controlAt(text, i) != 0) return true;
  }
  return false;
}

std::string fileDoesNotExist(const std::string& path) {
  return "Datei existiert nicht: " + path;
}

}  // namespace zelk
