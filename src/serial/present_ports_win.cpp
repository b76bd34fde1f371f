// On Windows a COM port present is a DOS device name "COMn" the system knows
// (serial drivers and USB adapters define one each; wine maps its ports so).
#include <windows.h>

#include <string>

#include "serial/present_ports.h"

namespace ormisto {

std::vector<uint8_t> PresentComPorts(int above) {
    std::vector<uint8_t> ports;
    for (int n = above + 1; n <= 255; ++n) {
        const std::string name = "COM" + std::to_string(n);
        char target[512];
        if (::QueryDosDeviceA(name.c_str(), target, sizeof target) != 0)
            ports.push_back(static_cast<uint8_t>(n));
    }
    return ports;
}

}  // namespace ormisto
