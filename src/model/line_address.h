#pragma once
// Where a console answers: its line (COM number) and its device number on it.
// Two consoles at one address would both take the same frames, and the line
// would run two dialogues on one keypad; the dialog refuses such a pair, the
// live table polls only the first of them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "model/console_table.h"

namespace ormisto {

struct LineAddress {
    uint8_t Com = 0;  // 0: no port, the console is not polled
    uint8_t Num = 0;
    bool operator==(const LineAddress&) const = default;
};

template <typename Consoles>
std::vector<LineAddress> AddressesOf(const Consoles& consoles) {
    std::vector<LineAddress> addresses;
    for (const ConsoleConfig& console : consoles) addresses.push_back({console.Com, console.Num});
    return addresses;
}

// The first console before `index` at the same address; none for a console
// without a port.
std::optional<std::size_t> EarlierAtSameAddress(const std::vector<LineAddress>& addresses,
                                                std::size_t index);

// The first pair (lower index first) of consoles at one address.
std::optional<std::pair<std::size_t, std::size_t>> FirstSharedAddress(
    const std::vector<LineAddress>& addresses);

// The lowest device number from 1 up that no console on line `com` has.
uint8_t FreeDeviceNumber(const std::vector<LineAddress>& addresses, uint8_t com);

}  // namespace ormisto
