// The views' contract on the Win32 view: the dialog is shown modally on this
// thread while the person acts from another through the window system's own
// messages (clicks, keystrokes, the close box), as another program's input
// reaches the dialog's thread.

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "config/view_contract.h"
#include "config/win32/win32_config_form_view.h"
#include "win_test_support.h"

namespace ormisto::win32ui {
namespace {

using test::ViewOperator;
using wintest::WaitFor;

// Stands in for the person in the shared contract checks. It turns an abstract control and event
// into the window messages that control would get. Most are sent rather than posted, so a call
// returns once the dialog's thread has handled the message, and the checks can read the result at
// once.
class Win32ViewOperator final : public ViewOperator {
  public:
    Win32ViewOperator() : view_(std::make_unique<Win32ConfigFormView>(nullptr)) {}

    ConfigFormView& View() override { return *view_; }

    void Act(FormControl control, ControlEvent event) override {
        const HWND window = Control(control);
        switch (LayoutOf(control).kind) {
            case ControlKind::ConsoleList: {
                // Yields -1 when no row is selected. The row chosen below therefore differs from
                // the selected one: 0 gives 1, while 1 or -1 gives 0. Choosing the same row again
                // would change nothing and raise no event.
                const auto now = ::SendMessageA(window, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED);
                LVITEMA state{};
                state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
                state.state = LVIS_SELECTED | LVIS_FOCUSED;
                ::SendMessageA(window, LVM_SETITEMSTATE, now == 0 ? 1 : 0,
                               reinterpret_cast<LPARAM>(&state));
                return;
            }
            // BM_CLICK acts as a press and a release, so the button notifies its parent as it does
            // for a mouse click.
            case ControlKind::Button:
            case ControlKind::DefaultButton:
            case ControlKind::CheckBox:
                ::SendMessageA(window, BM_CLICK, 0, 0);
                return;
            case ControlKind::EditableCombo:
                if (event == ControlEvent::Typed) {
                    Type(EditOf(window), "1");
                    return;
                }
                // Any event other than typing is a choice from the list, made with the down arrow
                // as in the boxes below.
                [[fallthrough]];
            case ControlKind::DropDownList:
            case ControlKind::KindList:
                ::SendMessageA(KeyTarget(window), WM_KEYDOWN, VK_DOWN, 0);
                return;
            case ControlKind::NumberEditor:
                // The arrow key steps the editor as its arrows do.
                if (event == ControlEvent::Committed)
                    ::SendMessageA(window, WM_KEYDOWN, VK_UP, 0);
                else
                    Type(window, "1");
                return;
            case ControlKind::DigitBox:
                Type(window, "1");
                return;
            case ControlKind::NozzleGrid:
                // The cells are children of the grid, so the id is looked up in the grid's window
                // and not in the dialog.
                Type(::GetDlgItem(window, kIdFirstCell + 1), "1");
                return;
            // A control without an act fails the test by name instead of passing unnoticed.
            default:
                ADD_FAILURE() << "no act on " << LayoutOf(control).name;
        }
    }

    // Keys reach the dialog through its thread's loop, as typed keys do.
    void PressEscape() override {
        ::PostMessageA(Control(FormControl::ConsoleList), WM_KEYDOWN, VK_ESCAPE, 0);
    }
    // Can be sent straight to the window procedure, whose default handling turns SC_CLOSE into
    // WM_CLOSE. Escape has to be posted, because a sent key would bypass the message loop.
    void CloseWindow() override { ::SendMessageA(Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0); }

    void MoveTo(ScreenPoint at) override {
        ::SetWindowPos(Dialog(), nullptr, at.x, at.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Screen coordinates of the outer frame, the same ones MoveTo sets, so the two can be compared
    // directly.
    ScreenPoint WindowPosition() override {
        RECT frame{};
        ::GetWindowRect(Dialog(), &frame);
        return {frame.left, frame.top};
    }

    // The entry next to it chosen first, then the arrow key moves onto it.
    void ChoosePort(int entry) override {
        // CB_SETCURSEL sends the parent no selection notice, but the arrow key does. Entry 3 is
        // reached from 2 with Down; entry 0 has nothing before it, so it is reached from 1 with
        // Up.
        const HWND box = Control(FormControl::Port);
        ::SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(entry == 0 ? 1 : entry - 1), 0);
        ::SendMessageA(KeyTarget(box), WM_KEYDOWN, entry == 0 ? VK_UP : VK_DOWN, 0);
    }
    void TypePort(const std::string& text) override {
        // Selects the whole text and deletes it with Backspace, so an empty text leaves the box
        // empty. Going through keys makes the box report edits as it does for typing.
        const HWND edit = EditOf(Control(FormControl::Port));
        ::SendMessageA(edit, EM_SETSEL, 0, -1);
        ::SendMessageA(edit, WM_CHAR, VK_BACK, 0);
        Type(edit, text);
    }

    // The showing has to run on the calling thread, and whileShown on a second one, since
    // ShowModal does not return until the dialog closes. If whileShown leaves the dialog open, it
    // is closed after ten seconds.
    ModalResult Show(const std::function<void()>& whileShown) override {
        std::atomic<bool> done{false};
        std::thread person([&] {
            const auto shown = [&] { return ::IsWindowVisible(Dialog()) != FALSE; };
            if (WaitFor(shown, std::chrono::seconds(60))) whileShown();
            // However the checks went, the showing ends, so that the test does.
            if (!WaitFor([&] { return !shown(); }, std::chrono::seconds(10)))
                ::PostMessageA(Dialog(), WM_CLOSE, 0, 0);
            // Set last, after the final message to the dialog, because the loop below stops
            // handling messages once it sees this.
            done = true;
        });
        const ModalResult result = view_->ShowModal();
        // A showing that ended early must not leave the person stuck in a
        // message sent to this thread: its messages are handled until he is done.
        while (!done) {
            // The wait at the end of each round is limited to 50 ms, so that done is noticed even
            // when no message arrives.
            MSG msg{};
            while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
                ::TranslateMessage(&msg);
                ::DispatchMessageA(&msg);
            }
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        person.join();
        return result;
    }

  private:
    HWND Dialog() const { return view_->Window(); }
    HWND Control(FormControl control) const {
        switch (control) {
            case FormControl::ConsoleList:
                return ::GetDlgItem(Dialog(), kIdList);
            case FormControl::Add:
                return ::GetDlgItem(Dialog(), kIdAdd);
            case FormControl::Delete:
                return ::GetDlgItem(Dialog(), kIdDelete);
            case FormControl::Ok:
                return ::GetDlgItem(Dialog(), kIdOk);
            case FormControl::Cancel:
                return ::GetDlgItem(Dialog(), kIdCancel);
            case FormControl::NozzlePrompt:
                return ::GetDlgItem(Dialog(), kIdNozzlePrompt);
            case FormControl::ConfirmPrompt:
                return ::GetDlgItem(Dialog(), kIdConfirmPrompt);
            case FormControl::Port:
                return ::GetDlgItem(Dialog(), kIdPort);
            case FormControl::Device:
                return ::GetDlgItem(Dialog(), kIdDevice);
            case FormControl::Dispenser:
                return ::GetDlgItem(Dialog(), kIdDispenser);
            case FormControl::NozzleGrid:
                return ::GetDlgItem(Dialog(), kIdGrid);
            case FormControl::Apply:
                return ::GetDlgItem(Dialog(), kIdApply);
            case FormControl::PinPrompt:
                return ::GetDlgItem(Dialog(), kIdPinPrompt);
            case FormControl::Speed:
                return ::GetDlgItem(Dialog(), kIdSpeed);
            case FormControl::PaymentKinds:
                return ::GetDlgItem(Dialog(), kIdKinds);
            case FormControl::PaymentKindId:
                return ::GetDlgItem(Dialog(), kPaymentKindId);
            default:
                return nullptr;
        }
    }
    // Null for a box without a text field, which KeyTarget takes as the sign to send keys to the
    // box itself.
    static HWND EditOf(HWND combo) { return ::FindWindowExA(combo, nullptr, "Edit", nullptr); }
    // An editable box takes keys in its text field.
    static HWND KeyTarget(HWND combo) {
        const HWND edit = EditOf(combo);
        return edit != nullptr ? edit : combo;
    }
    static void Type(HWND editor, const std::string& text) {
        // The cast to unsigned char keeps Cyrillic bytes in 128 to 255; a negative char would be
        // sign-extended into a wrong WPARAM.
        for (const char c : text)
            ::SendMessageA(editor, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 0);
    }

    std::unique_ptr<Win32ConfigFormView> view_;
};

TEST(ViewContract, TheWin32ViewKeepsTheViewsContract) {
    Win32ViewOperator op;
    test::CheckViewContract(op);
}

}  // namespace
}  // namespace ormisto::win32ui
