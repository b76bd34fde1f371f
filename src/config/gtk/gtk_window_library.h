#pragma once
// GTK 3 as the window library shared with the host. The host has initialised
// GTK and runs its main loop on its user-interface thread; its main window is a
// top-level GtkWindow named "MainFrm" (gtk_widget_set_name) holding its
// GtkMenuBar. The module gives this library to its plug-in.

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "config/window_library.h"

namespace ormisto::gtkui {

class GtkWindowLibrary final : public WindowLibrary {
  public:
    std::string Unavailable() const override;
    std::unique_ptr<HostMenu> MainMenu() override;
    std::unique_ptr<ConfigFormView> CreateConfigFormView(void* owner) override;
};

// The one instance: the module's PlatformWindowLibrary.
GtkWindowLibrary& TheGtkWindowLibrary();

// The host's main window, when GTK has a display, this thread runs (or may
// run) GTK's main loop, and a top-level window is named "MainFrm".
GtkWindow* FindHostMainWindow();
// The first menu bar inside the window; nullptr when it has none.
GtkMenuShell* FindMenuBar(GtkWidget* window);

}  // namespace ormisto::gtkui
