/*
 * Presents the menu bar of a GTK host through the HostMenu interface, so that the menu rules can
 * find, append and remove items without touching GTK. Lookups walk the live widgets on each call
 * and compare captions in Windows-1251, while new captions go the other way, through MnemonicLabel
 * to UTF-8. A handle counts only while its widget is still found under the shell searched, so a
 * stale one ends in an empty result. The click handler of an appended item belongs to its signal
 * connection.
 */
#include "config/gtk/gtk_host_menu.h"

#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "base/event_log.h"
#include "base/text.h"
#include "config/config_form.h"

namespace ormisto::gtkui {

namespace {

// GTK hands over the list nodes but not the widgets in them, so only the list is freed. The copy
// also lets callers return from the middle of a loop without leaking it.
std::vector<GtkWidget*> Children(GtkMenuShell* shell) {
    std::vector<GtkWidget*> children;
    GList* list = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = list; l != nullptr; l = l->next) children.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return children;
}

// The label of a menu item in the host's encoding, mnemonic markers kept.
std::string LabelOf(GtkWidget* item) {
    // A separator is a GtkMenuItem too, so it needs its own test to be given no label.
    if (!GTK_IS_MENU_ITEM(item) || GTK_IS_SEPARATOR_MENU_ITEM(item)) return {};
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    return label == nullptr ? std::string() : Utf8ToCp1251(label);
}

// The item's click handler lives in the signal's closure and goes with the item.
void RunClickHandler(GtkMenuItem* /*item*/, gpointer data) {
    // GTK calls this from C code, which a C++ exception must not unwind through; a std::exception
    // ends here as a reported error.
    try {
        (*static_cast<std::function<void()>*>(data))();
    } catch (const std::exception& e) {
        ReportDialogError(DefaultLog(), e.what());
    }
}

void FreeClickHandler(gpointer data, GClosure* /*closure*/) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

// Works byte by byte before the conversion, which suits Windows-1251 with its one byte per
// character. For example, "&A_B&&C" becomes "_A__B&C".
std::string MnemonicLabel(std::string_view caption) {
    std::string label;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        const char c = caption[i];
        if (c == '_') {
            label += "__";  // a plain underscore in GTK's notation
        } else if (c == '&' && i + 1 < caption.size() && caption[i + 1] == '&') {
            label += '&';
            ++i;
        } else if (c == '&') {
            label += '_';
        } else {
            label += c;
        }
    }
    return Cp1251ToUtf8(label);
}

GtkHostMenu::GtkHostMenu(GtkMenuShell* bar) : bar_(bar) {}

GtkWidget* GtkHostMenu::ChildOf(GtkMenuShell* shell, MenuItemHandle handle) {
    if (shell == nullptr || !handle) return nullptr;
    for (GtkWidget* child : Children(shell))
        if (child == handle.native) return child;
    return nullptr;
}

GtkMenuShell* GtkHostMenu::SubmenuOf(GtkWidget* item) {
    if (item == nullptr || !GTK_IS_MENU_ITEM(item)) return nullptr;
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    return submenu != nullptr && GTK_IS_MENU_SHELL(submenu) ? GTK_MENU_SHELL(submenu) : nullptr;
}

MenuItemHandle GtkHostMenu::FindIn(GtkMenuShell* shell, std::string_view caption) {
    if (shell == nullptr) return {};
    for (GtkWidget* child : Children(shell)) {
        // The caption "-" finds the first separator by widget type, not by label.
        if (caption == kSeparatorCaption) {
            if (GTK_IS_SEPARATOR_MENU_ITEM(child)) return {child};
            continue;
        }
        if (GTK_IS_SEPARATOR_MENU_ITEM(child)) continue;
        if (SameCaption(caption, LabelOf(child), '_')) return {child};
    }
    return {};
}

MenuItemHandle GtkHostMenu::FindTopItem(std::string_view caption) const {
    return FindIn(bar_, caption);
}

MenuItemHandle GtkHostMenu::FindSubItem(MenuItemHandle parent, std::string_view caption) const {
    return FindIn(SubmenuOf(ChildOf(bar_, parent)), caption);
}

bool GtkHostMenu::RemoveSubItem(MenuItemHandle parent, MenuItemHandle item) {
    GtkWidget* child = ChildOf(SubmenuOf(ChildOf(bar_, parent)), item);
    if (child == nullptr) return false;
    // Destroying the widget also takes it out of its menu and drops its signal connections, which
    // frees the click handler.
    gtk_widget_destroy(child);
    return true;
}

MenuItemHandle GtkHostMenu::AppendSubItem(MenuItemHandle parent, std::string_view caption,
                                          std::function<void()> onClick) {
    GtkWidget* top = ChildOf(bar_, parent);
    if (top == nullptr) return {};
    GtkMenuShell* submenu = SubmenuOf(top);
    // A top item that has had no submenu yet gets one here; otherwise the new item would have
    // nowhere to go.
    if (submenu == nullptr) {
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        submenu = GTK_MENU_SHELL(menu);
    }
    GtkWidget* item = caption == kSeparatorCaption
                          ? gtk_separator_menu_item_new()
                          : gtk_menu_item_new_with_mnemonic(MnemonicLabel(caption).c_str());
    if (onClick) {
        auto handler = std::make_unique<std::function<void()>>(std::move(onClick));
        // From here the closure owns the handler, and FreeClickHandler deletes it when the
        // connection goes.
        g_signal_connect_data(item, "activate", G_CALLBACK(RunClickHandler), handler.release(),
                              FreeClickHandler, GConnectFlags{});
    }
    // GTK 3 creates widgets hidden, so without this the item would be in the menu but not visible.
    gtk_widget_show(item);
    gtk_menu_shell_append(submenu, item);
    return {item};
}

}  // namespace ormisto::gtkui
