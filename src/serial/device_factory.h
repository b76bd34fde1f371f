#pragma once
// Which device a COM port number opens: the platform's serial backend, unless a
// factory has been put in its place (the tests and the demo put their ports on a
// simulated bus this way).

#include <cstdint>
#include <functional>
#include <memory>

#include "serial/serial_device.h"

namespace ormisto {

// Returns nullptr (or throws) when the port cannot be opened.
using SerialDeviceFactory = std::function<std::unique_ptr<SerialDevice>(uint16_t portNumber)>;

// Opens COM port portNumber through the installed factory, or the platform's
// backend when none is installed. nullptr when the port cannot be opened; an
// exception of the factory passes through.
std::unique_ptr<SerialDevice> OpenSerialDevice(uint16_t portNumber);

// Installs a factory for every later OpenSerialDevice, from any thread.
void SetSerialDeviceFactory(SerialDeviceFactory factory);
// Back to the platform's backend.
void ResetSerialDeviceFactory();

// The platform's own backend (one per platform, in its *_posix.cpp / *_win.cpp
// file). nullptr for port 0; throws Exception with the system's reason, in
// Russian, when the port cannot be opened.
std::unique_ptr<SerialDevice> OpenPlatformSerialDevice(uint16_t portNumber);

}  // namespace ormisto
