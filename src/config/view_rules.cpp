/*
 * Turns what a control reports into a call of one form handler or into the end of the dialog's
 * showing. RouteEvent looks the control and event up in one table, settles the actions that need
 * special treatment, and hands the rest to the handler that HandlerOf names. ModalShowing covers
 * the showing itself: Run blocks in the window's loop, and End, called meanwhile, records the
 * result and wakes that loop.
 */
#include "config/view_rules.h"

#include <array>

#include "config/config_form.h"

namespace ormisto {

namespace {

using C = FormControl;
using E = ControlEvent;
using A = FormAction;

// The array size must equal the number of rows: a larger size would compile and leave zero-filled
// routes at the end, which still name a control, an event and an action.
constexpr std::array<EventRoute, 18> kRoutes = {{
    {C::ConsoleList, E::Chosen, A::SelectConsole},
    {C::Add, E::Clicked, A::AddConsole},
    {C::Delete, E::Clicked, A::DeleteConsole},
    {C::Ok, E::Clicked, A::Save},
    {C::Cancel, E::Clicked, A::Cancel},
    {C::NozzlePrompt, E::Clicked, A::EditConsole},
    {C::ConfirmPrompt, E::Clicked, A::EditConsole},
    {C::PinPrompt, E::Clicked, A::EditConsole},
    // The port counts when chosen and at each keystroke typed.
    {C::Port, E::Chosen, A::EditConsole},
    {C::Port, E::Typed, A::EditConsole},
    // Every keystroke in a number editor counts, not only the committed value;
    // the dispenser's committed value proposes its nozzles.
    {C::Device, E::Typed, A::EditConsole},
    {C::Device, E::Committed, A::EditConsole},
    {C::Dispenser, E::Typed, A::EditConsole},
    {C::Dispenser, E::Committed, A::ChangeDispenser},
    {C::Apply, E::Clicked, A::SetConsole},
    {C::Speed, E::Chosen, A::ChangeSpeed},
    {C::PaymentKinds, E::Chosen, A::ChoosePaymentKind},
    {C::PaymentKindId, E::Typed, A::TypePaymentKindId},
    // Editing a grid cell is no change the form takes notice of.
}};

// Compares each route with those after it at compile time. ActionOf takes the first match, so a
// second route for the same pair would never run.
constexpr bool EachPairOnce() {
    for (std::size_t i = 0; i < kRoutes.size(); ++i)
        for (std::size_t j = i + 1; j < kRoutes.size(); ++j)
            if (kRoutes[i].control == kRoutes[j].control && kRoutes[i].event == kRoutes[j].event)
                return false;
    return true;
}
static_assert(EachPairOnce(), "one action for each notification of a control");

using Handler = void (ConfigFormHandlers::*)();

// The two actions without a handler here are dealt with in RouteEvent before it asks. A new action
// needs a case here or the same early treatment, or a null pointer reaches CallHandler.
Handler HandlerOf(FormAction action) {
    switch (action) {
        case A::EditConsole:
            return &ConfigFormHandlers::ConsoleEdited;
        case A::ChangeDispenser:
            return &ConfigFormHandlers::DispenserChanged;
        case A::SetConsole:
            return &ConfigFormHandlers::SetConsoleClicked;
        case A::AddConsole:
            return &ConfigFormHandlers::AddConsoleClicked;
        case A::DeleteConsole:
            return &ConfigFormHandlers::DeleteConsoleClicked;
        case A::ChangeSpeed:
            return &ConfigFormHandlers::LineSpeedChanged;
        case A::TypePaymentKindId:
            return &ConfigFormHandlers::PaymentKindIdTyped;
        case A::ChoosePaymentKind:
            return &ConfigFormHandlers::PaymentKindChosen;
        case A::Save:
            return &ConfigFormHandlers::SaveClicked;
        case A::SelectConsole:
        case A::Cancel:
            break;
    }
    return nullptr;
}

}  // namespace

std::span<const EventRoute> EventRoutes() {
    return kRoutes;
}

std::optional<FormAction> ActionOf(FormControl control, ControlEvent event) {
    for (const EventRoute& route : kRoutes)
        if (route.control == control && route.event == event) return route.action;
    return std::nullopt;
}

void RouteEvent(FormControl control, ControlEvent event, ConfigFormHandlers* handlers,
                ConfigFormView& view) {
    const std::optional<FormAction> action = ActionOf(control, event);
    if (!action) return;
    // Comes before the check for handlers, so cancelling works without them.
    if (*action == A::Cancel) {
        view.Close(ModalResult::Cancel);
        return;
    }
    if (handlers == nullptr) {
        // A dialog without its behaviour still closes.
        if (*action == A::Save) view.Close(ModalResult::Ok);
        return;
    }
    // Kept apart because this handler takes the selected row, while the Handler type has no
    // arguments.
    if (*action == A::SelectConsole) {
        CallSelectionHandler(*handlers, view.ConsoleList().SelectedIndex());
        return;
    }
    // Save arrives here when there are handlers; RouteEvent then does not close the view itself.
    CallHandler(*handlers, HandlerOf(*action));
}

ModalResult ModalShowing::Run(ModalWindow& window) {
    // A nested call is answered as cancelled and leaves the running showing untouched.
    if (running_) return ModalResult::Cancel;
    running_ = true;
    ended_ = false;
    // Stands as the result if the loop returns without an End.
    result_ = ModalResult::Cancel;
    window.Open(place_);
    window.RunUntilWoken();
    // Taken while the window is still shown, before Dismiss hides it; the next Open receives it.
    place_ = window.Position();
    window.Dismiss();
    running_ = false;
    return result_;
}

// Only the first end counts: Ok followed by Cancel stays Ok, and Wake is called once.
void ModalShowing::End(ModalWindow& window, ModalResult result) {
    if (!running_ || ended_) return;
    ended_ = true;
    result_ = result;
    window.Wake();
}

}  // namespace ormisto
