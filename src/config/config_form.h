#pragma once
// The operator's console configuration dialog: what its controls do, free of
// any window library. The window is a ConfigFormView; the dialog edits its own
// settings model (SettingsModel) for each showing and, on "Применить", saves it to
// cnf.INI and rebuilds the running plug-in's console table from the file.

#include <chrono>
#include <memory>
#include <string_view>

#include "base/log_sink.h"
#include "config/config_dialog.h"
#include "config/config_form_view.h"
#include "config/menu_hook.h"
#include "config/settings_model.h"
#include "config/station_import.h"

namespace ormisto {

class WindowLibrary;

class ConfigForm final : public ConfigDialog, private ConfigFormHandlers {
  public:
    // `restart` puts a saved configuration to work; `fuels` gives the station
    // import its prices; the import's connection reports to `link`; the
    // dialog's own records go to `log`. All must outlive the dialog.
    ConfigForm(std::unique_ptr<ConfigFormView> view, ConsoleRestart& restart,
               HostFuelCatalogue& fuels, StationLinkWatch& link, LogSink& log);
    // Takes the menu item out first, so that it never reaches a dialog in
    // the middle of going.
    ~ConfigForm() override;
    ConfigForm(const ConfigForm&) = delete;
    ConfigForm& operator=(const ConfigForm&) = delete;

    // The click handler of the host menu item: loads a new model from cnf.INI
    // and shows the dialog modally. Errors while loading or showing propagate
    // (the dialog then does not open), worded for the operator; the model is
    // freed in every case.
    void ShowDialog();
    bool Showing() const override { return showing_; }
    void Withdraw() override;

    // What the host does with an error that a handler lets out: a record in
    // the log, standard error, and the error box the operator reads.
    void ReportError(std::string_view text) noexcept override;

    // Puts the dialog's item into the host's settings menu (InstallMenu); the
    // item runs ShowDialog and reports its errors the way the host does. The item
    // is taken out again with the dialog.
    void AttachToHostMenu(WindowLibrary& library);

    // The model of the current showing; empty between showings.
    std::unique_ptr<SettingsModel> Settings;
    // The station's dispensers as last imported (Dispensers, LastDispenserIndex).
    const StationImport& Station() const { return import_; }
    // The dialog's own station-server connection.
    StationConnection& StationServerConnection() { return import_.Connection(); }
    ConfigFormView& View() { return *view_; }

  private:
    // Everything the operator can do, called by the view.
    void ConsoleSelected(int item) override;
    void DispenserChanged() override;
    void SetConsoleClicked() override;
    void AddConsoleClicked() override;
    void DeleteConsoleClicked() override;
    void ConsoleEdited() override;
    void LineSpeedChanged() override;
    void PaymentKindIdTyped() override;
    void PaymentKindChosen() override;
    void SaveClicked() override;

    // Marks the dialog's own writes to its controls, whose change
    // notifications are not the operator's doing.
    class Writing;

    void PrepareShowing();
    // The station import while the window shows the wait cursor.
    void ImportStation();
    // "+" is there while the list holds fewer consoles than are read back.
    void UpdateAddButton();
    bool PaymentKindIdIsNumber() const;
    // A refusal the operator reads; it is his input, not a fault to log.
    void ShowErrorQuietly(std::string_view text) noexcept;
    // Loads the editors from the console of the list's selected row.
    void LoadSelectedConsole();
    void LoadConsole(int index);
    void ShowDispenserNozzles();
    void ClearNozzleGrid();
    void FillList();
    ConsoleEditorValues ReadEditors() const;
    void Enable(FormButton button, bool enabled);
    void DetachFromHostMenu() noexcept;

    std::unique_ptr<ConfigFormView> view_;
    StationImport import_;
    bool writing_ = false;
    bool showing_ = false;
    bool withdrawn_ = false;
    WindowLibrary* menuLibrary_ = nullptr;
    MenuItemHandle menuItem_;
    ConsoleRestart& restart_;
    LogSink& log_;
};

// The log record of a dialog error ("Ошибка окна настройки: " + message).
void LogDialogError(LogSink& log, std::string_view message) noexcept;
// What the host does with an error that a dialog handler lets out where no
// dialog is at hand to show it: the log record and the platform's error box.
// The window system's menu callbacks, which reach no dialog, give the
// process's DefaultLog().
void ReportDialogError(LogSink& log, std::string_view message) noexcept;

// How a view calls a handler for the operator's action: an error the handler
// lets out is reported once through the handlers' ReportError (the dialog's
// log and the view's own error box, over the dialog when it is shown, else
// over the host's main window).
void CallHandler(ConfigFormHandlers& handlers, void (ConfigFormHandlers::*handler)());
// The same for the list's change of its current row to `item`.
void CallSelectionHandler(ConfigFormHandlers& handlers, int item);

}  // namespace ormisto
