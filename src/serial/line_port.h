#pragma once
// What a link driver needs of a serial line: the line's settings, RTS for the
// half-duplex transceiver, queued output, and received bytes handed to a sink
// on the port's own thread. The serial port implements it; tests of the driver
// give it a port they drive themselves.

#include <cstdint>
#include <string>

#include "serial/serial_device.h"

namespace ormisto {

// Takes the bytes a port has received. Called on the port's receiving thread,
// one call at a time; the sink takes `count` bytes (possibly 0) with ReadByte.
// Exceptions that escape it are dropped.
class ReceiveSink {
  public:
    virtual void DataReceived(uint32_t count) = 0;

  protected:
    virtual ~ReceiveSink() = default;
};

class LinePort {
  public:
    virtual ~LinePort() = default;

    // Null stops the deliveries; bytes received meanwhile gather in the port.
    // The sink must outlive its registration or the port's Close.
    virtual void SetReceiveSink(ReceiveSink* sink) = 0;

    // Each writes its setting to an open port at once; ENotSupported when the
    // device rejects it.
    virtual void SetBaudRate(uint32_t value) = 0;
    virtual void SetDataBits(uint8_t value) = 0;
    virtual void SetStopBits(StopBits value) = 0;
    virtual void SetParity(Parity value) = 0;
    virtual uint32_t BaudRate() const = 0;
    virtual uint16_t PortNumber() const = 0;

    // Raises (transmit) or drops (receive) RTS; ESerialIO "Не удается
    // переключить RTS" when it cannot, on a closed port too.
    virtual void SetRts(bool on) = 0;
    // Queues the bytes and returns at once; EOutputBufferTooSmall when they do
    // not fit, EPortNotOpen on a closed port.
    virtual void PutBlock(const uint8_t* data, uint16_t count) = 0;
    // Drops the input waiting; EPortNotOpen on a closed port.
    virtual void FlushInput() = 0;
    // EPortNotOpen on a closed port.
    virtual void CheckOpen() const = 0;
    // The oldest received byte, removed; EBufferIsEmpty when none waits.
    virtual uint8_t ReadByte() = 0;

    // Stops the port's threads (no sink call runs after it returns) and
    // releases the device; nothing when closed.
    virtual void Close() = 0;
    // Opens the port again with its stored settings; throws as opening does.
    virtual void Reopen() = 0;
    // Empty while the port works or is closed; the system's reason once the
    // device has gone.
    virtual std::string LostReason() const = 0;
};

}  // namespace ormisto
