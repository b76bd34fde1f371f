#pragma once
// The window library that the plug-in shares with its host: the host's main
// window with its menu, and the plug-in's own windows. The core knows it only
// through this interface; a build for a platform with windows gives its
// library (GTK on Linux, Win32 on Windows) to the plug-in. Without one, or
// without a host main window, the plug-in runs without its dialog and menu
// item.

#include <memory>
#include <string>

#include "config/config_dialog.h"
#include "config/config_form_view.h"
#include "config/fuel_catalogue.h"
#include "config/menu_hook.h"

namespace ormisto {

class StationLinkWatch;

inline constexpr std::string_view kHostMainWindowName = "MainFrm";

class WindowLibrary {
  public:
    virtual ~WindowLibrary() = default;
    // Why the plug-in cannot have windows right now (no display, not on the
    // host's user-interface thread, no host main window "MainFrm"); empty when
    // it can. Windows-1251.
    virtual std::string Unavailable() const = 0;
    // The main menu of the host's main window; nullptr when there is none.
    virtual std::unique_ptr<HostMenu> MainMenu() = 0;
    // A new hidden configuration dialog owned by the host's main window.
    // `owner` is the host's application window as the host named it at start
    // (nullptr: none named).
    virtual std::unique_ptr<ConfigFormView> CreateConfigFormView(void* owner) = 0;
};

// The window library of the platform the module is built for (GTK on Linux,
// Win32 on Windows); nullptr in a module built without one. The backend that
// CMake links into the module defines it; the library lives as long as the
// process.
WindowLibrary* PlatformWindowLibrary() noexcept;

// StartAutoTerm's steps 2 and 3: the dialog, created hidden through `library`,
// with its item in the host's settings menu. nullptr, with one record in the
// log saying why, when the plug-in cannot have windows here (no library among
// them); the plug-in then runs without them. Errors are logged, never passed
// on: the consoles start regardless. `owner` is the host's application window;
// `restart` serves the dialog's "OK"; `fuels` gives the import its prices;
// the import reports to `link`; the dialog and this function write to `log`.
// All must outlive the dialog.
std::unique_ptr<ConfigDialog> CreateConfigDialog(WindowLibrary* library, void* owner,
                                                 ConsoleRestart& restart, HostFuelCatalogue& fuels,
                                                 StationLinkWatch& link, LogSink& log) noexcept;

}  // namespace ormisto
