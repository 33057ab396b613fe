#pragma once
// The tests' way to the services' private steps, which they check one by one.
#include <optional>

#include "services/file_decryption_service.h"
#include "services/file_encryption_service.h"

namespace zelk::test {

struct ServiceAccess {
  template <typename... Args>
  static KeyInfo getMainKeyAndInfo(Args&&... args) {
    return FileEncryptionService::instance()._getMainKeyAndInfo(std::forward<Args>(args)...);
  }
  static std::optional<std::vector<std::filesystem::path>> extractZip(
      const std::filesystem::path& file) {
    return FileDecryptionService::instance()._extractZip(file);
  }
};

}  // namespace zelk::test
