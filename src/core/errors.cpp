#include "errors.h"

#include <cstring>

namespace zelk {

Exception::Exception(const std::string& message)
    : std::runtime_error("Exception: " + message), _message(message) {}

FileSystemError::FileSystemError(const std::string& operation, const std::filesystem::path& path,
                                 int errnum)
    : FileSystemError(operation, path, std::string(std::strerror(errnum))) {}

FileSystemError::FileSystemError(const std::string& operation, const std::filesystem::path& path,
                                 const std::string& cause)
    : std::runtime_error(operation + " \"" + path.string() + "\": " + cause), _path(path) {}

OutputExists::OutputExists(const std::filesystem::path& path)
    : FileSystemError("Not replacing", path, "the file exists") {}

std::string errorText(const std::exception& error) {
  return error.what();
}

std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return errorText(e);
  } catch (...) {
    return "Unknown error";
  }
}

std::string printable(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xf];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string fileDoesNotExist(const std::string& path) {
  return "Datei existiert nicht: " + path;
}

}  // namespace zelk
