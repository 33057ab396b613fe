#pragma once
// A wrong password that a container's header refuses by its padding check. About one wrong key in
// 256 leaves valid padding and fails later, as JSON; a test that expects the padding message takes
// a password known to fail it, so that it never depends on the container's random salt.
#include <filesystem>
#include <string>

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

}  // namespace zelk::test
