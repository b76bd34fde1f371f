#include "config/menu_hook.h"

#include <utility>

#include "base/text.h"

namespace ormisto {

using namespace text_literals;

const std::string_view kSettingsMenuCaption = "&Настройка"_cp;
const std::string_view kConfigMenuItemCaption = "Связь с \"ЛУМРА\""_cp;

std::string StripMnemonic(std::string_view caption, char marker) {
    std::string plain;
    plain.reserve(caption.size());
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] != marker) {
            plain += caption[i];
            continue;
        }
        // A doubled marker is the character itself; a single one only marks.
        if (i + 1 < caption.size() && caption[i + 1] == marker) {
            plain += marker;
            ++i;
        }
    }
    return plain;
}

bool SameCaption(std::string_view ours, std::string_view theirs, char theirMarker) {
    return Cp1251EqualNoCase(StripMnemonic(ours, '&'), StripMnemonic(theirs, theirMarker));
}

MenuItemHandle AddMenuItem(HostMenu& menu, MenuItemHandle parent, std::string_view caption,
                           std::function<void()> onClick) {
    if (!parent) return {};
    if (caption != kSeparatorCaption) {
        if (const MenuItemHandle old = menu.FindSubItem(parent, caption))
            menu.RemoveSubItem(parent, old);
    }
    return menu.AppendSubItem(parent, caption, std::move(onClick));
}

MenuItemHandle InstallMenu(HostMenu& menu, std::function<void()> showDialog) {
    const MenuItemHandle settings = menu.FindTopItem(kSettingsMenuCaption);
    if (!settings) return {};
    if (menu.FindSubItem(settings, kConfigMenuItemCaption)) return {};
    return AddMenuItem(menu, settings, kConfigMenuItemCaption, std::move(showDialog));
}

void UninstallMenu(HostMenu& menu, MenuItemHandle item) {
    if (!item) return;
    const MenuItemHandle settings = menu.FindTopItem(kSettingsMenuCaption);
    if (!settings) return;
    // Only an item that still carries the dialog's caption: should the host
    // have destroyed ours, a new item of its own may have taken its address.
    if (menu.FindSubItem(settings, kConfigMenuItemCaption) == item)
        menu.RemoveSubItem(settings, item);
}

}  // namespace ormisto
