#pragma once
// The host's main menu as a Win32 host has it: a menu bar of pop-ups on the
// main window. An item the plug-in appends carries a command id of the
// plug-in's own; the main window's procedure is subclassed while such items
// exist, so that their WM_COMMAND reaches the plug-in and every other id
// reaches the host as before.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "config/menu_hook.h"

namespace ormisto::win32ui {

class Win32HostMenu final : public HostMenu {
  public:
    Win32HostMenu(HWND mainWindow, HMENU bar);

    // A top item's handle is its pop-up menu; an item under it is named by
    // its command id.
    MenuItemHandle FindTopItem(std::string_view caption) const override;
    MenuItemHandle FindSubItem(MenuItemHandle parent, std::string_view caption) const override;
    bool RemoveSubItem(MenuItemHandle parent, MenuItemHandle item) override;
    MenuItemHandle AppendSubItem(MenuItemHandle parent, std::string_view caption,
                                 std::function<void()> onClick) override;

  private:
    // The pop-up `parent` names when it is still one of the bar's; nullptr otherwise.
    HMENU PopupOf(MenuItemHandle parent) const;

    HWND window_;
    HMENU bar_;
};

// The caption of the menu's item at the position, "&" markers kept.
std::string MenuCaption(HMENU menu, int position);
// The top item of the bar with the caption, as the host's lookup finds it;
// -1 when there is none.
int FindMenuPosition(HMENU menu, std::string_view caption);

}  // namespace ormisto::win32ui
