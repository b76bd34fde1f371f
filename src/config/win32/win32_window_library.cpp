#include "config/win32/win32_window_library.h"

#include <commctrl.h>

#include <array>
#include <string_view>

#include "base/text.h"
#include "config/win32/win32_config_form_view.h"
#include "config/win32/win32_host_menu.h"

namespace ormisto::win32ui {

using namespace text_literals;

HMODULE ThisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(&ThisModule), &module);
    return module;
}

namespace {

constexpr std::string_view kNoMainWindow = "у программы нет главного окна \"TMainFrm\""_cp;
constexpr std::string_view kForeignThread = "вызов не из потока окон программы"_cp;
constexpr std::string_view kNoSettingsMenu = "в меню программы нет пункта \"&Настройка\""_cp;
// The manifest resource that asks for the version 6 controls (win32_controls.rc).
constexpr WORD kControlsManifest = 2;

struct Search {
    DWORD process = 0;
    HWND byClass = nullptr;
    HWND byMenu = nullptr;
};

bool HasSettingsMenu(HWND window) {
    HMENU bar = ::GetMenu(window);
    return bar != nullptr && ::IsMenu(bar) != FALSE &&
           FindMenuPosition(bar, kSettingsMenuCaption) >= 0;
}

BOOL CALLBACK VisitTopLevel(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<Search*>(data);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    if (process != search.process) return TRUE;
    std::array<char, 64> name{};
    ::GetClassNameA(window, name.data(), static_cast<int>(name.size()));
    if (std::string_view(name.data()) == kHostMainWindowClass) {
        search.byClass = window;
        return FALSE;
    }
    if (search.byMenu == nullptr && HasSettingsMenu(window)) search.byMenu = window;
    return TRUE;
}

// The version 6 controls (themes, the list view's full-row look) for the
// windows created while the scope lasts, through the module's own manifest;
// without it the system's default controls serve as well.
class ControlsScope {
  public:
    ControlsScope() {
        static const HANDLE context = [] {
            std::array<char, MAX_PATH> path{};
            ::GetModuleFileNameA(ThisModule(), path.data(), static_cast<DWORD>(path.size()));
            ACTCTXA request{};
            request.cbSize = sizeof request;
            request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
            request.lpSource = path.data();
            request.hModule = ThisModule();
            request.lpResourceName = MAKEINTRESOURCEA(kControlsManifest);
            return ::CreateActCtxA(&request);
        }();
        if (context != INVALID_HANDLE_VALUE) active_ = ::ActivateActCtx(context, &cookie_) != FALSE;
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof controls;
        controls.dwICC = ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES |
                         ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
        ::InitCommonControlsEx(&controls);
    }
    ~ControlsScope() {
        if (active_) ::DeactivateActCtx(0, cookie_);
    }
    ControlsScope(const ControlsScope&) = delete;
    ControlsScope& operator=(const ControlsScope&) = delete;

  private:
    ULONG_PTR cookie_ = 0;
    bool active_ = false;
};

}  // namespace

Win32WindowLibrary& TheWin32WindowLibrary() {
    // Never destroyed: a dialog released late at process exit may still ask.
    static auto* library = new Win32WindowLibrary;
    return *library;
}

HWND FindHostMainWindow() {
    Search search;
    search.process = ::GetCurrentProcessId();
    ::EnumWindows(&VisitTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.byClass != nullptr ? search.byClass : search.byMenu;
}

std::string Win32WindowLibrary::Unavailable() const {
    const HWND window = FindHostMainWindow();
    if (window == nullptr) return std::string(kNoMainWindow);
    // Windows and their messages belong to the thread that made them: the
    // dialog must be the host's user-interface thread's.
    if (::GetWindowThreadProcessId(window, nullptr) != ::GetCurrentThreadId())
        return std::string(kForeignThread);
    if (!HasSettingsMenu(window)) return std::string(kNoSettingsMenu);
    return {};
}

std::unique_ptr<HostMenu> Win32WindowLibrary::MainMenu() {
    const HWND window = FindHostMainWindow();
    if (window == nullptr) return nullptr;
    HMENU bar = ::GetMenu(window);
    if (bar == nullptr || ::IsMenu(bar) == FALSE) return nullptr;
    return std::make_unique<Win32HostMenu>(window, bar);
}

std::unique_ptr<ConfigFormView> Win32WindowLibrary::CreateConfigFormView(void* appWindow) {
    // The owner is the host's application window, as StartAutoTerm named it.
    auto owner = static_cast<HWND>(appWindow);
    if (owner == nullptr || ::IsWindow(owner) == FALSE) owner = FindHostMainWindow();
    const ControlsScope controls;
    return std::make_unique<Win32ConfigFormView>(owner);
}

}  // namespace ormisto::win32ui

namespace ormisto {

// The host's windows are Win32's.
WindowLibrary* PlatformWindowLibrary() noexcept {
    return &win32ui::TheWin32WindowLibrary();
}

}  // namespace ormisto
