#include <windows.h>

#include <string>

#include "shell/alert.h"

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

}  // namespace ormisto
