#pragma once
// What every view of the dialog does alike, written once: which notification
// of which control runs which handler, what ends a showing ("Отменить",
// Escape, the close box, "Применить"), and the modal showing itself with the
// place the operator left the window at. A view only translates its window
// library's notifications into ControlEvents and runs the steps of a showing.

#include <optional>
#include <span>

#include "config/config_form_view.h"
#include "config/form_layout.h"

namespace ormisto {

// What a window library reports of a control, in the form's words.
enum class ControlEvent {
    Clicked,    // a button pressed, a check box clicked
    Chosen,     // an entry of a list or a drop-down became the chosen one
    Typed,      // an editor's text changed, at each keystroke
    Committed,  // a number editor's value was taken (its arrows, leaving it)
};

// What the form does then.
enum class FormAction {
    SelectConsole,      // ConsoleSelected with the list's selected row
    EditConsole,        // ConsoleEdited
    ChangeDispenser,    // DispenserChanged
    SetConsole,         // SetConsoleClicked
    AddConsole,         // AddConsoleClicked
    DeleteConsole,      // DeleteConsoleClicked
    ChangeSpeed,        // LineSpeedChanged
    TypePaymentKindId,  // PaymentKindIdTyped
    ChoosePaymentKind,  // PaymentKindChosen
    Save,               // SaveClicked; without handlers the showing ends as OK
    Cancel,             // the showing ends as Cancel
};

struct EventRoute {
    FormControl control;
    ControlEvent event;
    FormAction action;
};

// Every notification the form takes, each (control, event) once.
std::span<const EventRoute> EventRoutes();
std::optional<FormAction> ActionOf(FormControl control, ControlEvent event);

// Escape and the window's close box are "Отменить" clicked.
inline constexpr FormControl kEscapePresses = FormControl::Cancel;
inline constexpr FormControl kCloseBoxPresses = FormControl::Cancel;

// Does what the table says for the control's event: runs the handler (an
// error it lets out goes to the handlers' ReportError), or ends the view's
// showing. Nothing for an event the form takes no notice of.
void RouteEvent(FormControl control, ControlEvent event, ConfigFormHandlers* handlers,
                ConfigFormView& view);

// A point of the screen: the top left corner of the dialog's frame.
struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// The steps of a modal showing in a window library.
class ModalWindow {
  public:
    virtual ~ModalWindow() = default;
    // Puts the window at the place (where the operator left it at the last
    // showing) or, at the first showing, where the library puts a new dialog;
    // holds off the host's windows and shows the dialog with the list focused.
    virtual void Open(const std::optional<ScreenPoint>& place) = 0;
    // Runs the library's loop until Wake is called after an end.
    virtual void RunUntilWoken() = 0;
    virtual void Wake() = 0;
    virtual ScreenPoint Position() const = 0;
    // Gives the host's windows their input back and hides the dialog.
    virtual void Dismiss() = 0;
};

// One modal showing at a time; the first end of a showing decides its result,
// and the next showing opens where the operator left this one.
class ModalShowing {
  public:
    ModalResult Run(ModalWindow& window);
    // Ends the running showing; nothing when none runs or it has ended.
    void End(ModalWindow& window, ModalResult result);
    bool Running() const { return running_; }

  private:
    bool running_ = false;
    bool ended_ = false;
    ModalResult result_ = ModalResult::Cancel;
    std::optional<ScreenPoint> place_;
};

}  // namespace ormisto
