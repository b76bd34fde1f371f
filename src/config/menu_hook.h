#pragma once
// The plug-in's item in the host's main menu, under the host's settings menu.
// The host's menu is reached through a small interface that each window
// library implements over its own menu bar; the rules of adding, finding and
// removing the item are here, free of any window library.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ormisto {

// Captions as the host's own menu names them; "&" marks the mnemonic letter.
extern const std::string_view kSettingsMenuCaption;    // "&Настройка"
extern const std::string_view kConfigMenuItemCaption;  // "Связь с "ЛУМРА""
inline constexpr std::string_view kSeparatorCaption = "-";

// An item of the host's menu as its window library knows it. Only compared and
// handed back to the menu: whoever holds one never reaches through it, so an
// item the host has meanwhile destroyed is harmless.
struct MenuItemHandle {
    const void* native = nullptr;
    explicit operator bool() const { return native != nullptr; }
    bool operator==(const MenuItemHandle&) const = default;
};

// The host's main menu. Captions are Windows-1251; a menu compares them as the
// window library's lookup by caption does: mnemonic markers removed, letter
// case ignored.
class HostMenu {
  public:
    virtual ~HostMenu() = default;
    // The top-level item with the caption; none when there is no such item.
    virtual MenuItemHandle FindTopItem(std::string_view caption) const = 0;
    // The first item with the caption directly under the parent; none when absent.
    virtual MenuItemHandle FindSubItem(MenuItemHandle parent, std::string_view caption) const = 0;
    // Destroys the item when it is still directly under the parent; false otherwise.
    virtual bool RemoveSubItem(MenuItemHandle parent, MenuItemHandle item) = 0;
    // Appends a new item at the end of the parent's items; the caption "-"
    // makes a separator. The handler runs each time the item is chosen and
    // lives as long as the item.
    virtual MenuItemHandle AppendSubItem(MenuItemHandle parent, std::string_view caption,
                                         std::function<void()> onClick) = 0;
};

// The caption without its mnemonic markers: a single marker goes, a doubled one
// stands for the marker character itself ("&&" is "&").
std::string StripMnemonic(std::string_view caption, char marker);

// Captions equal as a menu lookup finds them: markers removed, case ignored.
// `ours` is marked with "&", `theirs` with the window library's marker.
bool SameCaption(std::string_view ours, std::string_view theirs, char theirMarker);

// Appends an item under the parent and returns it; with no parent, nothing.
// An item of the same caption already there is destroyed first, except for
// separators, of which the parent may hold any number.
MenuItemHandle AddMenuItem(HostMenu& menu, MenuItemHandle parent, std::string_view caption,
                           std::function<void()> onClick);

// Adds the dialog's item under the host's settings menu, when there is such a
// menu and the item is not there yet. Returns the item added, or none.
MenuItemHandle InstallMenu(HostMenu& menu, std::function<void()> showDialog);

// Takes out the item that InstallMenu added, when it is still there with its
// caption.
void UninstallMenu(HostMenu& menu, MenuItemHandle item);

}  // namespace ormisto
