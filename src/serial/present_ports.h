#pragma once
// Which COM ports the system has, for the operator to choose from: USB RS-485
// adapters come as COM11 and above, which no fixed list can know.

#include <cstdint>
#include <vector>

namespace ormisto {

// The COM numbers above `above` (up to 255) that the system reports present,
// ascending. Empty when it reports none or cannot say.
std::vector<uint8_t> PresentComPorts(int above);

}  // namespace ormisto
