#include "shell/plugin_lifecycle.h"

#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "base/text.h"
#include "base/version.h"
#include "config/window_library.h"
#include "host/station_server.h"
#include "shell/event_log.h"
#include "shell/module_services.h"
#include "shell/module_state.h"
#include "table/lumra_list.h"

namespace ormisto {

using namespace text_literals;

namespace {

// Start and stop exclude each other when a host calls them from different
// threads. EndTransEx does not take it: it only needs the table slot's own
// short lock, so it never waits for a stop (whose threads may be waiting for
// the host).
std::mutex& LifecycleLock() {
    static std::mutex lock;
    return lock;
}

// The host cannot take a C++ exception. What escapes the plug-in's own
// handlers (memory running out, say) is reported if the log can take it and
// goes no further.
void ReportEscaped(std::string_view where, std::string_view what) noexcept {
    try {
        LogNoThrow(std::string(where) + std::string(what));
    } catch (...) {  // NOLINT(bugprone-empty-catch): no memory left even for the message
    }
}

constexpr std::string_view kUnknownError = "неизвестная ошибка"_cp;

// The configuration dialog, created hidden, and its item in the host's
// settings menu. Where the plug-in cannot have windows (no window library, not
// the host's user-interface thread, no host main window) CnfForm stays empty
// and the plug-in runs without them; the log says why.
void SetUpConfigDialog() {
    CnfForm = CreateConfigDialog();
}

// A withdrawn dialog goes once its showing has returned to the host's loop.
void FreeWithdrawnDialog() {
    if (WithdrawnCnfForm && !WithdrawnCnfForm->Showing()) WithdrawnCnfForm.reset();
}

// A stop from inside the dialog's own showing (the host's message loop runs in
// the dialog's) must not free the dialog under it: the showing is ended and the
// dialog kept until a later start, stop or unload, and the library stays loaded
// while the showing's code is on the stack.
void ReleaseConfigDialog() {
    FreeWithdrawnDialog();
    if (!CnfForm || !CnfForm->Showing()) {
        CnfForm.reset();
        return;
    }
    CnfForm->Withdraw();
    module_platform::KeepModuleLoaded();
    WithdrawnCnfForm = std::move(CnfForm);
}

// Each exchange thread keeps its own connection; this one only puts an
// unreachable server in the log at start ("ошибка создания DCOM: ") and holds
// no connection afterwards.
void CheckStationServer() {
    auto probe = ConnectStationServer();
    DisconnectStationServer(probe);
}

// The first line an operator looks for: which plug-in runs, and what it took
// from cnf.INI.
void ReportStarted(const TLUMRAList& table) {
    std::size_t lines = 0;
    for (const auto& chanel : table.Chanels)
        if (!chanel.Consoles.empty()) ++lines;
    LogNoThrow(std::string("Ormisto ") + kVersion + std::string(": пультов "_cp) +
               std::to_string(table.Items.size()) + std::string(", линий "_cp) +
               std::to_string(lines) + std::string(", скорость "_cp) +
               std::to_string(table.ChanellSpeed));
}

// Loaded before it is published, so EndTransEx never meets a half-read table.
std::unique_ptr<TLUMRAList> LoadedTable() {
    auto table = std::make_unique<TLUMRAList>();
    table->LoadConfig();
    ReportStarted(*table);
    return table;
}

}  // namespace

void StartPlugin(void* appWindow, const HostMethod& trkStart, const HostMethod& spare) noexcept {
    try {
        std::lock_guard lifecycle(LifecycleLock());
        ConsoleTable.CollectRetired();
        if (PluginRunning()) return;
        OwnerWindow = appWindow;
        FreeWithdrawnDialog();
        SetUpConfigDialog();
        // The callbacks are in place before the table starts its exchange
        // threads, which use them.
        TrkStartCallback = trkStart;
        SpareCallback = spare;
        CheckStationServer();
        ConsoleTable = LoadedTable();
    } catch (const std::exception& e) {
        ReportEscaped("StartAutoTerm: "_cp, e.what());
    } catch (...) {
        ReportEscaped("StartAutoTerm: "_cp, kUnknownError);
    }
}

void StopPlugin() noexcept {
    try {
        std::lock_guard lifecycle(LifecycleLock());
        // The dialog goes first and takes its menu item with it, so the item
        // can never open a dialog that no longer exists.
        ReleaseConfigDialog();
        ConsoleTable.reset();
        // A thread that did not stop in time asks a stopped plug-in nothing.
        TrkStartCallback = HostMethod{};
        SpareCallback = HostMethod{};
        OwnerWindow = nullptr;
    } catch (const std::exception& e) {
        ReportEscaped("StopAutoTerm: "_cp, e.what());
    } catch (...) {
        ReportEscaped("StopAutoTerm: "_cp, kUnknownError);
    }
}

void EndTransaction(uint32_t dispenser, uint32_t nozzle) noexcept {
    // The host counts dispensers from 0, the table from 1; both travel as bytes.
    const auto kol = static_cast<uint8_t>(dispenser + 1);
    const auto pistol = static_cast<uint8_t>(nozzle);
    try {
        ConsoleTable.WithTable([&](TLUMRAList& table) {
            const int32_t index = table.FindConsole(kol, pistol);
            if (index < 0) return;
            // Posted, not written: Tablo and State belong to the console's
            // exchange thread, which takes this over at the start of its next visit.
            table.Items[static_cast<std::size_t>(index)].EndPending.store(
                true, std::memory_order_release);
        });
    } catch (...) {  // NOLINT(bugprone-empty-catch): the lock itself failed; nothing to end
    }
}

bool PluginRunning() noexcept {
    return ConsoleTable != nullptr;
}

std::size_t RetiredTablesWaiting() noexcept {
    try {
        return ConsoleTable.CollectRetired();
    } catch (...) {
        return 0;
    }
}

}  // namespace ormisto
