#pragma once
// The plug-in as the module holds it: the one object that owns the live
// consoles, the configuration dialog and the host's callbacks, from the host's
// start to its stop, and the host's fuel catalogue for its whole life. The
// three exported functions forward to it; none of its entry points lets an
// exception out, since they run on the host's thread, called from code that
// knows nothing of C++ exceptions.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/event_log.h"
#include "base/local_time.h"
#include "base/paths.h"
#include "config/config_dialog.h"
#include "config/fuel_catalogue.h"
#include "model/pin_tries.h"
#include "plugin/console_table_slot.h"
#include "serial/device_factory.h"
#include "station/host_callback.h"
#include "station/station_link.h"

namespace ormisto {

// Between stopping the old consoles and loading the new ones on "Применить":
// the lines rest before their ports are opened again.
inline constexpr std::chrono::milliseconds kRestartPause{300};

class WindowLibrary;

class Plugin final : public ConsoleRestart {
  public:
    // `windows` makes the configuration dialog and its menu item; without one
    // the plug-in runs without them. Everything the plug-in and what it owns
    // write goes to `log`, or, without one, to the plug-in's own file log at
    // the module's log path (LogFilePath). Both must outlive the plug-in.
    explicit Plugin(WindowLibrary* windows = nullptr, LogSink* log = nullptr)
        : log_(log != nullptr ? *log : fileLog_), windows_(windows) {}
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // The window library of the dialogs made from the next start on.
    void UseWindowLibrary(WindowLibrary* windows);

    // StartAutoTerm. A second start while the plug-in runs is ignored.
    void Start(void* appWindow, const HostMethod& dispenserStart, const HostMethod& spare) noexcept;
    // StopAutoTerm: the dialog, then the consoles, whose lines stop first. A
    // thread that does not stop within the hand-shake's time does not hold the
    // host up: its table is kept until it has ended. Without a running plug-in
    // there is nothing to do.
    void Stop() noexcept;
    // EndTransEx: the dispenser is counted from 0, both numbers are bytes.
    // Marks the end of the transaction on the console whose sale is on that
    // dispenser and nozzle; its line thread shows the closing text on its
    // next visit. An end that ends no sale of ours changes no console and is
    // logged.
    // It takes only the table slot's own short lock, so it never waits for a
    // stop (whose threads may be waiting for the host).
    void EndTransaction(uint32_t dispenser, uint32_t nozzle) noexcept;
    // The dialog's "OK": stops the live consoles (waiting for every line
    // thread to end), rests kRestartPause and starts them again from cnf.INI.
    // Without a running plug-in there is nothing to restart.
    void RestartConsoles() override;

    bool Running() const noexcept { return consoles_ != nullptr; }
    // Frees the tables of earlier stops whose line threads have ended since
    // (every start and stop does this too); returns how many still wait for a
    // thread, held up in the host's callback, say.
    std::size_t RetiredTablesWaiting() noexcept;

    // The pauses and the clock of the lines started from now on. The
    // station's by default; tests and the demo make them short.
    void SetPacing(const SessionPacing& pacing);
    SessionPacing Pacing();
    // Where the ports of the lines started from now on open their devices:
    // the platform's backend by default (an empty factory too); tests and
    // benchmarks put the lines on a simulated bus.
    void SetSerialDevices(SerialDeviceFactory devices);

    // The log that the plug-in hands to everything it owns.
    LogSink& Log() const noexcept { return log_; }

    // What the plug-in holds right now, for the host's tests and tools.
    ConsoleTableSlot& Consoles() noexcept { return consoles_; }
    ConfigDialog* Dialog() const noexcept { return dialog_.get(); }
    void* OwnerWindow() const noexcept { return ownerWindow_; }
    HostMethod DispenserStart() const { return dispenserStart_.Get(); }
    HostMethod Spare() const { return spare_.Get(); }

  private:
    void SetUpConfigDialog();
    void ReleaseConfigDialog();
    void FreeWithdrawnDialog();
    std::unique_ptr<LiveConsoles> LoadedConsoles();

    // First, so that it outlives everything that writes to it: the line
    // threads, the dialog's thread and the host's threads all do, each record
    // serialised under the file's lock.
    EventLog fileLog_{LogFilePath, LocalNow};
    LogSink& log_;
    // Start, stop and the dialog's restart exclude each other when a host
    // calls them from different threads.
    std::mutex lock_;
    // The callbacks come first so that they outlast the consoles: consoles
    // still running at exit join threads that may call them.
    HostCallback dispenserStart_;
    // Handed over by the host with the first; never called.
    HostCallback spare_;
    // The host's application window: owner of the plug-in's own windows.
    void* ownerWindow_ = nullptr;
    SessionPacing pacing_;
    SerialDeviceFactory devices_ = OpenPlatformSerialDevice;
    WindowLibrary* windows_ = nullptr;
    // Whether the station server can be reached, as the lines and the
    // dialog's import find it: one outage, one pair of log lines. Before the
    // consoles and the dialogs, which report to it.
    StationLinkWatch link_{log_};
    // Read by the dialog's first station import and kept until the plug-in
    // goes (the module's unload): a filled catalogue is never read again.
    // Before the dialogs, which use it.
    HostFuelCatalogue fuels_{log_};
    // The wrong PINs of every key at every console, for the plug-in's life:
    // neither "Применить" nor a stop and start forgets a key locked out.
    // Before the consoles, which count in it.
    PinTries pinTries_{LocalNow};
    // Empty where the plug-in cannot have windows (no window library, not the
    // host's user-interface thread, no host main window); the log says why.
    std::unique_ptr<ConfigDialog> dialog_;
    // A dialog withdrawn by a stop that came from inside its own showing (the
    // host runs its message loop in the dialog's), kept until that showing has
    // returned.
    std::unique_ptr<ConfigDialog> withdrawnDialog_;
    ConsoleTableSlot consoles_;
};

// The module's plug-in: the one module-wide object, which the exported
// functions of the C interface need to reach.
Plugin& ThePlugin() noexcept;

// What the three exports do to the module's plug-in. Plain functions, so that
// the exports make only calls of the platform's C convention. The start hands
// the plug-in the module's window library (PlatformWindowLibrary), which only
// the module itself links.
void StartModulePlugin(WindowLibrary* windows, void* appWindow, const HostMethod& dispenserStart,
                       const HostMethod& spare) noexcept;
void StopModulePlugin() noexcept;
void EndModuleTransaction(uint32_t dispenser, uint32_t nozzle) noexcept;

}  // namespace ormisto
