#pragma once
// Which device a COM port number opens. Whoever creates serial ports chooses:
// the plug-in the platform's backend, the tests and benchmarks a simulated bus.

#include <cstdint>
#include <functional>
#include <memory>

#include "serial/serial_device.h"

namespace ormisto {

// Opens COM port portNumber. Returns nullptr, or throws an Exception whose
// message says why, when the port cannot be opened.
using SerialDeviceFactory = std::function<std::unique_ptr<SerialDevice>(uint16_t portNumber)>;

// The platform's own backend (one per platform, in its *_posix.cpp / *_win.cpp
// file). nullptr for port 0; throws Exception with the system's reason, in
// Russian, when the port cannot be opened.
std::unique_ptr<SerialDevice> OpenPlatformSerialDevice(uint16_t portNumber);

}  // namespace ormisto
