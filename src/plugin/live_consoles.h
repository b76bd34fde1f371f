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
    // The callback and the watch must outlive the consoles.
    LiveConsoles(const HostCallback& trkStart, StationLinkWatch& link, const SessionPacing& pacing,
                 SerialDeviceFactory devices)
        : lines_(table_, trkStart, link, pacing, std::move(devices)) {}

    // Reads cnf.INI and brings the lines to life.
    void Load() {
        table_.LoadConfig(OpenCnfIni, [this] { lines_.Start(); });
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
