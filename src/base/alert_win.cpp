#include <windows.h>

#include <string>

#include "base/alert.h"

namespace ormisto {

// Two boxes are asked for: the exchange thread's start-up failure comes without
// a caption and is shown without owner, on top of every window, with OK only;
// every other error box belongs to the active window of the calling thread
// (none if it has none) and carries the error icon.
void ShowErrorBox(std::string_view caption, std::string_view text) {
    const std::string captionText(caption);
    const std::string bodyText(text);
    if (caption.empty()) {
        MessageBoxA(nullptr, bodyText.c_str(), captionText.c_str(), MB_OK | MB_TOPMOST);
    } else {
        MessageBoxA(GetActiveWindow(), bodyText.c_str(), captionText.c_str(), MB_OK | MB_ICONERROR);
    }
}

namespace alert_platform {

std::uintptr_t CurrentThread() {
    return GetCurrentThreadId();
}

namespace {

// The message box is a dialog window of the showing thread; its OK button has
// the id IDOK.
BOOL CALLBACK PressOk(HWND window, LPARAM) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::string_view(name) == "#32770") PostMessageA(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

}  // namespace

void CloseErrorBoxes(std::uintptr_t thread) {
    if (thread != 0) EnumThreadWindows(static_cast<DWORD>(thread), &PressOk, 0);
}

}  // namespace alert_platform

}  // namespace ormisto
