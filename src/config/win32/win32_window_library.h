#pragma once
// Win32 as the window library shared with the host. The host runs its message
// loop on its user-interface thread; its main window is the process's
// top-level window of class "TMainFrm" (or, failing that, the one whose menu
// bar holds "&Настройка"). The module gives this library to its plug-in.

#include <windows.h>

#include <memory>
#include <string>

#include "config/window_library.h"

namespace ormisto::win32ui {

inline constexpr const char* kHostMainWindowClass = "TMainFrm";

class Win32WindowLibrary final : public WindowLibrary {
  public:
    std::string Unavailable() const override;
    std::unique_ptr<HostMenu> MainMenu() override;
    std::unique_ptr<ConfigFormView> CreateConfigFormView(void* owner) override;
};

// The one instance: the module's PlatformWindowLibrary.
Win32WindowLibrary& TheWin32WindowLibrary();

// The host's main window in this process; nullptr when there is none.
HWND FindHostMainWindow();

// The module this code is linked into (the plug-in, or a test program): the
// owner of its window classes and resources.
HMODULE ThisModule();

}  // namespace ormisto::win32ui
