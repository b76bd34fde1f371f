#pragma once
// The station program's GTK main window and a plug-in with the GTK window
// library, as the module has them; after each test the plug-in is stopped and
// the window gone.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>

#include "config/config_form.h"
#include "config/gtk/gtk_window_library.h"
#include "config/window_library.h"
#include "gtk_driver.h"
#include "main_window.h"
#include "plugin/plugin.h"
#include "station_sim_runner.h"
#include "temp_root.h"

namespace ormisto::test {

class GtkHostTest : public ::testing::Test {
  protected:
    // Once the test's files are written and its station server runs.
    void ShowMainWindow() {
        main_ = hostsim::CreateMainWindow();
        gtk_widget_show(main_);
        Pump();
    }

    void TearDown() override {
        plugin_.Stop();
        if (main_ != nullptr) gtk_widget_destroy(main_);
        Pump();
    }

    // The dialog of the running plug-in; nullptr when it has none.
    ConfigForm* Form() const { return dynamic_cast<ConfigForm*>(plugin_.Dialog()); }

    TempRoot root_;
    std::unique_ptr<StationSim> sim_;
    GtkWidget* main_ = nullptr;
    Plugin plugin_{&gtkui::TheGtkWindowLibrary()};
};

}  // namespace ormisto::test
