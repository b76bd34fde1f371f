#pragma once
// The narrow device interface the serial port runs over: the port's ring and
// thread logic is written once against it, and each backend (POSIX tty,
// Windows overlapped I/O, the simulated bus of the tests) supplies these few
// operations.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace ormisto {

struct LineSettings {
    uint32_t baudRate = 0;
    uint8_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t dataBits = 8;
    uint8_t stopBits = 1;  // 1 or 2
};

// Line events, with the platform's bit values.
enum : uint32_t {
    kEventRxChar = 0x0001,
    kEventTxEmpty = 0x0004,
    kEventBreak = 0x0040,
    kEventError = 0x0080,
};

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // Driver queue sizes; false when the device rejects them.
    virtual bool SetQueueSizes(uint16_t inQueue, uint16_t outQueue) = 0;
    virtual LineSettings GetSettings() = 0;
    // False when the device rejects the settings; the old ones then stay.
    virtual bool ApplySettings(const LineSettings& settings) = 0;

    // Blocks until a line event (input waiting, a break, a line error) or
    // CancelWait(); returns the event bits, 0 when cancelled.
    virtual uint32_t WaitEvent() = 0;
    virtual void CancelWait() = 0;

    // Non-blocking: returns at once with what is waiting, up to max bytes.
    virtual std::size_t Read(uint8_t* buffer, std::size_t max) = 0;
    // Writes the block, waiting at most the bound; returns the bytes written.
    virtual std::size_t Write(const uint8_t* data, std::size_t count,
                              std::chrono::milliseconds bound) = 0;
    // Clears the line's error state; returns the number of bytes waiting in the input queue.
    virtual std::size_t ClearErrors() = 0;
    virtual void PurgeInput() = 0;
    // False when the line cannot be switched.
    virtual bool SetRts(bool on) = 0;
};

}  // namespace ormisto
