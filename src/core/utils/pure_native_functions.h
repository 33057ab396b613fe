#pragma once
#include <cstdint>
#include <span>

namespace zelk {

// Overwrites every byte with zero in a way the optimiser cannot drop.
// It is the explicit step of `enableZeroize`; buffers of secrets are also wiped on release.
void zeroizeBuffer(std::span<std::uint8_t> bytes);

}  // namespace zelk
