#include <windows.h>

#include <string_view>

#include "error_boxes.h"

namespace ormisto::test {

namespace {

// A message box is a dialog window whose OK button has the id IDOK.
BOOL CALLBACK PressOkIfOurs(HWND window, LPARAM) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (owner == GetCurrentProcessId() && IsWindowVisible(window) &&
        std::string_view(name) == "#32770")
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
    return TRUE;
}

}  // namespace

void AnswerErrorBoxes() {
    EnumWindows(&PressOkIfOurs, 0);
}

}  // namespace ormisto::test
