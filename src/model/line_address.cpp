/*
 * Searches a list of console addresses for clashes and for a free number, by plain scans in index
 * order that keep no state between calls.
 */
#include "model/line_address.h"

#include <algorithm>

namespace ormisto {

std::optional<std::size_t> EarlierAtSameAddress(const std::vector<LineAddress>& addresses,
                                                std::size_t index) {
    // Consoles without a port never clash, even with equal numbers; an index past the end also
    // gives none.
    if (index >= addresses.size() || addresses[index].Com == 0) return std::nullopt;
    for (std::size_t i = 0; i < index; ++i)
        if (addresses[i] == addresses[index]) return i;
    return std::nullopt;
}

std::optional<std::pair<std::size_t, std::size_t>> FirstSharedAddress(
    const std::vector<LineAddress>& addresses) {
    // The smallest later index decides: for addresses A, B, B, A the answer is (1, 2), not (0, 3).
    for (std::size_t later = 0; later < addresses.size(); ++later)
        if (const auto earlier = EarlierAtSameAddress(addresses, later))
            return std::make_pair(*earlier, later);
    return std::nullopt;
}

uint8_t FreeDeviceNumber(const std::vector<LineAddress>& addresses, uint8_t com) {
    // An int counter, since a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int num = 1; num <= UINT8_MAX; ++num) {
        const LineAddress wanted{com, static_cast<uint8_t>(num)};
        if (std::find(addresses.begin(), addresses.end(), wanted) == addresses.end())
            return static_cast<uint8_t>(num);
    }
    // More consoles than device numbers cannot be configured (at most 21).
    return 1;
}

}  // namespace ormisto
