#include "utils/pure_native_functions.h"

#include <openssl/crypto.h>

namespace zelk {

void zeroizeBuffer(std::vector<std::uint8_t>& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace zelk
