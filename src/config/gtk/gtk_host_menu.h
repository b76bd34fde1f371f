#pragma once
// The host's main menu bar as a GTK host presents it: top-level GtkMenuItems
// in a GtkMenuBar, each with its GtkMenu of items. GTK marks mnemonics with
// "_" where the host's captions use "&".

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

#include "config/menu_hook.h"

namespace ormisto::gtkui {

class GtkHostMenu final : public HostMenu {
  public:
    explicit GtkHostMenu(GtkMenuShell* bar);

    MenuItemHandle FindTopItem(std::string_view caption) const override;
    MenuItemHandle FindSubItem(MenuItemHandle parent, std::string_view caption) const override;
    bool RemoveSubItem(MenuItemHandle parent, MenuItemHandle item) override;
    MenuItemHandle AppendSubItem(MenuItemHandle parent, std::string_view caption,
                                 std::function<void()> onClick) override;

  private:
    // The item among the shell's children that `handle` names; nullptr when it
    // is not one of them. Handles are only compared, never followed.
    static GtkWidget* ChildOf(GtkMenuShell* shell, MenuItemHandle handle);
    static GtkMenuShell* SubmenuOf(GtkWidget* item);
    static MenuItemHandle FindIn(GtkMenuShell* shell, std::string_view caption);

    GtkMenuShell* bar_;
};

// A host caption ("&" mnemonics, Windows-1251) as a GTK label (UTF-8, "_").
std::string MnemonicLabel(std::string_view caption);

}  // namespace ormisto::gtkui
