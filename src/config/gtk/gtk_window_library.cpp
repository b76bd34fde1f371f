/*
 * Finds the host's main window and menu bar among the live GTK widgets and builds the menu adapter
 * and the configuration dialog over them. Nothing found is cached: each request searches again, so
 * a window created or destroyed in between is noticed. Unavailable explains in words the
 * conditions under which FindHostMainWindow gives nullptr.
 */
#include "config/gtk/gtk_window_library.h"

#include <string_view>

#include "base/text.h"
#include "config/gtk/gtk_config_form_view.h"
#include "config/gtk/gtk_host_menu.h"

namespace ormisto::gtkui {

using namespace text_literals;

namespace {

constexpr std::string_view kNoDisplay = "у программы нет дисплея GTK"_cp;
constexpr std::string_view kForeignThread = "вызов не из потока окон программы"_cp;
constexpr std::string_view kNoMainWindow = "у программы нет главного окна \"MainFrm\""_cp;

// GTK's main loop runs on the thread that owns the default main context. A
// thread that can acquire it is that thread, or no loop runs yet.
bool OnUiThread() {
    // Acquiring succeeds again on the thread that already owns the context, and the release
    // balances it. Without the release this thread would keep the context and shut out a loop
    // started on another one.
    GMainContext* context = g_main_context_default();
    if (g_main_context_acquire(context) == FALSE) return false;
    g_main_context_release(context);
    return true;
}

// Searches depth first and tests the widget before its children, as a menu bar is itself a
// container.
GtkWidget* FindMenuBarIn(GtkWidget* widget) {
    if (GTK_IS_MENU_BAR(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l != nullptr && found == nullptr; l = l->next)
        found = FindMenuBarIn(GTK_WIDGET(l->data));
    g_list_free(children);
    return found;
}

}  // namespace

GtkWindowLibrary& TheGtkWindowLibrary() {
    // Never destroyed: a dialog released late at process exit may still ask.
    static auto* library = new GtkWindowLibrary;
    return *library;
}

GtkWindow* FindHostMainWindow() {
    // The display is checked first, because without one there are no windows to list.
    if (gdk_display_get_default() == nullptr || !OnUiThread()) return nullptr;
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l != nullptr && found == nullptr; l = l->next) {
        GtkWidget* window = GTK_WIDGET(l->data);
        // A window that was given no name reports its class name, so it doesn't match.
        if (std::string_view(gtk_widget_get_name(window)) == kHostMainWindowName)
            found = GTK_WINDOW(window);
    }
    g_list_free(windows);
    return found;
}

GtkMenuShell* FindMenuBar(GtkWidget* window) {
    GtkWidget* bar = FindMenuBarIn(window);
    return bar == nullptr ? nullptr : GTK_MENU_SHELL(bar);
}

std::string GtkWindowLibrary::Unavailable() const {
    // The tests run from the most basic condition up, since a missing display or a wrong thread
    // would also make the window search fail and give the wrong reason. An empty string means the
    // library can be used.
    if (gdk_display_get_default() == nullptr) return std::string(kNoDisplay);
    if (!OnUiThread()) return std::string(kForeignThread);
    if (FindHostMainWindow() == nullptr) return std::string(kNoMainWindow);
    return {};
}

std::unique_ptr<HostMenu> GtkWindowLibrary::MainMenu() {
    GtkWindow* window = FindHostMainWindow();
    if (window == nullptr) return nullptr;
    GtkMenuShell* bar = FindMenuBar(GTK_WIDGET(window));
    if (bar == nullptr) return nullptr;
    return std::make_unique<GtkHostMenu>(bar);
}

std::unique_ptr<ConfigFormView> GtkWindowLibrary::CreateConfigFormView(void* /*owner*/) {
    // The dialog is tied to the main window found now, not to the argument; with none found it
    // simply has no owner.
    return std::make_unique<GtkConfigFormView>(FindHostMainWindow());
}

}  // namespace ormisto::gtkui

namespace ormisto {

// The host's windows are GTK's.
WindowLibrary* PlatformWindowLibrary() noexcept {
    return &gtkui::TheGtkWindowLibrary();
}

}  // namespace ormisto
