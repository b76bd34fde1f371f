#pragma once
// What every view of the configuration dialog must do, checked the same way
// on each: the fake view, the GTK view and the Win32 view. A ViewOperator acts
// on one view through its window library as a person does; the contract
// checks that each routed notification reaches its handler, that "Отменить",
// Escape and the close box end a showing as Cancel and "Применить" saves, that
// the dialog opens where the operator left it, and that the port is the one
// the port box's text names.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "config/config_form_view.h"
#include "config/settings_model.h"
#include "config/view_rules.h"

namespace ormisto::test {

class ViewOperator {
  public:
    virtual ~ViewOperator() = default;
    virtual ConfigFormView& View() = 0;
    // Acts on the control so that its window library reports the event:
    // clicks the button or check box, chooses another entry of the list or
    // drop-down, types a digit into the editor, steps the number editor with
    // its arrow.
    virtual void Act(FormControl control, ControlEvent event) = 0;
    virtual void PressEscape() = 0;
    virtual void CloseWindow() = 0;
    // Drags the shown dialog there; where it is now.
    virtual void MoveTo(ScreenPoint at) = 0;
    virtual ScreenPoint WindowPosition() = 0;
    // Chooses an entry of the port box; types over its text (Windows-1251).
    virtual void ChoosePort(int entry) = 0;
    virtual void TypePort(const std::string& text) = 0;
    // Shows the dialog modally with `whileShown` done by the person while it
    // shows; the showing's result.
    virtual ModalResult Show(const std::function<void()>& whileShown) = 0;
};

// The handlers' calls by name, in order.
class RecordingHandlers final : public ConfigFormHandlers {
  public:
    std::vector<std::string> calls;
    void ConsoleSelected(int /*item*/) override { calls.emplace_back("ConsoleSelected"); }
    void DispenserChanged() override { calls.emplace_back("DispenserChanged"); }
    void SetConsoleClicked() override { calls.emplace_back("SetConsoleClicked"); }
    void AddConsoleClicked() override { calls.emplace_back("AddConsoleClicked"); }
    void DeleteConsoleClicked() override { calls.emplace_back("DeleteConsoleClicked"); }
    void ConsoleEdited() override { calls.emplace_back("ConsoleEdited"); }
    void LineSpeedChanged() override { calls.emplace_back("LineSpeedChanged"); }
    void PaymentKindIdTyped() override { calls.emplace_back("PaymentKindIdTyped"); }
    void PaymentKindChosen() override { calls.emplace_back("PaymentKindChosen"); }
    void SaveClicked() override { calls.emplace_back("SaveClicked"); }
    void ReportError(std::string_view text) noexcept override {
        calls.emplace_back("ReportError " + std::string(text));
    }
    bool Called(const std::string& name) const {
        for (const std::string& call : calls)
            if (call == name) return true;
        return false;
    }
};

inline std::string HandlerName(FormAction action) {
    switch (action) {
        case FormAction::SelectConsole:
            return "ConsoleSelected";
        case FormAction::EditConsole:
            return "ConsoleEdited";
        case FormAction::ChangeDispenser:
            return "DispenserChanged";
        case FormAction::SetConsole:
            return "SetConsoleClicked";
        case FormAction::AddConsole:
            return "AddConsoleClicked";
        case FormAction::DeleteConsole:
            return "DeleteConsoleClicked";
        case FormAction::ChangeSpeed:
            return "LineSpeedChanged";
        case FormAction::TypePaymentKindId:
            return "PaymentKindIdTyped";
        case FormAction::ChoosePaymentKind:
            return "PaymentKindChosen";
        case FormAction::Save:
            return "SaveClicked";
        case FormAction::Cancel:
            break;
    }
    return "";
}

inline const char* EventName(ControlEvent event) {
    switch (event) {
        case ControlEvent::Clicked:
            return "clicked";
        case ControlEvent::Chosen:
            return "chosen";
        case ControlEvent::Typed:
            return "typed";
        case ControlEvent::Committed:
            break;
    }
    return "committed";
}

// Two rows, two payment kinds, every gated button enabled: each control has
// something to act on.
inline void PrepareForActs(ConfigFormView& view) {
    ConsoleListView& list = view.ConsoleList();
    list.Clear();
    list.AddRow({"1", "1", "1", "1"});
    list.AddRow({"2", "1", "2", "1"});
    list.SetSelectedIndex(0);
    PaymentKindChoiceView& kinds = view.PaymentKinds();
    kinds.Clear();
    kinds.AddEntry(Utf8ToCp1251("Ведомость"), 4);
    kinds.AddEntry(Utf8ToCp1251("Талоны"), 7);
    kinds.SelectIndex(0);
    view.SetExtraPorts({});
    view.SetPortEntry(1);
    view.SetDispenserRange(1, 100);
    view.SetDispenser(1);
    view.SetDeviceNumber(1);
    for (const FormButton button : {FormButton::Apply, FormButton::Ok, FormButton::Add})
        view.SetButtonEnabled(button, true);
}

inline void ExpectEveryRouteReachesItsHandler(ViewOperator& op, RecordingHandlers& handlers) {
    for (const EventRoute& route : EventRoutes()) {
        if (route.action == FormAction::Cancel) continue;  // ends the showing: below
        handlers.calls.clear();
        op.Act(route.control, route.event);
        EXPECT_TRUE(handlers.Called(HandlerName(route.action)))
            << LayoutOf(route.control).name << " " << EventName(route.event) << " should call "
            << HandlerName(route.action);
    }
    // The grid's cells are no change of the form's.
    handlers.calls.clear();
    op.Act(FormControl::NozzleGrid, ControlEvent::Typed);
    EXPECT_TRUE(handlers.calls.empty()) << handlers.calls.front();
}

inline void ExpectThePortIsWhatTheBoxShows(ViewOperator& op) {
    ConfigFormView& view = op.View();
    const auto port = [&] { return SettingsModel::PortFromBox(view.PortText()); };
    op.ChoosePort(3);
    EXPECT_EQ(port(), 3);
    op.ChoosePort(0);
    EXPECT_EQ(port(), 0) << "НЕТ";
    op.TypePort("7");
    EXPECT_EQ(port(), 7);
    op.TypePort(Utf8ToCp1251("нет"));
    EXPECT_EQ(port(), 0);
    op.TypePort("11");
    EXPECT_EQ(port(), 11) << "a port the box does not list";
    op.TypePort("07");
    EXPECT_EQ(port(), std::nullopt);
    view.SetExtraPorts({12, 17});
    op.ChoosePort(12);
    EXPECT_EQ(port(), 17) << "a port listed after 10";
    view.SetExtraPorts({});
}

// The whole contract, on a view whose handlers the operator's view holds.
inline void CheckViewContract(ViewOperator& op) {
    RecordingHandlers handlers;
    ConfigFormView& view = op.View();
    view.SetHandlers(&handlers);
    PrepareForActs(view);
    const ScreenPoint left{64, 48};

    // "Применить" leaves the closing to the behaviour; Escape ends as Cancel.
    EXPECT_EQ(op.Show([&] {
        ExpectEveryRouteReachesItsHandler(op, handlers);
        ExpectThePortIsWhatTheBoxShows(op);
        op.MoveTo(left);
        handlers.calls.clear();
        op.Act(FormControl::Ok, ControlEvent::Clicked);
        EXPECT_EQ(handlers.calls, std::vector<std::string>{"SaveClicked"});
        op.PressEscape();
    }),
              ModalResult::Cancel);
    // Shown again where the operator left it; the close box is "Отменить".
    ScreenPoint shownAt{-1, -1};
    EXPECT_EQ(op.Show([&] {
        shownAt = op.WindowPosition();
        op.CloseWindow();
    }),
              ModalResult::Cancel);
    EXPECT_EQ(shownAt, left);
    EXPECT_EQ(op.Show([&] { op.Act(FormControl::Cancel, ControlEvent::Clicked); }),
              ModalResult::Cancel);
    // Without its behaviour the dialog still closes, "Применить" as OK. (No
    // input follows an end: it would reach the next showing.)
    view.SetHandlers(nullptr);
    EXPECT_EQ(op.Show([&] { op.Act(FormControl::Ok, ControlEvent::Clicked); }), ModalResult::Ok);
    handlers.calls.clear();
    EXPECT_EQ(op.Show([&] { op.Act(FormControl::Cancel, ControlEvent::Clicked); }),
              ModalResult::Cancel);
    EXPECT_TRUE(handlers.calls.empty());
}

}  // namespace ormisto::test
