#include "config/win32/win32_host_menu.h"

#include <commctrl.h>

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>

#include "base/event_log.h"
#include "config/config_form.h"

namespace ormisto::win32ui {

namespace {

// Command ids of the plug-in's items: far above what the host's menus use,
// and each checked against the host's own before it is taken.
constexpr UINT kFirstCommand = 0xA7C0;
constexpr UINT kLastCommand = 0xA7FF;
constexpr UINT_PTR kSubclassId = 0x4F524D;  // one subclass of the module's

MenuItemHandle CommandHandle(UINT id) {
    // +1: a host item with id 0 is still an item.
    return {reinterpret_cast<const void*>(static_cast<std::uintptr_t>(id) + 1)};
}

UINT CommandOf(MenuItemHandle item) {
    return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(item.native) - 1);
}

bool IsSeparator(HMENU menu, int position) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    return ::GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &info) != FALSE &&
           (info.fType & MFT_SEPARATOR) != 0;
}

int PositionOfCommand(HMENU menu, UINT id) {
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i)
        if (::GetSubMenu(menu, i) == nullptr && ::GetMenuItemID(menu, i) == id) return i;
    return -1;
}

// The plug-in's items with their click handlers, and the subclass of the one
// main window that carries them. Only the host's user-interface thread
// touches it.
class MenuCommands {
  public:
    static MenuCommands& Instance() {
        // Never destroyed: the subclass may outlive every other object.
        static auto* commands = new MenuCommands;
        return *commands;
    }

    UINT Add(HWND window, std::function<void()> onClick) {
        if (window_ != nullptr && window_ != window) return 0;
        UINT id = kFirstCommand;
        while (id <= kLastCommand && (handlers_.contains(id) || HostUses(window, id))) ++id;
        if (id > kLastCommand) return 0;
        if (window_ == nullptr) {
            if (::SetWindowSubclass(window, &Procedure, kSubclassId, 0) == FALSE) return 0;
            window_ = window;
        }
        handlers_.emplace(id, std::move(onClick));
        return id;
    }

    void Remove(UINT id) {
        handlers_.erase(id);
        if (!handlers_.empty() || window_ == nullptr) return;
        ::RemoveWindowSubclass(window_, &Procedure, kSubclassId);
        window_ = nullptr;
    }

  private:
    static bool HostUses(HWND window, UINT id) {
        HMENU bar = ::GetMenu(window);
        return bar != nullptr && ::GetMenuState(bar, id, MF_BYCOMMAND) != UINT(-1);
    }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR /*id*/, DWORD_PTR /*data*/) {
        if (message == WM_COMMAND && HIWORD(wParam) == 0 && lParam == 0 &&
            Instance().Run(LOWORD(wParam)))
            return 0;
        if (message == WM_NCDESTROY) Instance().Forget(window);
        return ::DefSubclassProc(window, message, wParam, lParam);
    }

    bool Run(UINT id) {
        const auto found = handlers_.find(id);
        if (found == handlers_.end()) return false;
        // A copy: the handler may take its own item out while it runs.
        const std::function<void()> handler = found->second;
        try {
            if (handler) handler();
        } catch (const std::exception& e) {
            ReportDialogError(DefaultLog(), e.what());
        }
        return true;
    }

    void Forget(HWND window) {
        if (window != window_) return;
        ::RemoveWindowSubclass(window_, &Procedure, kSubclassId);
        window_ = nullptr;
        handlers_.clear();
    }

    HWND window_ = nullptr;
    std::map<UINT, std::function<void()>> handlers_;
};

}  // namespace

std::string MenuCaption(HMENU menu, int position) {
    std::array<char, 256> text{};
    const int length = ::GetMenuStringA(menu, static_cast<UINT>(position), text.data(),
                                        static_cast<int>(text.size()), MF_BYPOSITION);
    return length > 0 ? std::string(text.data(), static_cast<std::size_t>(length)) : std::string();
}

int FindMenuPosition(HMENU menu, std::string_view caption) {
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        if (caption == kSeparatorCaption) {
            if (IsSeparator(menu, i)) return i;
            continue;
        }
        if (IsSeparator(menu, i)) continue;
        if (SameCaption(caption, MenuCaption(menu, i), '&')) return i;
    }
    return -1;
}

Win32HostMenu::Win32HostMenu(HWND mainWindow, HMENU bar) : window_(mainWindow), bar_(bar) {}

HMENU Win32HostMenu::PopupOf(MenuItemHandle parent) const {
    if (!parent) return nullptr;
    const int count = ::GetMenuItemCount(bar_);
    for (int i = 0; i < count; ++i) {
        HMENU popup = ::GetSubMenu(bar_, i);
        if (popup != nullptr && popup == parent.native) return popup;
    }
    return nullptr;
}

MenuItemHandle Win32HostMenu::FindTopItem(std::string_view caption) const {
    const int position = FindMenuPosition(bar_, caption);
    if (position < 0) return {};
    return {::GetSubMenu(bar_, position)};
}

MenuItemHandle Win32HostMenu::FindSubItem(MenuItemHandle parent, std::string_view caption) const {
    HMENU popup = PopupOf(parent);
    if (popup == nullptr) return {};
    const int position = FindMenuPosition(popup, caption);
    if (position < 0 || ::GetSubMenu(popup, position) != nullptr) return {};
    return CommandHandle(::GetMenuItemID(popup, position));
}

bool Win32HostMenu::RemoveSubItem(MenuItemHandle parent, MenuItemHandle item) {
    HMENU popup = PopupOf(parent);
    if (popup == nullptr || !item) return false;
    const UINT id = CommandOf(item);
    const int position = PositionOfCommand(popup, id);
    if (position < 0) return false;
    ::DeleteMenu(popup, static_cast<UINT>(position), MF_BYPOSITION);
    MenuCommands::Instance().Remove(id);
    ::DrawMenuBar(window_);
    return true;
}

MenuItemHandle Win32HostMenu::AppendSubItem(MenuItemHandle parent, std::string_view caption,
                                            std::function<void()> onClick) {
    HMENU popup = PopupOf(parent);
    if (popup == nullptr) return {};
    const UINT id = MenuCommands::Instance().Add(window_, std::move(onClick));
    if (id == 0) return {};
    const std::string text(caption);
    const BOOL added = caption == kSeparatorCaption
                           ? ::AppendMenuA(popup, MF_SEPARATOR, id, nullptr)
                           : ::AppendMenuA(popup, MF_STRING, id, text.c_str());
    if (added == FALSE) {
        MenuCommands::Instance().Remove(id);
        return {};
    }
    ::DrawMenuBar(window_);
    return CommandHandle(id);
}

}  // namespace ormisto::win32ui
