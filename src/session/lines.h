#pragma once
// The serial lines of a console table: one per COM number that has consoles,
// each with its link driver (which opens the port) and its line thread, which
// polls the line's consoles.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_driver.h"
#include "link/send_to_console.h"
#include "model/console_table.h"
#include "model/line_address.h"
#include "serial/device_factory.h"
#include "session/line_thread.h"
#include "session/pacing.h"

namespace ormisto {

class HostCallback;
class StationLinkWatch;

struct ConsoleLine {
    bool Used = false;
    // Indices into the table, in table order.
    std::vector<uint8_t> Consoles;
    std::unique_ptr<LinkDriver> Driver;
    // Why the port could not be opened when the line started (its adapter not
    // there yet); empty when it opened. The thread tries it again.
    std::string MissingPort;
    // Declared after the driver, so that it goes first: the thread polls
    // through the driver until it has ended.
    std::unique_ptr<LineThread> Thread;
};

class ConsoleLines {
  public:
    // The table, the callback, the watch and the log must outlive the lines;
    // nothing starts yet. Every line thread runs at `pacing` and tells `link`
    // whether its connection reaches the station server; the lines' drivers
    // and threads write to `log`; the ports open their devices through
    // `devices`.
    ConsoleLines(ConsoleTable& table, const HostCallback& dispenserStart, StationLinkWatch& link,
                 LogSink& log, const SessionPacing& pacing = {},
                 SerialDeviceFactory devices = OpenPlatformSerialDevice);
    // Stops every line and waits for its thread however long that takes; the
    // plug-in's own tables never wait so (they are retired through the
    // module's table slot, which frees lines only once their threads ended).
    ~ConsoleLines();
    ConsoleLines(const ConsoleLines&) = delete;
    ConsoleLines& operator=(const ConsoleLines&) = delete;

    // Groups the table's consoles by their port and starts a driver and a
    // thread for each line. Every line starts on its own: a port that cannot
    // be opened is left to its thread to open later; a line that cannot start
    // at all is logged ("Ошибка создания канала: ") and the others start.
    void Start();
    // Asks every line thread to stop at once and then waits for all of them
    // together, a second per line at most in all; frees the drivers of the
    // lines whose thread ended, or has left its polling. False when a thread
    // is still running (a remote call or the host's callback still out): its
    // line stays used, and the lines must not be freed before ThreadsEnded().
    bool Stop();
    // No line thread is still running.
    bool ThreadsEnded() const;

    // How many lines run: have consoles and a thread polling them.
    std::size_t Count() const;
    ConsoleLine& Line(std::size_t com) { return lines_.at(com); }
    const ConsoleLine& Line(std::size_t com) const { return lines_.at(com); }
    const std::array<ConsoleLine, kChannelCount>& All() const { return lines_; }
    ConsoleTable& Table() const { return table_; }

  private:
    void StartLine(uint8_t com);
    // Whether console `index` is at the address of an earlier one; logs it.
    bool AnswersForAnother(const std::vector<LineAddress>& addresses, std::size_t index) const;

    ConsoleTable& table_;
    const HostCallback& dispenserStart_;
    StationLinkWatch& link_;
    LogSink& log_;
    const SessionPacing pacing_;
    const SerialDeviceFactory devices_;
    std::array<ConsoleLine, kChannelCount> lines_;
};

// One exchange with console `index` through the driver of line `com`, of at
// most `tries` sends. A line without a driver, a port beyond the lines or a
// console that does not exist is a silent failure, as every failure is here.
ExchangeResult SendToConsole(ConsoleLines& lines, uint16_t com, uint16_t index, uint8_t cmd,
                             std::string_view text, uint8_t cursor, int tries = kFullTries);

}  // namespace ormisto
