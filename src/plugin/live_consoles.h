#pragma once
// A console table loaded from cnf.INI together with the lines that poll it:
// what the plug-in runs between a start and a stop.

#include <utility>

#include "base/ini_file.h"
#include "model/console_table.h"
#include "session/lines.h"

namespace ormisto {

class HostCallback;
class StationLinkWatch;

class LiveConsoles {
  public:
    // The callback, the watch, the log and the PIN counts must outlive the
    // consoles; the table and its lines write to `log`; without `pinTries`
    // the table counts wrong PINs on its own.
    LiveConsoles(const HostCallback& dispenserStart, StationLinkWatch& link, LogSink& log,
                 const SessionPacing& pacing, SerialDeviceFactory devices,
                 PinTries* pinTries = nullptr)
        : table_(log, pinTries),
          lines_(table_, dispenserStart, link, log, pacing, std::move(devices)) {}

    // Reads cnf.INI and brings the lines to life.
    void Load() {
        table_.LoadConfig([this] { return OpenCnfIni(table_.Log()); }, [this] { lines_.Start(); });
    }

    ConsoleTable& Table() { return table_; }
    const ConsoleTable& Table() const { return table_; }
    ConsoleLines& Lines() { return lines_; }
    const ConsoleLines& Lines() const { return lines_; }

  private:
    ConsoleTable table_;
    // Declared after the table, so that the lines stop before it goes.
    ConsoleLines lines_;
};

}  // namespace ormisto
