#include "shell/plugin_lifecycle.h"

#include <exception>
#include <string>
#include <string_view>

#include "base/text.h"
#include "config/window_library.h"
#include "host/station_server.h"
#include "shell/event_log.h"
#include "shell/module_state.h"
#include "table/lumra_list.h"

namespace ormisto {

using namespace text_literals;

namespace {

// The host cannot take a C++ exception. What escapes the plug-in's own
// handlers (the log itself failing, memory running out) is reported if the log
// can take it and goes no further.
void ReportEscaped(std::string_view where, const char* what) noexcept {
    try {
        WriteLog(std::string(where) + what);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the log is what failed
    }
}

// The configuration dialog, created hidden, and its item in the host's
// settings menu. Where the plug-in cannot have windows (no window library, not
// the host's user-interface thread, no host main window) CnfForm stays empty
// and the plug-in runs without them; the log says why.
void SetUpConfigDialog() {
    CnfForm = CreateConfigDialog();
}

}  // namespace

void StartPlugin(void* appWindow, const HostMethod& trkStart, const HostMethod& spare) noexcept {
    if (PluginRunning()) return;
    try {
        OwnerWindow = appWindow;
        SetUpConfigDialog();
        // The callbacks and the connection are in place before the table starts
        // its exchange threads, which use both.
        TrkStartCallback = trkStart;
        SpareCallback = spare;
        StationServer = ConnectStationServer();
        ConsoleTable = std::make_unique<TLUMRAList>();
        ConsoleTable->LoadConfig();
    } catch (const std::exception& e) {
        ReportEscaped("StartAutoTerm: "_cp, e.what());
    }
}

void StopPlugin() noexcept {
    try {
        // The dialog goes first and takes its menu item with it, so the item
        // can never open a dialog that no longer exists.
        CnfForm.reset();
        ConsoleTable.reset();
        DisconnectStationServer(StationServer);
    } catch (const std::exception& e) {
        ReportEscaped("StopAutoTerm: "_cp, e.what());
    }
    TrkStartCallback = HostMethod{};
    SpareCallback = HostMethod{};
    OwnerWindow = nullptr;
}

void EndTransaction(uint32_t dispenser, uint32_t nozzle) noexcept {
    if (!ConsoleTable) return;
    // The host counts dispensers from 0, the table from 1; both travel as bytes.
    const auto kol = static_cast<uint8_t>(dispenser + 1);
    const auto pistol = static_cast<uint8_t>(nozzle);
    const int32_t index = ConsoleTable->FindConsole(kol, pistol);
    if (index < 0) return;
    // Posted, not written: Tablo and State belong to the console's exchange
    // thread, which takes this over at the start of its next visit.
    ConsoleTable->Items[static_cast<std::size_t>(index)].EndPending.store(
        true, std::memory_order_release);
}

bool PluginRunning() noexcept {
    return ConsoleTable != nullptr;
}

}  // namespace ormisto
