#pragma once
// The console configuration dialog as its behaviour sees it: the controls of the
// form, each reduced to what the behaviour reads and writes, and the handlers
// the window calls when the operator acts. A window library implements the view
// (GTK on Linux); tests implement it over plain values.
//
// Texts crossing this interface are Windows-1251, like every text of the system;
// a view converts them for its window library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/dialog_views.h"

namespace ormisto {

inline constexpr int kGridRows = 4;
inline constexpr int kGridColumns = 2;

// The form's measures in pixels, the same for every window library.
inline constexpr int kFormClientWidth = 448;
inline constexpr int kFormClientHeight = 384;
inline constexpr std::array<int, 4> kListColumnWidths = {25, 38, 48, 60};
inline constexpr std::array<int, kGridColumns> kGridColumnWidths = {35, 109};
inline constexpr int kGridRowHeight = 17;

constexpr bool IsGridCell(int row, int column) {
    return row >= 0 && row < kGridRows && column >= 0 && column < kGridColumns;
}
inline constexpr int32_t kInitialDispenserMax = 100;
// The device number is one byte in the console's frames.
inline constexpr int32_t kMaxDeviceNumber = 255;

// The three prompt check boxes of the selected console.
enum class PromptBox { Pin, Nozzle, Confirm };  // cbQPI, cbQNP, cbQCF

// The buttons whose enabled state the behaviour rules.
enum class FormButton {
    Apply,  // btApply, "Установить": editors into the selected console
    Ok,     // btOk, "Применить": save and restart the consoles
    Add,    // bbFvAdd, "+": disabled once the list holds as many consoles as are read back
};

enum class ModalResult { Ok, Cancel };

// What the window calls on the operator's actions, on the user-interface thread.
// A view calls these also when its own controls change through the view's
// setters, as window libraries do; the behaviour tells the two apart itself.
class ConfigFormHandlers {
  public:
    virtual ~ConfigFormHandlers() = default;
    // The list's selection moved to the row (or away: -1).
    virtual void ConsoleSelected(int item) = 0;
    // The dispenser number was committed (edLuKol).
    virtual void DispenserChanged() = 0;
    // "Установить" (btApply): the editors into the selected console.
    virtual void SetConsoleClicked() = 0;
    // "+" (bbFvAdd) and "-" (bbLuDel).
    virtual void AddConsoleClicked() = 0;
    virtual void DeleteConsoleClicked() = 0;
    // The port box, the device number, the text of the dispenser number (at
    // each keystroke, before it is committed) or a prompt check box changed.
    virtual void ConsoleEdited() = 0;
    // The line speed (cbChanellSpeed) or the payment kind, typed as its id
    // (edVO) or chosen by name (cbVidOpl), changed.
    virtual void LineSpeedChanged() = 0;
    virtual void PaymentKindIdTyped() = 0;
    virtual void PaymentKindChosen() = 0;
    // "Применить" (btOk): the behaviour closes the window (Close) once it has saved;
    // after a failed save the window stays open with the operator's edits.
    virtual void SaveClicked() = 0;
    // What the host does with an error that a handler lets out: a record in
    // the dialog's log and the view's error box.
    virtual void ReportError(std::string_view text) noexcept = 0;
};

// The payment-kind drop-down with its chosen entry.
class PaymentKindChoiceView : public PaymentKindView {
  public:
    // -1 when no entry is chosen.
    virtual int SelectedIndex() const = 0;
};

class ConfigFormView {
  public:
    virtual ~ConfigFormView() = default;

    // The handlers stay set for the view's life; nullptr detaches them.
    virtual void SetHandlers(ConfigFormHandlers* handlers) = 0;

    // lvLUList, cbChanellSpeed, cbVidOpl, edVO.
    virtual ConsoleListView& ConsoleList() = 0;
    virtual SpeedListView& SpeedList() = 0;
    virtual PaymentKindChoiceView& PaymentKinds() = 0;
    virtual TextBoxView& PaymentKindId() = 0;

    // cbLuCOM, an editable combo box with the entries "НЕТ", "1" .. "10" and
    // after them the ports above 10 the system has. The chosen entry's index,
    // -1 while the text is typed rather than chosen; window libraries differ
    // in when they count typed text as an entry, so the port itself is read
    // from the text alone (SettingsModel::PortFromBox), chosen or typed.
    virtual int PortEntry() const = 0;
    virtual std::string PortText() const = 0;
    virtual void SetPortEntry(int index) = 0;
    // Shows text as if typed: a port that has no entry.
    virtual void SetPortText(const std::string& text) = 0;
    // Replaces the entries after "10" with these port numbers.
    virtual void SetExtraPorts(const std::vector<uint8_t>& ports) = 0;

    // edLuN, the device number.
    virtual int32_t DeviceNumber() const = 0;
    virtual void SetDeviceNumber(int32_t value) = 0;

    // edLuKol, the dispenser number; the editor keeps its value within its
    // range, bringing a value set from outside into it.
    virtual int32_t Dispenser() const = 0;
    virtual void SetDispenser(int32_t value) = 0;
    virtual void SetDispenserRange(int32_t min, int32_t max) = 0;

    virtual bool Prompt(PromptBox box) const = 0;
    virtual void SetPrompt(PromptBox box, bool checked) = 0;

    // sgLuPist: column 0 the nozzle number, column 1 the fuel name.
    virtual std::string Cell(int row, int column) const = 0;
    virtual void SetCell(int row, int column, std::string_view text) = 0;

    virtual bool ButtonEnabled(FormButton button) const = 0;
    virtual void SetButtonEnabled(FormButton button, bool enabled) = 0;
    // The hint a button shows under the mouse (its tooltip).
    virtual void SetButtonHint(FormButton button, std::string_view text) = 0;

    // The host's standard error display: a modal box with an error sign, the
    // text and one "OK" button, over the dialog when it is shown and over the
    // host's main window otherwise. Returns once the operator has closed it.
    // User-interface thread only.
    virtual void ShowError(std::string_view text) = 0;

    // The wait cursor over the host's main window and the dialog while the
    // user-interface thread waits for the station server; it must show before
    // the wait begins, when the window can no longer redraw.
    virtual void SetBusy(bool busy) = 0;

    // Runs `work` on a thread of its own while the user-interface thread goes
    // on handling its messages, with input to the host's windows and the
    // dialog held off as for a modal dialog; returns when `work` is done and
    // rethrows what it threw. User-interface thread only. Without a window
    // library's loop to keep, `work` simply runs here.
    virtual void RunAside(const std::function<void()>& work) { work(); }

    // Shows the dialog modally; returns once it has closed.
    virtual ModalResult ShowModal() = 0;
    // Ends the modal showing with the result; nothing when not showing.
    virtual void Close(ModalResult result) = 0;
};

}  // namespace ormisto
