// The serial device on a Win32 COM port, opened for overlapped I/O.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "base/errors.h"
#include "base/text.h"
#include "serial/comm_driver_win.h"
#include "serial/device_factory.h"

namespace ormisto {

namespace {

using namespace text_literals;

// What a COM port's calls fail with once its device has gone: a pulled USB
// adapter's driver answers with one of these until the handle is closed.
bool DeviceGone(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_INVALID_HANDLE:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
        case ERROR_NOT_READY:
            return true;
        default:
            return false;
    }
}

// The system's reason in the operator's language, whatever the language of
// the station's Windows.
std::string SystemReason(DWORD error) {
    std::string reason;
    switch (error) {
        case ERROR_ACCESS_DENIED:
            reason = "доступ запрещён"_cp;
            break;
        case ERROR_INVALID_HANDLE:
            reason = "недопустимый дескриптор"_cp;
            break;
        case ERROR_BAD_COMMAND:
            reason = "устройство не распознаёт команду"_cp;
            break;
        case ERROR_GEN_FAILURE:
            reason = "устройство не работает"_cp;
            break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            reason = "устройство не найдено"_cp;
            break;
        case ERROR_SHARING_VIOLATION:
            reason = "порт занят другой программой"_cp;
            break;
        case ERROR_DEVICE_NOT_CONNECTED:
            reason = "устройство не подключено"_cp;
            break;
        case ERROR_DEVICE_REMOVED:
            reason = "устройство извлечено"_cp;
            break;
        case ERROR_NOT_READY:
            reason = "устройство не готово"_cp;
            break;
        default:
            reason = "ошибка Windows"_cp;
            break;
    }
    return reason + " (" + std::to_string(error) + ")";
}

// The line events the port waits for: received character, transmit queue
// empty, CTS, DSR and RLSD changes, break, line error, ring; and 0x2000, which
// lies outside the standard set and which a driver may refuse: the standard
// driver refuses the whole mask then, and leaves the port without one.
constexpr DWORD kEventMask = 0x21FD;
constexpr DWORD kStandardEventMask = 0x01FD;
constexpr DWORD kExtraEventBit = 0x2000;

// Bits 12-13 of the DCB's flag word hold the RTS control; bits 16-31 are
// reserved. RTS is driven only by EscapeCommFunction.
constexpr DWORD kRtsControlBits = 0x00003000;
constexpr DWORD kReservedFlagBits = 0xFFFF0000;
// What another program may have left on the port that would hold back, drop
// or change bytes of a binary protocol: CTS and DSR output flow (bits 2, 3),
// DSR sensitivity (6), XON/XOFF out and in (8, 9), error-character
// replacement (10), null stripping (11), abort on error (14). The DTR control
// (bits 4-5) stays as it is: it may power the line's converter.
constexpr DWORD kByteHoldingFlagBits = 0x00004F4C;

class Handle {
  public:
    explicit Handle(HANDLE h = nullptr) : h_(h) {}
    ~Handle() {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE h_;
};

HANDLE ManualResetEvent() {
    return CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

// The enumeration follows the DCB's numbering (NOPARITY .. SPACEPARITY); a
// driver's value beyond it reads as no parity.
static_assert(NOPARITY == static_cast<int>(Parity::kNone) &&
              SPACEPARITY == static_cast<int>(Parity::kSpace));
Parity ParityOf(BYTE parity) {
    return parity <= SPACEPARITY ? static_cast<Parity>(parity) : Parity::kNone;
}

DWORD FlagWord(const DCB& dcb) {
    DWORD flags = 0;
    std::memcpy(&flags, reinterpret_cast<const char*>(&dcb.BaudRate) + sizeof dcb.BaudRate,
                sizeof flags);
    return flags;
}

void SetFlagWord(DCB& dcb, DWORD flags) {
    std::memcpy(reinterpret_cast<char*>(&dcb.BaudRate) + sizeof dcb.BaudRate, &flags, sizeof flags);
}

class SystemDriver final : public CommDriver {
  public:
    BOOL SetMask(HANDLE port, DWORD mask) override { return SetCommMask(port, mask); }
    BOOL SetTimeouts(HANDLE port, COMMTIMEOUTS& timeouts) override {
        return SetCommTimeouts(port, &timeouts);
    }
    BOOL GetState(HANDLE port, DCB& dcb) override { return GetCommState(port, &dcb); }
    BOOL SetState(HANDLE port, DCB& dcb) override { return SetCommState(port, &dcb); }
    BOOL WaitEvent(HANDLE port, DWORD& events, OVERLAPPED& overlapped) override {
        return WaitCommEvent(port, &events, &overlapped);
    }
};

class Win32SerialDevice : public SerialDevice {
  public:
    Win32SerialDevice(HANDLE port, CommDriver& driver)
        : driver_(driver),
          port_(port),
          cancel_(ManualResetEvent()),
          waitEvent_(ManualResetEvent()),
          readEvent_(ManualResetEvent()),
          writeEvent_(ManualResetEvent()) {}

    // The system's error when an event cannot be made or the device refuses
    // both masks or the time-outs; ERROR_SUCCESS when the device is ready.
    // The time-outs are set whatever became of the mask.
    DWORD Prepare() {
        if (!cancel_.valid() || !waitEvent_.valid() || !readEvent_.valid() || !writeEvent_.valid())
            return GetLastError();
        // A read returns at once with whatever is waiting; a write ends within
        // 20 s, well inside the port's own bound.
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.WriteTotalTimeoutConstant = 20000;
        const DWORD maskError = ChooseMask() ? ERROR_SUCCESS : GetLastError();
        if (!driver_.SetTimeouts(port_.get(), timeouts)) return GetLastError();
        return maskError;
    }

    bool SetQueueSizes(uint16_t inQueue, uint16_t outQueue) override {
        return SetupComm(port_.get(), inQueue, outQueue) != FALSE;
    }

    LineSettings GetSettings() override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!driver_.GetState(port_.get(), dcb)) return {};
        return LineSettings{dcb.BaudRate, ParityOf(dcb.Parity), dcb.ByteSize,
                            dcb.StopBits == TWOSTOPBITS ? StopBits::kTwo : StopBits::kOne};
    }

    bool ApplySettings(const LineSettings& settings) override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!driver_.GetState(port_.get(), dcb)) return false;
        dcb.BaudRate = settings.baudRate;
        dcb.Parity = static_cast<BYTE>(settings.parity);
        dcb.ByteSize = settings.dataBits;
        dcb.StopBits = settings.stopBits == StopBits::kTwo ? TWOSTOPBITS : ONESTOPBIT;
        // Every other flag stays as the driver reported it.
        SetFlagWord(dcb,
                    FlagWord(dcb) & ~(kRtsControlBits | kReservedFlagBits | kByteHoldingFlagBits));
        return driver_.SetState(port_.get(), dcb) != FALSE;
    }

    WaitResult WaitEvent() override {
        for (;;) {
            if (cancelled_) return {WaitStatus::kCancelled, 0};
            OVERLAPPED overlapped{};
            overlapped.hEvent = waitEvent_.get();
            ResetEvent(waitEvent_.get());
            DWORD events = 0;
            if (driver_.WaitEvent(port_.get(), events, overlapped))
                return {WaitStatus::kEvents, events};
            const DWORD error = GetLastError();
            if (error == ERROR_IO_PENDING) return AwaitEvent(overlapped, events);
            // Once only: a driver that took the extra bit but cannot wait for
            // it gets the standard set.
            if (error == ERROR_INVALID_PARAMETER && (mask_ & kExtraEventBit) != 0) {
                mask_ = kStandardEventMask;
                if (driver_.SetMask(port_.get(), mask_)) continue;
            }
            if (Note(error)) return {WaitStatus::kFailed, 0};
            return {WaitStatus::kRetry, 0};
        }
    }

    void Cancel() override {
        cancelled_ = true;
        SetEvent(cancel_.get());
        // An empty mask ends a pending event wait.
        driver_.SetMask(port_.get(), 0);
    }

    // Only what the driver's queue holds is read: an overlapped read of an
    // empty queue may wait for input instead of returning at once (wine).
    std::size_t Read(uint8_t* buffer, std::size_t max) override {
        const std::size_t waiting = ClearErrors();
        const DWORD wanted = static_cast<DWORD>(std::min(waiting, max));
        if (wanted == 0) return 0;
        OVERLAPPED overlapped{};
        overlapped.hEvent = readEvent_.get();
        ResetEvent(readEvent_.get());
        DWORD got = 0;
        if (ReadFile(port_.get(), buffer, wanted, &got, &overlapped)) return got;
        if (const DWORD error = GetLastError(); error != ERROR_IO_PENDING) {
            Note(error);
            return 0;
        }
        if (!GetOverlappedResult(port_.get(), &overlapped, &got, TRUE)) {
            Note(GetLastError());
            return 0;
        }
        ResetEvent(readEvent_.get());
        return got;
    }

    std::size_t Write(const uint8_t* data, std::size_t count,
                      std::chrono::milliseconds bound) override {
        if (cancelled_ || count == 0) return 0;
        OVERLAPPED overlapped{};
        overlapped.hEvent = writeEvent_.get();
        ResetEvent(writeEvent_.get());
        DWORD sent = 0;
        // A completed write counts as the whole block sent.
        if (WriteFile(port_.get(), data, static_cast<DWORD>(count), &sent, &overlapped))
            return count;
        if (const DWORD error = GetLastError(); error != ERROR_IO_PENDING) {
            Note(error);
            return 0;
        }
        const HANDLE waits[] = {writeEvent_.get(), cancel_.get()};
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, WaitMilliseconds(bound));
        if (woke == WAIT_OBJECT_0) {
            const bool done = GetOverlappedResult(port_.get(), &overlapped, &sent, FALSE);
            if (!done) Note(GetLastError());
            ResetEvent(writeEvent_.get());
            return done ? count : 0;
        }
        // Bound passed or stopping: the write is withdrawn before its block and
        // its OVERLAPPED go back to the caller. This thread issued it and has
        // nothing else pending on the port, so CancelIo (which Windows XP has,
        // unlike CancelIoEx) withdraws exactly this write.
        CancelIo(port_.get());
        GetOverlappedResult(port_.get(), &overlapped, &sent, TRUE);
        ResetEvent(writeEvent_.get());
        return 0;
    }

    std::size_t ClearErrors() override {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(port_.get(), &errors, &status)) {
            Note(GetLastError());
            return 0;
        }
        return status.cbInQue;
    }

    void PurgeInput() override {
        if (!PurgeComm(port_.get(), PURGE_RXABORT | PURGE_RXCLEAR)) Note(GetLastError());
    }

    bool SetRts(bool on) override {
        if (EscapeCommFunction(port_.get(), on ? SETRTS : CLRRTS)) return true;
        Note(GetLastError());
        return false;
    }

    std::string LostReason() const override {
        const DWORD error = goneError_.load(std::memory_order_acquire);
        return error == 0 ? std::string() : SystemReason(error);
    }

  private:
    // A driver that refuses the extra bit (the standard one answers 87) has
    // set no mask at all: the standard set goes at once, not after a failed
    // wait.
    bool ChooseMask() {
        if (driver_.SetMask(port_.get(), mask_)) return true;
        mask_ = kStandardEventMask;
        return driver_.SetMask(port_.get(), mask_) != FALSE;
    }

    // Keeps the first failure that says the device has gone; true for one.
    // What the port's own stop cancels is no such failure.
    bool Note(DWORD error) {
        if (cancelled_ || !DeviceGone(error)) return false;
        DWORD none = 0;
        goneError_.compare_exchange_strong(none, error, std::memory_order_acq_rel);
        return true;
    }

    static DWORD WaitMilliseconds(std::chrono::milliseconds bound) {
        if (bound.count() <= 0) return 0;
        if (bound.count() >= static_cast<long long>(INFINITE)) return INFINITE - 1;
        return static_cast<DWORD>(bound.count());
    }

    // A pending event wait ends with line events or, when the port stops, with
    // the empty mask that Cancel sets.
    WaitResult AwaitEvent(OVERLAPPED& overlapped, DWORD& events) {
        DWORD unused = 0;
        const bool done = GetOverlappedResult(port_.get(), &overlapped, &unused, TRUE);
        const DWORD error = done ? ERROR_SUCCESS : GetLastError();
        ResetEvent(waitEvent_.get());
        if (cancelled_) return {WaitStatus::kCancelled, 0};
        if (!done) {
            Note(error);
            return {WaitStatus::kFailed, 0};
        }
        return {WaitStatus::kEvents, events};
    }

    CommDriver& driver_;
    Handle port_;
    Handle cancel_;
    Handle waitEvent_;
    Handle readEvent_;
    Handle writeEvent_;
    DWORD mask_ = kEventMask;
    std::atomic<bool> cancelled_{false};
    std::atomic<DWORD> goneError_{0};
};

}  // namespace

CommDriver& SystemCommDriver() {
    static SystemDriver driver;
    return driver;
}

std::unique_ptr<SerialDevice> OpenPlatformSerialDevice(uint16_t portNumber) {
    return OpenWin32SerialDevice(portNumber, SystemCommDriver());
}

std::unique_ptr<SerialDevice> OpenWin32SerialDevice(uint16_t portNumber, CommDriver& driver) {
    // This form of the name also reaches ports above 9.
    const std::string name = "\\\\.\\COM" + std::to_string(portNumber);
    HANDLE port = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) throw Exception(SystemReason(GetLastError()));
    auto device = std::make_unique<Win32SerialDevice>(port, driver);
    if (const DWORD error = device->Prepare(); error != ERROR_SUCCESS)
        throw Exception(SystemReason(error));
    return device;
}

}  // namespace ormisto
