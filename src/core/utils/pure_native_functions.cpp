/*
 * Wipes the caller's own bytes in place through wipeMemory; the span owns nothing.
 */
#include "utils/pure_native_functions.h"

#include "crypto/secure_memory.h"

namespace zelk {

void zeroizeBuffer(std::span<std::uint8_t> bytes) {
  wipeMemory(bytes.data(), bytes.size());
}

}  // namespace zelk
