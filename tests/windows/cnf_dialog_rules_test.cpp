// The dialog's rules on the Win32 view, in one process with the host's window
// and the station server from station-sim.exe: the dialog is shown modally on
// this thread, as the host's menu shows it, while an operator thread clicks
// and types through the window system and reads what the dialog shows.

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/paths.h"
#include "base/text.h"
#include "com_station_sim.h"
#include "config/config_form.h"
#include "config/fuel_catalogue.h"
#include "config/win32/win32_config_form_view.h"
#include "plugin/plugin.h"
#include "win_test_support.h"

namespace ormisto::win32ui {
namespace {

using namespace text_literals;
using wintest::WaitFor;

const nlohmann::json kStation = nlohmann::json::parse(R"({
    "fuels": [{"code": "1", "name": "АИ-92"}, {"code": "3", "name": "ДТ"}],
    "dispensers": [{"nozzles": [{"fuel": "1"}]}, {"nozzles": [{"fuel": "3"}]}],
    "accounts": []
})");

void WriteFile(const std::string& path, std::string_view utf8) {
    std::ofstream(path, std::ios::binary) << Utf8ToCp1251(utf8);
}

std::string ReadText(HWND control) {
    char text[256] = {};
    ::SendMessageA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

class DialogRulesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim_ = std::make_unique<wintest::ComStationSim>(kStation);
        WriteFile(GetGsmIniPath(), "[GSM]\r\nCount=2\r\nItem0=АИ-92\r\nItem1=ДТ\r\n");
        // Two consoles on no line: the dialog lists them, no port opens.
        WriteFile(GetCnfIniPath(),
                  "[LUMRA]\r\nChanellSpeed=9600\r\nVidOpl=4\r\n"
                  "LU0_com=0\r\nLU0_num=1\r\nLU0_kol=1\r\nLU0_p0_NUM=1\r\nLU0_p0_GSM=АИ-92\r\n"
                  "LU1_com=0\r\nLU1_num=2\r\nLU1_kol=2\r\nLU1_p0_NUM=1\r\nLU1_p0_GSM=ДТ\r\n");
        WNDCLASSA wc{};
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        wc.lpszClassName = "TRulesHost";
        ::RegisterClassA(&wc);
        host_ = ::CreateWindowExA(0, "TRulesHost", "host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                  nullptr, nullptr, wc.hInstance, nullptr);
        auto view = std::make_unique<Win32ConfigFormView>(host_);
        dialog_ = view->Window();
        form_ = std::make_unique<ConfigForm>(std::move(view), ThePlugin(), fuels_, link_,
                                             ThePlugin().Log());
    }
    void TearDown() override {
        form_.reset();
        ::DestroyWindow(host_);
        ::UnregisterClassA("TRulesHost", ::GetModuleHandleA(nullptr));
        sim_.reset();
    }

    // Shows the dialog on this thread while the operator acts on another;
    // the operator ends by closing the dialog.
    void ShowWhile(const std::function<void()>& operatorActs) {
        std::thread person([&] {
            if (WaitFor([&] { return ::IsWindowVisible(dialog_) != FALSE; },
                        std::chrono::seconds(90)))
                operatorActs();
            // However the operator's checks went, the dialog closes.
            ::PostMessageA(dialog_, WM_CLOSE, 0, 0);
        });
        try {
            form_->ShowDialog();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        person.join();
    }

    HWND Control(int id) const { return ::GetDlgItem(dialog_, id); }
    std::string ListText(int row, int column) const {
        char text[64] = {};
        LVITEMA item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        ::SendMessageA(Control(kIdList), LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                       reinterpret_cast<LPARAM>(&item));
        return text;
    }
    void SelectRow(int row) const {
        LVITEMA state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageA(Control(kIdList), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                       reinterpret_cast<LPARAM>(&state));
    }
    bool Enabled(int id) const { return ::IsWindowEnabled(Control(id)) != FALSE; }
    void Click(int id) const { ::SendMessageA(Control(id), BM_CLICK, 0, 0); }

    // The error box over the dialog: its text, closed with OK as a person does.
    std::string ReadAndCloseErrorBox() const {
        HWND box = nullptr;
        EXPECT_TRUE(WaitFor([&] {
            box = wintest::FindDialog(::GetCurrentProcessId(), "Ormisto");
            return box != nullptr;
        }));
        if (box == nullptr) return {};
        EXPECT_EQ(::GetWindow(box, GW_OWNER), dialog_) << "owned by the dialog";
        const auto seen = wintest::ReadMessageBox(box);
        EXPECT_TRUE(seen.icon) << "the error icon";
        wintest::PressOk(box);
        EXPECT_TRUE(WaitFor([&] { return ::IsWindow(box) == FALSE; }));
        std::string texts;
        for (const auto& text : seen.texts) texts += text;
        return texts;
    }

    // Clicks the button, which answers with an error box: its text, read and
    // closed. One error, one box: the click's handling is over once it is closed.
    std::string ClickForOneErrorBox(int id) const {
        std::atomic<bool> handled{false};
        std::thread press([&] {
            Click(id);
            handled = true;
        });
        const std::string text = ReadAndCloseErrorBox();
        EXPECT_TRUE(WaitFor([&] { return handled.load(); }, std::chrono::seconds(10)))
            << "a second box for the same error";
        WaitFor([&] {
            if (HWND more = wintest::FindDialog(::GetCurrentProcessId(), "Ormisto"))
                wintest::PressOk(more);
            return handled.load();
        });
        press.join();
        return text;
    }

    std::unique_ptr<wintest::ComStationSim> sim_;
    HWND host_ = nullptr;
    HWND dialog_ = nullptr;
    HostFuelCatalogue fuels_{ThePlugin().Log()};
    StationLinkWatch link_{ThePlugin().Log()};
    std::unique_ptr<ConfigForm> form_;
};

TEST_F(DialogRulesTest, CheckBoxesEnableInstallButNotApplyAndPlusEnablesApply) {
    ShowWhile([&] {
        HWND list = Control(kIdList);
        EXPECT_EQ(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 2);
        EXPECT_EQ(::SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 0)
            << "the first console is selected";
        EXPECT_FALSE(Enabled(kIdOk)) << "Применить starts disabled";
        EXPECT_FALSE(Enabled(kIdApply)) << "the editors were just loaded";
        EXPECT_EQ(ReadText(::GetDlgItem(Control(kIdGrid), 201)), std::string("АИ-92"_cp));

        Click(kIdConfirmPrompt);
        EXPECT_TRUE(Enabled(kIdApply));
        EXPECT_FALSE(Enabled(kIdOk));
        ::SetWindowTextA(::GetDlgItem(Control(kIdGrid), 203), std::string("ДТ"_cp).c_str());
        Click(kIdAdd);
        EXPECT_EQ(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 3);
        EXPECT_TRUE(Enabled(kIdOk));
        EXPECT_EQ(::SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 0)
            << "the new console is not selected";
    });
    EXPECT_EQ(::IsWindowVisible(dialog_), FALSE);
}

TEST_F(DialogRulesTest, ADeviceNumberPastOneByteIsRefusedInABoxOverTheDialog) {
    ShowWhile([&] {
        ::SetWindowTextA(Control(kIdDevice), "300");
        EXPECT_TRUE(Enabled(kIdApply)) << "typing in the device number enables Установить";
        const std::string text = ClickForOneErrorBox(kIdApply);
        EXPECT_NE(text.find(std::string("№ устройства должен быть от 0 до 255, а не 300"_cp)),
                  std::string::npos)
            << text;
        EXPECT_TRUE(::IsWindowVisible(dialog_)) << "the dialog stays open for the correction";
    });
}

// Two consoles at one address would share one keypad: "Установить" refuses
// such a pair in one box naming both; "+" proposes a free device number.
TEST_F(DialogRulesTest, AConsoleIsNeverPutAtTheAddressOfAnotherAndPlusProposesAFreeNumber) {
    ShowWhile([&] {
        ::SetWindowTextA(Control(kIdPort), "1");
        ::SetWindowTextA(Control(kIdDevice), "5");
        Click(kIdApply);
        EXPECT_EQ(ListText(0, 1), "1");
        EXPECT_EQ(ListText(0, 2), "5");
        SelectRow(1);
        ::SetWindowTextA(Control(kIdPort), "1");
        ::SetWindowTextA(Control(kIdDevice), "5");
        const std::string text = ClickForOneErrorBox(kIdApply);
        EXPECT_NE(text.find(std::string("У пультов 1 и 2 одни и те же порт COM1 и № устройства "
                                        "5: задайте одному из них другой № устройства"_cp)),
                  std::string::npos)
            << text;
        EXPECT_EQ(ListText(1, 1), "0") << "nothing stored";

        Click(kIdAdd);
        EXPECT_EQ(ListText(2, 1), "1");
        EXPECT_EQ(ListText(2, 2), "1") << "device 1 is free on port 1";
    });
}

TEST_F(DialogRulesTest, ChoosingTheSecondConsoleShowsItsOwnNozzles) {
    ShowWhile([&] {
        LVITEMA state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageA(Control(kIdList), LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
        EXPECT_EQ(ReadText(Control(kIdDispenser)), "2");
        EXPECT_EQ(ReadText(Control(kIdDevice)), "2");
        EXPECT_EQ(ReadText(::GetDlgItem(Control(kIdGrid), 201)), std::string("ДТ"_cp));
        EXPECT_FALSE(Enabled(kIdApply));
    });
}

// The station answers "GetAZSConfig" late: meanwhile the host's window stays
// alive (its messages are handled) and takes no input (it is disabled), and
// the dialog shows once the answer is in.
TEST_F(DialogRulesTest, TheHostsWindowLivesButTakesNoInputWhileTheStationIsAsked) {
    sim_.reset();
    auto slow = kStation;
    slow["faults"] = {{"delayMs", {{"GetAZSConfig", 8000}}}};
    sim_ = std::make_unique<wintest::ComStationSim>(slow);
    std::atomic<bool> answered{false};
    std::atomic<bool> dialogShownThen{true};
    std::thread watcher([&] {
        // The host's window is disabled when the wait for the station begins.
        if (!WaitFor([&] { return ::IsWindowEnabled(host_) == FALSE; })) return;
        DWORD_PTR result = 0;
        answered = ::SendMessageTimeoutA(host_, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) != 0;
        dialogShownThen = ::IsWindowVisible(dialog_) != FALSE;
    });
    ShowWhile([&] { EXPECT_FALSE(::IsWindowEnabled(host_)) << "modal over the host's window"; });
    watcher.join();
    EXPECT_TRUE(answered) << "the host's window stood still while the station was asked";
    EXPECT_FALSE(dialogShownThen) << "the answer came only once the dialog showed";
    EXPECT_NE(::IsWindowEnabled(host_), FALSE) << "enabled again after the dialog";
}

}  // namespace
}  // namespace ormisto::win32ui
