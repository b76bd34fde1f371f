/*
 * Holds the dialog's controls as plain fields, so that tests drive the form's behaviour without a
 * screen. A setter stores the new value and passes the control, the kind of event and the view to
 * RouteEvent, which gets the handlers given to SetHandlers. ShowModal hands the window to
 * showing_, and the window's loop is a single call of the test's operate script. That script types
 * and clicks through the operator methods, and the dialog ends through Close. Texts are held in
 * CP1251; the operator methods for the port and the grid, and Column, convert from or to UTF-8.
 */
#pragma once
// The configuration dialog's window over plain values. Like a real window
// library it announces every change of a control to the handlers, whether the
// operator or the program made it; the operator's actions below are plain
// changes of the controls, and clicks that a disabled button ignores.

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "config/config_form.h"
#include "config/config_form_view.h"
#include "config/view_rules.h"
#include "fake_views.h"

namespace ormisto::test {

// The nested controls reach the view through their owner pointers, so the object must stay where
// it was built: a copy would carry pointers that report to the original.
class FakeConfigFormView : public ConfigFormView {
  public:
    using Script = std::function<void(FakeConfigFormView&)>;

    FakeConfigFormView() {
        kinds_.owner = this;
        window_.owner = this;
        list_.owner = this;
        speed_.owner = this;
        paymentKind_.owner = this;
        // Written straight to the field, as is the selection below: SetText and SelectIndex would
        // route an event while handlers_ is still null.
        paymentKind_.text = "4";
        kinds_.AddEntry(Utf8ToCp1251("НЕТ"), 0);
        kinds_.selected = 0;
    }

    // What the operator does while the dialog is shown.
    Script operate;

    void SetHandlers(ConfigFormHandlers* handlers) override { handlers_ = handlers; }
    ConsoleListView& ConsoleList() override { return list_; }
    SpeedListView& SpeedList() override { return speed_; }
    PaymentKindChoiceView& PaymentKinds() override { return kinds_; }
    TextBoxView& PaymentKindId() override { return paymentKind_; }

    int PortEntry() const override { return portEntry_; }
    std::string PortText() const override { return portText_; }
    void SetPortEntry(int index) override {
        // An index outside the list, -1 included, is ignored rather than taken as "no entry"; only
        // typed text sets -1. With the fixed entries alone, 3 gives the text "3" and 11 changes
        // nothing.
        if (index < 0 || index >= static_cast<int>(portEntries.size())) return;
        if (index == portEntry_) return;
        portEntry_ = index;
        portText_ = portEntries[static_cast<std::size_t>(index)];
        Route(FormControl::Port, ControlEvent::Chosen);
    }
    void SetPortText(const std::string& text) override {
        // Typed text is never matched to an entry. With entry 3 chosen, setting the text "3" still
        // moves the entry to -1 and reports Typed; setting "3" once more reports nothing.
        if (portEntry_ == -1 && text == portText_) return;
        portEntry_ = -1;
        portText_ = text;
        Route(FormControl::Port, ControlEvent::Typed);
    }
    void SetExtraPorts(const std::vector<uint8_t>& ports) override {
        // Cutting back to the fixed entries first makes a second call replace the extra ports
        // instead of adding to them. Ports 12 and 15 land at indexes 11 and 12, after the eleven
        // fixed ones.
        portEntries.resize(kFixedPortTexts.size());
        for (const uint8_t port : ports) portEntries.push_back(std::to_string(port));
    }

    int32_t DeviceNumber() const override { return device_; }
    void SetDeviceNumber(int32_t value) override {
        // Equal values end here, so a handler that writes back what it has just read starts no new
        // round of events. The number is stored as given, with no range applied.
        if (value == device_) return;
        device_ = value;
        Route(FormControl::Device, ControlEvent::Typed);
    }

    int32_t Dispenser() const override { return dispenser_; }
    void SetDispenser(int32_t value) override {
        // Clamping comes before the comparison, so the event depends on the value kept and not on
        // the one asked for. With a range of 1 to 4, going from 1 to 9 stores 4 and reports
        // Committed; a second 9 reports nothing.
        const int32_t clamped = std::clamp(value, dispenserMin, dispenserMax);
        if (clamped == dispenser_) return;
        dispenser_ = clamped;
        Route(FormControl::Dispenser, ControlEvent::Committed);
    }
    void SetDispenserRange(int32_t min, int32_t max) override {
        dispenserMin = min;
        dispenserMax = max;
        // Applies the current value again under the new limits: 6 under a new maximum of 4 becomes
        // 4 and is reported, while a value still in range stays silent. The minimum must not
        // exceed the maximum, as std::clamp requires.
        SetDispenser(dispenser_);
    }

    bool Prompt(PromptBox box) const override { return prompts_[Index(box)]; }
    void SetPrompt(PromptBox box, bool checked) override {
        if (prompts_[Index(box)] == checked) return;
        prompts_[Index(box)] = checked;
        Route(ControlOf(box), ControlEvent::Clicked);
    }

    std::string Cell(int row, int column) const override {
        // The checked access throws std::out_of_range for a row or column outside the grid, so a
        // wrong index fails the test at once.
        return cells.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
    }
    void SetCell(int row, int column, std::string_view text) override {
        cells.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column)) = text;
    }

    bool ButtonEnabled(FormButton button) const override { return EnabledOf(button); }
    void SetButtonEnabled(FormButton button, bool enabled) override { EnabledOf(button) = enabled; }
    void SetButtonHint(FormButton button, std::string_view text) override {
        // Only the hint of the Add button is kept; a hint for another button is dropped.
        if (button == FormButton::Add) addHint = Cp1251ToUtf8(text);
    }

    // The error box: the operator reads it and presses "OK" at once.
    void ShowError(std::string_view text) override {
        errors.push_back(Cp1251ToUtf8(text));
        events.push_back("error");
    }
    void SetBusy(bool busy) override { events.push_back(busy ? "busy" : "idle"); }

    ModalResult ShowModal() override {
        // Counted before the run, so a script that reads showings already finds its own showing
        // included.
        ++showings;
        return showing_.Run(window_);
    }
    // Like ending a modal loop: the first close of a showing decides.
    void Close(ModalResult result) override {
        // Tested before End, to see the window as it was before this close. A later close in the
        // same showing finds woken set and leaves no second entry in closedWith.
        if (showing_.Running() && !window_.woken) closedWith.push_back(result);
        showing_.End(window_, result);
    }

    // ---- the operator ----------------------------------------------------
    void SelectRow(int index) { list_.SetSelectedIndex(index); }
    void TypePort(const std::string& utf8) {
        // Sets the fields directly, so each call reports Typed even when the text is the same as
        // before, unlike SetPortText.
        portEntry_ = -1;
        portText_ = Utf8ToCp1251(utf8);
        Route(FormControl::Port, ControlEvent::Typed);
    }
    void ChoosePort(int index) { SetPortEntry(index); }
    void TypeDevice(int32_t value) { SetDeviceNumber(value); }
    void TypeDispenser(int32_t value) { SetDispenser(value); }
    // A keystroke in the dispenser editor, before its value is taken.
    void KeyIntoDispenser() { Route(FormControl::Dispenser, ControlEvent::Typed); }
    // The device editor's arrow: the value steps and is taken at once.
    void StepDevice() {
        // Bypasses SetDeviceNumber, which would report the step as Typed instead of Committed.
        device_ += 1;
        Route(FormControl::Device, ControlEvent::Committed);
    }
    void ClickPrompt(PromptBox box) { SetPrompt(box, !Prompt(box)); }
    // Editing a cell is no event of the form's.
    void EditCell(int row, int column, const std::string& utf8) {
        SetCell(row, column, Utf8ToCp1251(utf8));
    }
    void ChooseSpeed(const std::string& text) {
        speed_.SelectText(text);
        // SelectText routes only when the selection changes, so this call is what reports a choice
        // of the speed already selected.
        Route(FormControl::Speed, ControlEvent::Chosen);
    }
    void ChooseKind(int index) { kinds_.SelectIndex(index); }
    void TypePaymentKind(const std::string& text) { paymentKind_.SetText(text); }
    bool ClickApply() { return Click(applyEnabled, FormControl::Apply); }
    // The behaviour closes the dialog when it has saved.
    bool ClickOk() { return Click(okEnabled, FormControl::Ok); }
    bool ClickAdd() { return Click(addEnabled, FormControl::Add); }
    // The view keeps no enabled state for Delete, Cancel, Escape or the close box, so these clicks
    // always go through.
    void ClickDelete() { Click(true, FormControl::Delete); }
    void ClickCancel() { Click(true, FormControl::Cancel); }
    void PressEscape() { Click(true, kEscapePresses); }
    void CloseWindow() { Click(true, kCloseBoxPresses); }
    // Drags the shown window to the point.
    void MoveTo(ScreenPoint at) { window_.at = at; }
    ScreenPoint WindowPosition() const { return window_.at; }

    // ---- what the window shows ---------------------------------------------
    const std::vector<std::array<std::string, 4>>& Rows() const { return list_.rows; }
    int Selected() const { return list_.selected; }
    std::string SpeedText() const { return speed_.SelectedText(); }
    std::string PaymentKindText() const { return paymentKind_.text; }
    const FakePaymentKinds& Kinds() const { return kinds_; }
    // Column c of every grid row, as UTF-8.
    std::vector<std::string> Column(int c) const {
        std::vector<std::string> texts;
        for (const auto& row : cells)
            texts.push_back(Cp1251ToUtf8(row[static_cast<std::size_t>(c)]));
        return texts;
    }

    // Cell texts are CP1251 and outlast a showing, since nothing here clears them between calls of
    // ShowModal.
    std::array<std::array<std::string, kGridColumns>, kGridRows> cells{};
    bool applyEnabled = true;
    bool okEnabled = true;
    bool addEnabled = true;
    std::string addHint;
    // Every error box shown (UTF-8), and in order what the window went
    // through: "busy", "idle" (the wait cursor), "error".
    std::vector<std::string> errors;
    std::vector<std::string> events;
    int32_t dispenserMin = 1;
    int32_t dispenserMax = kInitialDispenserMax;
    int showings = 0;
    std::vector<ModalResult> closedWith;
    // The port box's entries: the fixed ones, then the ports the system has.
    std::vector<std::string> portEntries{kFixedPortTexts.begin(), kFixedPortTexts.end()};

  private:
    // The position equals the port number: entry 0 is "НЕТ" and entries 1 to 10 are the ports
    // themselves.
    static inline const std::array<std::string, 11> kFixedPortTexts = {
        Utf8ToCp1251("НЕТ"), "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};

    // The enumerator's value is the index into prompts_, so the values of PromptBox must stay
    // within 0 to 2.
    static std::size_t Index(PromptBox box) { return static_cast<std::size_t>(box); }

    bool& EnabledOf(FormButton button) {
        switch (button) {
            case FormButton::Apply:
                return applyEnabled;
            case FormButton::Ok:
                return okEnabled;
            case FormButton::Add:
                break;
        }
        // Add leaves the switch and is answered here, which gives the function a return on every
        // path. A new button needs its own case, or it would share the flag of Add.
        return addEnabled;
    }
    bool EnabledOf(FormButton button) const {
        // Borrows the switch above instead of repeating it. The reference is copied into the bool
        // result at once, so nothing is written through the cast.
        return const_cast<FakeConfigFormView*>(this)->EnabledOf(button);
    }

    // What the window library reports, routed as every view routes it.
    void Route(FormControl control, ControlEvent event) {
        // Handlers run inside the setter that caused the event and are given the view, so a setter
        // must store its value before it comes here; otherwise they would read the old one.
        RouteEvent(control, event, handlers_, *this);
    }
    bool Click(bool enabled, FormControl button) {
        if (!enabled) return false;
        Route(button, ControlEvent::Clicked);
        return true;
    }

    // A modal showing over plain values: the operator's script is its loop.
    struct Window final : ModalWindow {
        FakeConfigFormView* owner = nullptr;
        ScreenPoint at{};
        bool woken = false;
        void Open(const std::optional<ScreenPoint>& place) override {
            // Cleared for each showing; left set from the last one, it would keep Close from
            // recording a result.
            woken = false;
            // Without a remembered place the window opens at 100, 100, a fixed point that tests
            // can tell from one the operator dragged it to.
            at = place.value_or(ScreenPoint{100, 100});
        }
        void RunUntilWoken() override {
            // Returns when the script ends, whether or not the window was woken; with no script it
            // returns at once. Wake only sets a flag, so steps written after a close still run.
            if (owner->operate) owner->operate(*owner);
        }
        void Wake() override { woken = true; }
        ScreenPoint Position() const override { return at; }
        void Dismiss() override {}
    };

    struct List : FakeConsoleList {
        FakeConfigFormView* owner = nullptr;
        void Clear() override {
            // Read before the base class clears the list, and reported after it, so handlers find
            // the list already emptied. Clearing a list with no selection reports nothing.
            const bool had = selected >= 0;
            FakeConsoleList::Clear();
            if (had) owner->FireSelection(-1);
        }
        void SetSelectedIndex(int index) override {
            const int before = selected;
            FakeConsoleList::SetSelectedIndex(index);
            // Compares the selection before and after instead of trusting index, so whatever the
            // base class makes of an index, only a real change is reported.
            if (selected != before) owner->FireSelection(selected);
        }
    };
    struct Speed : FakeSpeedList {
        FakeConfigFormView* owner = nullptr;
        void SelectText(std::string_view text) override {
            const int before = selected;
            FakeSpeedList::SelectText(text);
            if (selected != before) owner->Route(FormControl::Speed, ControlEvent::Chosen);
        }
    };
    // FakePaymentKinds holds the entries and the selection, while PaymentKindChoiceView is the
    // interface PaymentKinds() hands out. The overrides forward to the first and add an event
    // where the selection changes.
    struct KindsBox : FakePaymentKinds, PaymentKindChoiceView {
        FakeConfigFormView* owner = nullptr;
        void Clear() override {
            const bool had = selected >= 0;
            FakePaymentKinds::Clear();
            if (had) owner->Route(FormControl::PaymentKinds, ControlEvent::Chosen);
        }
        void AddEntry(std::string_view name, int32_t id) override {
            FakePaymentKinds::AddEntry(name, id);
        }
        int EntryCount() const override { return FakePaymentKinds::EntryCount(); }
        int32_t EntryId(int index) const override { return FakePaymentKinds::EntryId(index); }
        void SelectIndex(int index) override {
            const int before = selected;
            FakePaymentKinds::SelectIndex(index);
            if (selected != before) owner->Route(FormControl::PaymentKinds, ControlEvent::Chosen);
        }
        int SelectedIndex() const override { return selected; }
    };
    struct IdBox : FakeTextBox {
        FakeConfigFormView* owner = nullptr;
        void SetText(std::string_view value) override {
            // The id and the kind list can each set the other, and this check breaks the circle:
            // after "7" is typed, a handler writing "7" back ends here.
            if (value == text) return;
            FakeTextBox::SetText(value);
            owner->Route(FormControl::PaymentKindId, ControlEvent::Typed);
        }
    };

    // The index goes unused because the event carries only the control; handlers ask the list for
    // its selection.
    void FireSelection(int /*index*/) { Route(FormControl::ConsoleList, ControlEvent::Chosen); }

    ConfigFormHandlers* handlers_ = nullptr;
    List list_;
    Speed speed_;
    KindsBox kinds_;
    IdBox paymentKind_;
    // Must agree with portText_ below: entry 0 is the fixed text "НЕТ".
    int portEntry_ = 0;
    std::string portText_ = Utf8ToCp1251("НЕТ");
    int32_t device_ = 0;
    int32_t dispenser_ = 1;
    std::array<bool, 3> prompts_{};
    Window window_;
    ModalShowing showing_;
};

}  // namespace ormisto::test
