// On Linux a COM port is its link $ORMISTO_ROOT/dosdevices/comN (as wine keeps
// them): the ports present are the links there.
#include <filesystem>

#include "base/paths.h"
#include "serial/present_ports.h"

namespace ormisto {

std::vector<uint8_t> PresentComPorts(int above) {
    std::vector<uint8_t> ports;
    const auto folder = StationRoot() / "dosdevices";
    for (int n = above + 1; n <= 255; ++n) {
        std::error_code ec;
        const auto status =
            std::filesystem::symlink_status(folder / ("com" + std::to_string(n)), ec);
        if (!ec && status.type() == std::filesystem::file_type::symlink)
            ports.push_back(static_cast<uint8_t>(n));
    }
    return ports;
}

}  // namespace ormisto
