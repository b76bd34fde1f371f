// The views' contract on the fake view the behaviour's tests use: it routes
// what it reports as the real views do.
#include <gtest/gtest.h>

#include <string>

#include "fake_config_form_view.h"
#include "view_contract.h"

namespace ormisto::test {
namespace {

// Turns the abstract acts of the views' contract into calls on a fake view, so that
// CheckViewContract can drive it through the ViewOperator interface. Act maps a control and an
// event to one simulated user action, the other overrides forward to the same view_ that View()
// hands out, and Show runs the caller's function inside a modal showing.
class FakeViewOperator final : public ViewOperator {
  public:
    ConfigFormView& View() override { return view_; }

    void Act(FormControl control, ControlEvent event) override {
        switch (control) {
            case FormControl::ConsoleList:
                // Row 0 goes to 1 and any other selection to 0, so a repeated act still changes
                // the selection.
                view_.SelectRow(view_.Selected() == 0 ? 1 : 0);
                return;
            case FormControl::Add:
                view_.ClickAdd();
                return;
            case FormControl::Delete:
                view_.ClickDelete();
                return;
            case FormControl::Ok:
                view_.ClickOk();
                return;
            case FormControl::Cancel:
                view_.ClickCancel();
                return;
            case FormControl::Apply:
                view_.ClickApply();
                return;
            case FormControl::PinPrompt:
                view_.ClickPrompt(PromptBox::Pin);
                return;
            case FormControl::NozzlePrompt:
                view_.ClickPrompt(PromptBox::Nozzle);
                return;
            case FormControl::ConfirmPrompt:
                view_.ClickPrompt(PromptBox::Confirm);
                return;
            case FormControl::Port:
                // Entry 2 goes to 3 and any other to 2; events other than Chosen append a "1", so
                // either way the port differs from before.
                if (event == ControlEvent::Chosen)
                    view_.ChoosePort(view_.PortEntry() == 2 ? 3 : 2);
                else
                    view_.TypePort(view_.PortText() + "1");
                return;
            case FormControl::Device:
                if (event == ControlEvent::Committed)
                    view_.StepDevice();
                else
                    view_.TypeDevice(view_.DeviceNumber() + 1);
                return;
            case FormControl::Dispenser:
                // The reverse of Device above: here the commit carries the typed number, one
                // higher than the current one, and other events only key into the field.
                if (event == ControlEvent::Committed)
                    view_.TypeDispenser(view_.Dispenser() + 1);
                else
                    view_.KeyIntoDispenser();
                return;
            case FormControl::Speed:
                view_.ChooseSpeed(view_.SpeedText() == "9600" ? "19200" : "9600");
                return;
            case FormControl::PaymentKinds:
                view_.ChooseKind(view_.Kinds().selected == 0 ? 1 : 0);
                return;
            case FormControl::PaymentKindId:
                view_.TypePaymentKind(view_.PaymentKindText() + "1");
                return;
            case FormControl::NozzleGrid:
                // Unlike the toggling acts, this writes the same text to the same cell every time.
                view_.EditCell(0, 1, "ДТ");
                return;
            default:
                // A control without a case fails the test by its layout name instead of passing as
                // a silent no-op.
                ADD_FAILURE() << "no act on " << LayoutOf(control).name;
        }
    }
    void PressEscape() override { view_.PressEscape(); }
    void CloseWindow() override { view_.CloseWindow(); }
    void MoveTo(ScreenPoint at) override { view_.MoveTo(at); }
    ScreenPoint WindowPosition() override { return view_.WindowPosition(); }
    void ChoosePort(int entry) override { view_.ChoosePort(entry); }
    // The text comes in as CP1251, while the fake takes UTF-8.
    void TypePort(const std::string& text) override { view_.TypePort(Cp1251ToUtf8(text)); }
    ModalResult Show(const std::function<void()>& whileShown) override {
        // Set before ShowModal, which blocks until the showing ends; the hook holds whileShown by
        // reference, so it is good only during this call.
        view_.operate = [&](FakeConfigFormView&) { whileShown(); };
        return view_.ShowModal();
    }

  private:
    FakeConfigFormView view_;
};

TEST(ViewContract, TheFakeViewKeepsTheViewsContract) {
    FakeViewOperator op;
    CheckViewContract(op);
}

// The first end of a showing decides its result; an end outside a showing
// does nothing.
TEST(ModalShowingTest, TheFirstEndOfAShowingDecidesAndOnlyItWakesTheLoop) {
    struct Window final : ModalWindow {
        ModalShowing* showing = nullptr;
        int wakes = 0;
        void Open(const std::optional<ScreenPoint>& /*place*/) override {}
        void RunUntilWoken() override {
            // Ok comes first, so the Cancel after it must neither replace the result nor wake the
            // loop again.
            showing->End(*this, ModalResult::Ok);
            showing->End(*this, ModalResult::Cancel);
        }
        void Wake() override { ++wakes; }
        ScreenPoint Position() const override { return {}; }
        void Dismiss() override {}
    } window;
    ModalShowing showing;
    window.showing = &showing;
    // No showing has begun, so this Cancel must not wake the window or carry over into the Run
    // below.
    showing.End(window, ModalResult::Cancel);
    EXPECT_EQ(window.wakes, 0);
    EXPECT_EQ(showing.Run(window), ModalResult::Ok);
    // End was called three times in all, but only the Ok inside the showing counts.
    EXPECT_EQ(window.wakes, 1);
    EXPECT_FALSE(showing.Running());
}

}  // namespace
}  // namespace ormisto::test
