#pragma once
// The serial port of one console line: a receive ring filled by the port's
// event thread, a transmit ring emptied by its writer thread, and RTS switching
// for the half-duplex line. The console link driver uses it as its LinePort and
// takes the bytes as they arrive through its ReceiveSink.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/errors.h"
#include "base/event.h"
#include "serial/byte_ring.h"
#include "serial/device_factory.h"
#include "serial/line_port.h"
#include "serial/serial_device.h"

namespace ormisto {

// Failures of the serial port. The messages of the derived classes carry the
// port number; they are Windows-1251 text like every message of the system.
class ESerialIO : public Exception {
  public:
    using Exception::Exception;
};

class ENotSupported : public ESerialIO {
  public:
    using ESerialIO::ESerialIO;
};

class EOpenPortFail : public ESerialIO {
  public:
    using ESerialIO::ESerialIO;
};

class EPutBlockFail : public ESerialIO {
  public:
    using ESerialIO::ESerialIO;
};

class EOutputBufferTooSmall : public ESerialIO {
  public:
    using ESerialIO::ESerialIO;
};

class EBufferIsEmpty : public ESerialIO {
  public:
    using ESerialIO::ESerialIO;
};

class EPortNotOpen : public ESerialIO {
  public:
    using ESerialIO::ESerialIO;
};

class SerialPort : public LinePort {
  public:
    static constexpr uint16_t kRxRingSize = 8192;

    // Port number 0 opens nothing; any other opens the port's device through
    // `devices` at once with the default settings (5760 baud, 8 data bits,
    // 1 stop bit, no parity) and starts both threads, or throws EOpenPortFail
    // (with the reason the factory gave) / ENotSupported. Reopen uses the same
    // factory.
    explicit SerialPort(uint16_t portNumber,
                        SerialDeviceFactory devices = OpenPlatformSerialDevice);
    // Whether the constructor opens the port or leaves that to Reopen.
    enum class Opening { kAtOnce, kLater };
    SerialPort(uint16_t portNumber, SerialDeviceFactory devices, Opening opening);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Each stores its value and, on an open port, writes that one setting to the
    // device at once (ENotSupported when rejected: the device keeps its previous
    // settings, the field the rejected value).
    // Speed 0 leaves the device's speed as it is.
    void SetBaudRate(uint32_t value) override;
    void SetDataBits(uint8_t value) override;
    void SetStopBits(ormisto::StopBits value) override;
    void SetParity(ormisto::Parity value) override;

    // The sink is called on the event thread, without the port lock, after the
    // receive step has stored bytes in the receive ring. Until a sink is set,
    // received bytes gather in the ring.
    void SetReceiveSink(ReceiveSink* sink) override;

    // The oldest byte of the receive ring, removed; EBufferIsEmpty, EPortNotOpen.
    uint8_t ReadByte() override;
    // Queues count bytes for the writer thread and returns at once;
    // EOutputBufferTooSmall when they exceed the free space (nothing queued).
    void PutBlock(const uint8_t* data, uint16_t count) override;
    // Drops the input waiting in the device and in the receive ring; output goes on.
    void FlushInput() override;
    // True raises RTS (transmit), false drops it (receive); ESerialIO
    // "Не удается переключить RTS" when the line cannot be switched, on a closed
    // port too.
    void SetRts(bool on) override;

    // Stops both threads and releases the device and the rings; nothing when
    // closed. The owner of a sink calls it before the sink goes, so that no
    // call lands on a half-destroyed object.
    void Close() override;
    // Closes the port if it is open and opens it again with the stored
    // settings: a device that went away and came back. Throws as the
    // constructor does; the port then stays closed.
    void Reopen() override;
    // Empty while the port works or is closed; once the port's device has gone
    // (an adapter pulled out), the system's reason, in Russian.
    std::string LostReason() const override;
    // EPortNotOpen on a closed port.
    void CheckOpen() const override;

    bool Opened() const { return opened_.load(std::memory_order_acquire); }
    uint16_t PortNumber() const override { return portNumber_; }
    uint32_t BaudRate() const override { return baudRate_; }
    uint8_t DataBits() const { return dataBits_; }
    ormisto::StopBits StopBits() const { return stopBits_; }
    ormisto::Parity Parity() const { return parity_; }
    uint16_t OutQueueSize() const { return outQueueSize_; }
    uint16_t InQueueSize() const { return inQueueSize_; }

    // Snapshots of the rings, taken under the port lock.
    RingState RxRing() const;
    RingState TxRing() const;

  protected:
    // The settings to change; each one left empty stays as the device has it.
    struct SettingsChange {
        std::optional<uint32_t> baudRate = std::nullopt;
        std::optional<ormisto::Parity> parity = std::nullopt;
        std::optional<uint8_t> dataBits = std::nullopt;
        std::optional<ormisto::StopBits> stopBits = std::nullopt;
    };
    // Nothing on a closed port.
    void ApplyLineSettings(const SettingsChange& change);

  private:
    void Open();
    void ReleaseAll();
    // Clears the line's errors; the number of bytes waiting in the device.
    std::size_t ReadStatus();
    void StartThreads();
    void StopThreads();
    void EventLoop();
    void WriterLoop();
    void ReceiveStep();
    std::size_t ReadIntoRing(std::size_t limit);
    void SendLoop();
    bool TxPending() const;

    // The same for a caller that holds lock_.
    std::size_t ReadStatusLocked();

    uint32_t baudRate_ = 5760;
    uint16_t portNumber_;
    uint8_t dataBits_ = 8;
    ormisto::StopBits stopBits_ = ormisto::StopBits::kOne;
    ormisto::Parity parity_ = ormisto::Parity::kNone;
    uint16_t outQueueSize_ = 4096;
    uint16_t inQueueSize_ = 4096;
    std::atomic<bool> opened_{false};

    const SerialDeviceFactory devices_;
    std::unique_ptr<SerialDevice> device_;
    LineSettings lineSettings_;
    std::atomic<bool> stopRequest_{false};
    std::atomic<ReceiveSink*> sink_{nullptr};
    std::thread eventThread_;
    std::thread writerThread_;
    mutable std::mutex lock_;
    Event ackEvent_{Event::Reset::Auto};
    Event txEvent_{Event::Reset::Auto};
    Event writerEnded_{Event::Reset::Manual};
    Event stopEvent_{Event::Reset::Manual};
    std::chrono::milliseconds writeWaitLimit_{60000};

    // Both exist while the port is open.
    std::optional<ByteRing> txRing_;
    std::optional<ByteRing> rxRing_;
};

}  // namespace ormisto
