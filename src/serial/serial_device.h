#pragma once
// The narrow device interface the serial port runs over: the port's ring and
// thread logic is written once against it, and each backend (POSIX tty,
// Windows overlapped I/O, the simulated bus of the tests) supplies these few
// operations.
//
// Threads: the port calls WaitEvent and Read from its event thread and Write
// from its writer thread; these three may run at the same time as each other
// and as the control calls. The control calls (queue sizes, settings,
// ClearErrors, PurgeInput, SetRts) come one at a time, under the port's lock.
// Cancel may come from any thread at any moment.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ormisto {

// In the order of the platform's parity numbers.
enum class Parity : uint8_t { kNone, kOdd, kEven, kMark, kSpace };
// One and a half stop bits are never chosen.
enum class StopBits : uint8_t { kOne, kTwo };

struct LineSettings {
    uint32_t baudRate = 0;
    Parity parity = Parity::kNone;
    uint8_t dataBits = 8;
    StopBits stopBits = StopBits::kOne;

    bool operator==(const LineSettings&) const = default;
};

// Line events, with the platform's bit values.
enum : uint32_t {
    kEventRxChar = 0x0001,
    kEventTxEmpty = 0x0004,
    kEventBreak = 0x0040,
    kEventError = 0x0080,
};

enum class WaitStatus {
    kEvents,     // events holds what happened on the line
    kCancelled,  // Cancel() was called
    kRetry,      // a passing failure of the wait; the port pauses briefly and waits again
    kFailed,     // the device can deliver no more events; the event thread ends
};

struct WaitResult {
    WaitStatus status = WaitStatus::kCancelled;
    uint32_t events = 0;
};

class SerialDevice {
  public:
    virtual ~SerialDevice() = default;

    // Driver queue sizes; false when the device rejects them.
    virtual bool SetQueueSizes(uint16_t inQueue, uint16_t outQueue) = 0;
    virtual LineSettings GetSettings() = 0;
    // False when the device rejects the settings; the old ones then stay.
    // RTS is left to SetRts: a backend never lets the driver handshake with it.
    virtual bool ApplySettings(const LineSettings& settings) = 0;

    // Blocks until a line event or Cancel(). kEventRxChar means that characters
    // arrived since the previous wait: input that is merely still waiting does
    // not end a wait again, so a port whose ring is full is not woken in a loop.
    virtual WaitResult WaitEvent() = 0;
    // Ends a pending WaitEvent or Write at once and makes every later one return
    // at once. The port calls it only when its threads are to stop.
    virtual void Cancel() = 0;

    // Non-blocking: returns at once with what is waiting, up to max bytes.
    virtual std::size_t Read(uint8_t* buffer, std::size_t max) = 0;
    // Writes the block, waiting at most the bound (or until Cancel); returns the
    // bytes that have left for the line, fewer than count on failure or time-out.
    virtual std::size_t Write(const uint8_t* data, std::size_t count,
                              std::chrono::milliseconds bound) = 0;
    // Clears the line's error state; returns the number of bytes waiting in the input queue.
    virtual std::size_t ClearErrors() = 0;
    virtual void PurgeInput() = 0;
    // False when the line cannot be switched.
    virtual bool SetRts(bool on) = 0;

    // Empty while the device works. Once a call has found the device itself
    // gone (a USB adapter pulled out), the system's reason as an operator reads
    // it: Russian, Windows-1251. Any thread.
    virtual std::string LostReason() const { return {}; }
};

}  // namespace ormisto
