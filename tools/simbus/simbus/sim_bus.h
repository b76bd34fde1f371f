#pragma once
// A simulated console line for tests, benchmarks and the demo: an in-process
// two-wire half-duplex RS-485 bus in real time, with the host's serial port on
// one end and any number of simulated consoles on it.
//
// Line model:
// - Characters are 11 bits (start, 8 data, even parity, stop): one character
//   time is 11 / baud seconds. Bytes written by the host go out back to back
//   from the moment they are queued; each is heard, by the host itself (the
//   echo of a two-wire line) and by every console, when its last bit has left.
// - The host drives the line only while its RTS is on: a byte that starts with
//   RTS off never reaches the line. While RTS is on, the host's transceiver
//   holds the line even between its own bytes.
// - Two transmitters on the line at once garble each other's bytes: everyone
//   hears a corrupted value.
// - A host whose line settings differ from the bus's (baud, 8 data bits, even
//   parity, 1 stop bit) hears its own echo correctly but garbles everything
//   else in both directions.
// - A console answers a good frame addressed to it once the host has dropped
//   RTS and the console's turnaround time has passed; if the host raises RTS
//   again before that, the console keeps quiet.
//
// One bus thread, owned and joined by SimBus, moves the bytes on a
// condition-variable schedule. Devices and consoles stay usable after the bus is
// destroyed; the line is then dead.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serial/device_factory.h"
#include "serial/serial_device.h"

namespace ormisto::simbus {

using Clock = std::chrono::steady_clock;

class Core;

enum class Fault {
    kNone,
    kSilent,       // hears frames, answers nothing
    kBadChecksum,  // answers with the checksum off by one
    kTruncated,    // answers without the end byte and the checksum
    kEarlyAnswer,  // answers at once, while the host's RTS is still up: a collision
};

struct RtsEdge {
    bool on = false;
    Clock::time_point at;
};

// A byte of the host's own transmission as the host heard it back.
struct EchoByte {
    uint8_t value = 0;
    Clock::time_point at;
};

// A whole frame addressed to a console, good or not.
struct HeardFrame {
    std::vector<uint8_t> bytes;
    bool checksumOk = false;
    Clock::time_point at;
};

class SimConsole {
  public:
    static constexpr int kForever = -1;

    uint8_t DeviceNumber() const;
    // Time between the host dropping RTS and the first answer byte; 2 ms unless set.
    void SetTurnaround(Clock::duration turnaround);
    // The fault applies to the next `frames` good frames addressed to the
    // console (kForever: until changed), then the console behaves again.
    void SetFault(Fault fault, int frames = kForever);
    // Every answer goes onto the line a second time, this long after the
    // first copy ended (a repeater, a noisy line); nothing: once, as usual.
    void SetAnswerCopy(std::optional<Clock::duration> after);
    // A loose connector: the console answers `answered` good frames addressed
    // to it, then hears and ignores the next `ignored`, over and over. 0
    // ignored: every frame answered, as usual. A fault set meanwhile wins.
    void SetDropout(int answered, int ignored);

    // Events for the next answer, in this order.
    void PressKey(uint8_t code);                            // keypad pair (code, 0)
    void QueueKeyPair(uint8_t code, uint8_t flag);          // any keypad pair
    void PresentIButton(const std::array<uint8_t, 8>& id);  // id bytes as read from the key
    std::size_t PendingEvents() const;

    std::vector<HeardFrame> Frames() const;
    std::size_t FrameCount() const;
    // The answers as they went onto the line (faults applied).
    std::vector<std::vector<uint8_t>> Answers() const;

    // The text of the last display frame, Windows-1251: first line, CR, second line.
    std::string Display() const;
    std::string DisplayUtf8() const;
    // Both lines, each cut or filled with spaces to the display's 20 characters.
    std::array<std::string, 2> DisplayLines() const;
    uint8_t Cursor() const;  // 255: no cursor

  private:
    friend class SimBus;
    SimConsole(std::shared_ptr<Core> core, std::size_t index)
        : core_(std::move(core)), index_(index) {}
    std::shared_ptr<Core> core_;
    std::size_t index_;
};

class SimBus {
  public:
    explicit SimBus(uint32_t baudRate = 5760);
    ~SimBus();
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    uint32_t BaudRate() const;
    Clock::duration CharTime() const;

    // The host's end of the line; nullptr while another host device is open,
    // as an exclusive serial port would refuse.
    std::unique_ptr<SerialDevice> OpenHostDevice();
    // The console with that device number, attached on first use.
    SimConsole AttachConsole(uint8_t deviceNumber);
    // Bytes from nowhere, back to back from now, heard by everyone.
    void InjectNoise(const std::vector<uint8_t>& bytes);

    bool Rts() const;
    // The records keep the latest 100000 entries each.
    std::vector<RtsEdge> RtsEdges() const;
    std::vector<EchoByte> Echoes() const;
    // Every byte the host has heard, echo included, in order.
    std::vector<uint8_t> HostHeard() const;
    void ClearRecords();

  private:
    friend class SimPorts;
    std::shared_ptr<Core> core_;
    std::thread thread_;
};

// Buses on COM port numbers: its Devices() factory, handed to whatever creates
// serial ports (a SerialPort, the console lines, the plug-in), opens the host
// end of the bus put on a number; other numbers cannot be opened. The factory
// shares the table, so it stays callable after the SimPorts has gone; the
// buses must outlive the ports it opened.
class SimPorts {
  public:
    SimPorts();
    SimPorts(const SimPorts&) = delete;
    SimPorts& operator=(const SimPorts&) = delete;

    void Add(uint16_t portNumber, SimBus& bus);
    SerialDeviceFactory Devices() const;

  private:
    struct Table;
    std::shared_ptr<Table> table_;
};

}  // namespace ormisto::simbus
