#include "serial/device_factory.h"

namespace ormisto {

std::unique_ptr<SerialDevice> OpenPlatformSerialDevice(uint16_t /*portNumber*/) {
    return nullptr;
}

}  // namespace ormisto
