#pragma once
// A wrong password that a container's header refuses by its padding check. About one wrong key in
// 256 leaves valid padding and fails later, as JSON; a test that expects the padding message takes
// a password known to fail it, so that it never depends on the container's random salt.
#include <filesystem>
#include <string>
#include <utility>

#include "container/container_format.h"
#include "errors.h"
#include "io/file.h"

namespace zelk::test {

inline std::string paddingFailingPassword(const std::filesystem::path& container) {
  for (int i = 0;; ++i) {
    const std::string candidate = "wrong" + std::to_string(i);
    File file = File::openRead(container);
    try {
      (void)readEncryptedHeader(file, candidate);
    } catch (const CryptoError&) {
      return candidate;
    } catch (const std::exception&) {
      // its padding passed by chance: try the next one
    }
  }
}

// A wrong password whose padding passes by chance, so that the header fails as JSON; and the
// text of that failure.
inline std::pair<std::string, std::string> jsonFailingPassword(
    const std::filesystem::path& container) {
  for (int i = 0;; ++i) {
    const std::string candidate = "wrong" + std::to_string(i);
    File file = File::openRead(container);
    try {
      (void)readEncryptedHeader(file, candidate);
    } catch (const FormatError& e) {
      return {candidate, errorText(e)};
    } catch (const std::exception&) {
      // refused by its padding, as most are: try the next one
    }
  }
}

// The text with which the header of `container` refuses `password` (empty where it opens).
inline std::string headerRefusal(const std::filesystem::path& container,
                                 const std::string& password) {
  File file = File::openRead(container);
  try {
    (void)readEncryptedHeader(file, password);
  } catch (const std::exception& e) {
    return errorText(e);
  }
  return {};
}

}  // namespace zelk::test
