#pragma once
#include <cstdint>
#include <vector>

namespace zelk {

// Overwrites every byte with zero in a way the optimiser cannot drop.
void zeroizeBuffer(std::vector<std::uint8_t>& bytes);

}  // namespace zelk
