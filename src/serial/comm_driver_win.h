#pragma once
// The control calls a Win32 COM port's device makes to the system's serial
// driver, behind a small table: drivers differ in what they accept (the
// standard one refuses every event bit outside its own set and fails a wait on
// an empty mask), and the tests stand a double in for such a driver. Windows
// only: included by serial_device_win.cpp and the Windows tests.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "serial/serial_device.h"

namespace ormisto {

// Each call answers as its Win32 namesake: FALSE with the reason in
// GetLastError.
class CommDriver {
  public:
    virtual ~CommDriver() = default;
    virtual BOOL SetMask(HANDLE port, DWORD mask) = 0;
    virtual BOOL SetTimeouts(HANDLE port, COMMTIMEOUTS& timeouts) = 0;
    virtual BOOL GetState(HANDLE port, DCB& dcb) = 0;
    virtual BOOL SetState(HANDLE port, DCB& dcb) = 0;
    virtual BOOL WaitEvent(HANDLE port, DWORD& events, OVERLAPPED& overlapped) = 0;
};

// The system's own calls.
CommDriver& SystemCommDriver();

// Opens COM `portNumber` as OpenPlatformSerialDevice does, its control calls
// going through `driver`, which must outlive the device.
std::unique_ptr<SerialDevice> OpenWin32SerialDevice(uint16_t portNumber, CommDriver& driver);

}  // namespace ormisto
