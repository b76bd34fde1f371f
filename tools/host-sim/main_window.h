#pragma once
// The station program's main window as host-sim plays it: a GTK window named
// "MainFrm" whose menu bar has the station program's settings menu
// "_Настройка", where plug-ins add their items.

#include <gtk/gtk.h>

namespace hostsim {

inline constexpr const char* kMainWindowName = "MainFrm";

// A new main window, not yet shown. Choosing "Выход" destroys it.
GtkWidget* CreateMainWindow();

// The settings menu ("_Настройка") of the window's menu bar.
GtkMenuShell* SettingsMenu(GtkWidget* mainWindow);

}  // namespace hostsim
