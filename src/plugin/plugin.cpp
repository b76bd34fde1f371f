#include "plugin/plugin.h"

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/event_log.h"
#include "base/text.h"
#include "base/version.h"
#include "config/window_library.h"
#include "plugin/module_services.h"
#include "station/station_server.h"

namespace ormisto {

using namespace text_literals;

namespace {

// The host cannot take a C++ exception. What escapes the plug-in's own
// handlers (memory running out, say) is reported if the log can take it and
// goes no further.
void ReportEscaped(LogSink& log, std::string_view where, std::string_view what) noexcept {
    try {
        log.Write(std::string(where) + std::string(what));
    } catch (...) {  // NOLINT(bugprone-empty-catch): no memory left even for the message
    }
}

constexpr std::string_view kUnknownError = "неизвестная ошибка"_cp;

// Each line thread keeps its own connection; this one only puts an
// unreachable server in the log at start ("ошибка создания DCOM: ") and holds
// no connection afterwards.
void CheckStationServer(StationLinkWatch& link) {
    auto probe = ConnectStationServer(link);
    DisconnectStationServer(probe);
}

// The first line an operator looks for: which plug-in runs, and what it took
// from cnf.INI.
void ReportStarted(LogSink& log, const LiveConsoles& consoles) {
    const ConsoleTable& table = consoles.Table();
    log.Write(std::string("Ormisto ") + kVersion + std::string(": пультов "_cp) +
              std::to_string(table.Items.size()) + std::string(", линий "_cp) +
              std::to_string(consoles.Lines().Count()) + std::string(", скорость "_cp) +
              std::to_string(table.LineSpeed));
}

// Made in place and ended by hand. When the process itself is ending, the
// system has ended the plug-in's other threads already, maybe inside the
// log's lock or a watch's: nothing of the plug-in's end runs then (no table
// stopped, no summary of a watch written), and the process takes it all.
class ModulePlugin {
  public:
    ModulePlugin() { new (storage_) Plugin(); }
    ~ModulePlugin() {
        if (!ProcessEnding()) get().~Plugin();
    }
    ModulePlugin(const ModulePlugin&) = delete;
    ModulePlugin& operator=(const ModulePlugin&) = delete;

    Plugin& get() noexcept { return *std::launder(reinterpret_cast<Plugin*>(storage_)); }

  private:
    alignas(Plugin) unsigned char storage_[sizeof(Plugin)];
};

// Defined after everything it uses, so that it goes first at unload.
ModulePlugin modulePlugin;

}  // namespace

Plugin& ThePlugin() noexcept {
    return modulePlugin.get();
}

void StartModulePlugin(WindowLibrary* windows, void* appWindow, const HostMethod& dispenserStart,
                       const HostMethod& spare) noexcept {
    try {
        ThePlugin().UseWindowLibrary(windows);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the lock failed; the start reports it
    }
    ThePlugin().Start(appWindow, dispenserStart, spare);
}

void StopModulePlugin() noexcept {
    ThePlugin().Stop();
}

void EndModuleTransaction(uint32_t dispenser, uint32_t nozzle) noexcept {
    ThePlugin().EndTransaction(dispenser, nozzle);
}

void Plugin::SetUpConfigDialog() {
    dialog_ = CreateConfigDialog(windows_, ownerWindow_, *this, fuels_, link_, log_);
}

// A withdrawn dialog goes once its showing has returned to the host's loop.
void Plugin::FreeWithdrawnDialog() {
    if (withdrawnDialog_ && !withdrawnDialog_->Showing()) withdrawnDialog_.reset();
}

// A stop from inside the dialog's own showing (the host's message loop runs in
// the dialog's) must not free the dialog under it: the showing is ended and the
// dialog kept until a later start, stop or unload, and the library stays loaded
// while the showing's code is on the stack.
void Plugin::ReleaseConfigDialog() {
    FreeWithdrawnDialog();
    if (!dialog_ || !dialog_->Showing()) {
        dialog_.reset();
        return;
    }
    dialog_->Withdraw();
    module_platform::KeepModuleLoaded();
    withdrawnDialog_ = std::move(dialog_);
}

// Loaded before it is published, so EndTransEx never meets a half-read table.
std::unique_ptr<LiveConsoles> Plugin::LoadedConsoles() {
    auto consoles =
        std::make_unique<LiveConsoles>(dispenserStart_, link_, log_, pacing_, devices_, &pinTries_);
    consoles->Load();
    return consoles;
}

void Plugin::Start(void* appWindow, const HostMethod& dispenserStart,
                   const HostMethod& spare) noexcept {
    try {
        std::lock_guard lifecycle(lock_);
        consoles_.CollectRetired();
        if (Running()) return;
        ownerWindow_ = appWindow;
        FreeWithdrawnDialog();
        SetUpConfigDialog();
        // The callbacks are in place before the lines start, which use them.
        dispenserStart_ = dispenserStart;
        spare_ = spare;
        CheckStationServer(link_);
        auto consoles = LoadedConsoles();
        ReportStarted(log_, *consoles);
        consoles_ = std::move(consoles);
    } catch (const std::exception& e) {
        ReportEscaped(log_, "StartAutoTerm: "_cp, e.what());
    } catch (...) {
        ReportEscaped(log_, "StartAutoTerm: "_cp, kUnknownError);
    }
}

void Plugin::Stop() noexcept {
    try {
        std::lock_guard lifecycle(lock_);
        // The dialog goes first and takes its menu item with it, so the item
        // can never open a dialog that no longer exists.
        ReleaseConfigDialog();
        consoles_.reset();
        // A thread that did not stop in time asks a stopped plug-in nothing.
        dispenserStart_ = HostMethod{};
        spare_ = HostMethod{};
        ownerWindow_ = nullptr;
    } catch (const std::exception& e) {
        ReportEscaped(log_, "StopAutoTerm: "_cp, e.what());
    } catch (...) {
        ReportEscaped(log_, "StopAutoTerm: "_cp, kUnknownError);
    }
}

void Plugin::UseWindowLibrary(WindowLibrary* windows) {
    std::lock_guard lifecycle(lock_);
    windows_ = windows;
}

void Plugin::SetPacing(const SessionPacing& pacing) {
    std::lock_guard lifecycle(lock_);
    pacing_ = pacing;
}

SessionPacing Plugin::Pacing() {
    std::lock_guard lifecycle(lock_);
    return pacing_;
}

void Plugin::SetSerialDevices(SerialDeviceFactory devices) {
    std::lock_guard lifecycle(lock_);
    devices_ = devices ? std::move(devices) : OpenPlatformSerialDevice;
}

void Plugin::RestartConsoles() {
    std::lock_guard lifecycle(lock_);
    if (!Running()) return;
    // Retiring stops the lines; a thread that does not stop in time keeps the
    // old table alive until it ends. The new table is loaded before it is
    // published, so EndTransEx never meets a half-read one.
    consoles_.reset();
    std::this_thread::sleep_for(kRestartPause);
    consoles_ = LoadedConsoles();
}

void Plugin::EndTransaction(uint32_t dispenser, uint32_t nozzle) noexcept {
    // The host counts dispensers from 0, the table from 1; both travel as bytes.
    const auto tableDispenser = static_cast<uint8_t>(dispenser + 1);
    const auto tableNozzle = static_cast<uint8_t>(nozzle);
    try {
        // Posted, not written: Display and State belong to the console's line
        // thread, which takes this over at the start of its next visit. The
        // line for the operator is written once the table is let go.
        std::string unmatched;
        consoles_.WithTable([&](ConsoleTable& table) {
            unmatched = table.PostEndOfTransaction(tableDispenser, tableNozzle);
        });
        if (!unmatched.empty()) log_.Write(unmatched);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the lock itself failed; nothing to end
    }
}

std::size_t Plugin::RetiredTablesWaiting() noexcept {
    try {
        return consoles_.CollectRetired();
    } catch (...) {
        return 0;
    }
}

}  // namespace ormisto
