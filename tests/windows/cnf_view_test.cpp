// The Win32 side of the configuration dialog inside one process, as the host
// has it: the item in the host's "&Настройка" menu and its subclass of the
// host's main window, the plug-in's start and stop around them, and the
// editors' rules of the Win32 view.

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "config/menu_hook.h"
#include "config/settings_model.h"
#include "config/win32/win32_config_form_view.h"
#include "config/win32/win32_host_menu.h"
#include "config/win32/win32_window_library.h"
#include "config/window_library.h"
#include "plugin/plugin.h"
#include "serial/present_ports.h"

namespace ormisto::win32ui {
namespace {

using namespace text_literals;

// Id of the host's own menu item, which tells its commands apart from those of added items.
constexpr UINT kHostCommand = 5;

// The commands that reached the host's own window procedure.
std::vector<UINT> hostCommands;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // For a menu command the low word is the item's id. A subclass sees messages before this
    // procedure, so a command it keeps to itself is not recorded here.
    if (message == WM_COMMAND) hostCommands.push_back(LOWORD(wParam));
    return ::DefWindowProcA(window, message, wParam, lParam);
}

// A host main window of the class and with the settings menu as given.
class HostWindow {
  public:
    // The window is created without WS_VISIBLE and stays hidden; menu commands are sent to it
    // directly. The settings menu starts with one item, so the tests count from 1.
    HostWindow(const char* className, std::string_view settingsCaption) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostProc;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        wc.lpszClassName = className;
        ::RegisterClassA(&wc);
        // Only the pointer is kept for the destructor, so the name must outlive the object; the
        // tests pass literals.
        className_ = className;
        HMENU bar = ::CreateMenu();
        settings_ = ::CreatePopupMenu();
        ::AppendMenuA(settings_, MF_STRING, kHostCommand,
                      std::string("&Параметры станции..."_cp).c_str());
        ::AppendMenuA(bar, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(settings_),
                      std::string(settingsCaption).c_str());
        window_ = ::CreateWindowExA(0, className, "host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                    nullptr, bar, wc.hInstance, nullptr);
        // The list is shared by all tests in the process, so each new host starts it empty.
        hostCommands.clear();
    }
    // The window goes first, since a class cannot be unregistered while a window of it exists.
    // Unregistering lets the next test register the same name. The menu bar is destroyed along
    // with its window.
    ~HostWindow() {
        ::DestroyWindow(window_);
        ::UnregisterClassA(className_, ::GetModuleHandleA(nullptr));
    }
    // A copy would destroy the same window twice.
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND Window() const { return window_; }
    int Items() const { return ::GetMenuItemCount(settings_); }
    std::string LastCaption() const { return MenuCaption(settings_, Items() - 1); }
    UINT LastId() const { return ::GetMenuItemID(settings_, Items() - 1); }
    // Sent on the window's own thread, so the handler has run by the time this returns.
    void Choose(UINT id) const { ::SendMessageA(window_, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

  private:
    const char* className_;
    HWND window_ = nullptr;
    HMENU settings_ = nullptr;
};

std::string ReadLog() {
    // A log that does not exist yet reads as an empty string, which counts as no lines.
    std::ifstream in("C:\\ZOLT\\LogFiles\\Ormisto.log", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Count(const std::string& text, const std::string& piece) {
    int n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

class HostMenuTest : public ::testing::Test {
  protected:
    // Declared before menu_, which is built from its window and is therefore destroyed before it.
    HostWindow host_{"TMainFrm", "&Настройка"_cp};
    Win32HostMenu menu_{host_.Window(), ::GetMenu(host_.Window())};
};

TEST_F(HostMenuTest, TheItemGoesUnderTheSettingsMenuOnceAndItsClickReachesThePlugin) {
    int clicks = 0;
    const MenuItemHandle item = InstallMenu(menu_, [&] { ++clicks; });
    ASSERT_TRUE(item);
    EXPECT_EQ(host_.Items(), 2);
    EXPECT_EQ(host_.LastCaption(), std::string("Связь с \"ЛУМРА\""_cp));
    // The handle is empty because an item with this caption is already there, and the first item's
    // click handler stays in place.
    EXPECT_FALSE(InstallMenu(menu_, [&] { ++clicks; })) << "a second install adds nothing";
    EXPECT_EQ(host_.Items(), 2);

    const UINT ours = host_.LastId();
    host_.Choose(ours);
    EXPECT_EQ(clicks, 1);
    host_.Choose(kHostCommand);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(hostCommands, std::vector<UINT>{kHostCommand}) << "the host's own ids reach the host";

    UninstallMenu(menu_, item);
    EXPECT_EQ(host_.Items(), 1);
    host_.Choose(ours);
    EXPECT_EQ(clicks, 1) << "no click after the item is gone";
    // Once the item is removed, its id is an ordinary command again and passes through to the
    // host's procedure.
    EXPECT_EQ(hostCommands, (std::vector<UINT>{kHostCommand, ours}));
}

TEST_F(HostMenuTest, SeparatorsAddUpAndACaptionAlreadyThereIsReplaced) {
    const MenuItemHandle settings = menu_.FindTopItem(kSettingsMenuCaption);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(AddMenuItem(menu_, settings, kSeparatorCaption, nullptr));
    EXPECT_TRUE(AddMenuItem(menu_, settings, kSeparatorCaption, nullptr));
    // The host's item and two separators: unlike captions, separators are not matched against
    // those already there.
    EXPECT_EQ(host_.Items(), 3);
    int first = 0;
    int second = 0;
    AddMenuItem(menu_, settings, "Пункт"_cp, [&] { ++first; });
    AddMenuItem(menu_, settings, "Пункт"_cp, [&] { ++second; });
    // Only one item is added by the two calls, so the count goes from 3 to 4, and the click below
    // runs the second handler alone.
    EXPECT_EQ(host_.Items(), 4);
    host_.Choose(host_.LastId());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(HostMainWindow, IsTheMainFrameOrElseTheWindowWithTheSettingsMenu) {
    {
        // With no TMainFrm window present, the settings menu is enough to find the host.
        const HostWindow other("TOtherFrm", "&Настройка"_cp);
        EXPECT_EQ(FindHostMainWindow(), other.Window());
        // The class takes precedence over the menu: this window lacks the settings menu, yet it is
        // chosen while the other one still exists.
        const HostWindow main("TMainFrm", "&Файл"_cp);
        EXPECT_EQ(FindHostMainWindow(), main.Window());
    }
    const HostWindow plain("TOtherFrm", "&Файл"_cp);
    EXPECT_EQ(FindHostMainWindow(), nullptr);
}

TEST(PluginStartAndStop, TheItemIsThereWhileThePluginRunsAndGoneAfterStop) {
    ::CreateDirectoryA("C:\\ZOLT", nullptr);
    ::CreateDirectoryA("C:\\ZOLT\\LogFiles", nullptr);
    // Declared before the plug-in, so the window and its menu outlive it.
    const HostWindow host("TMainFrm", "&Настройка"_cp);
    Plugin plugin(&TheWin32WindowLibrary());
    plugin.Start(host.Window(), HostMethod{}, HostMethod{});
    EXPECT_EQ(host.Items(), 2);
    EXPECT_EQ(host.LastCaption(), std::string("Связь с \"ЛУМРА\""_cp));
    plugin.Stop();
    EXPECT_EQ(host.Items(), 1) << "the item goes with the dialog";
}

TEST(PluginStartAndStop, WithoutTheSettingsMenuOneLogLineAndThePluginRunsOn) {
    ::CreateDirectoryA("C:\\ZOLT", nullptr);
    ::CreateDirectoryA("C:\\ZOLT\\LogFiles", nullptr);
    const std::string why = std::string(
        "Окно настройки пультов и пункт меню не созданы: в меню программы нет пункта "
        "\"&Настройка\""_cp);
    // The log file outlasts a single run and may already hold this line, so the test compares
    // counts before and after the start.
    const int before = Count(ReadLog(), why);
    const HostWindow host("TMainFrm", "&Файл"_cp);
    Plugin plugin(&TheWin32WindowLibrary());
    plugin.Start(host.Window(), HostMethod{}, HostMethod{});
    EXPECT_EQ(Count(ReadLog(), why), before + 1);
    EXPECT_EQ(plugin.Dialog(), nullptr);
    EXPECT_EQ(host.Items(), 1) << "the host's menu is left as it was";
    plugin.Stop();
}

// The Win32 view's own rules, as the presenter reads them.
class ViewTest : public ::testing::Test {
  protected:
    // Declared before view_, so the view is destroyed while its host window still exists. These
    // tests never show the view; its setters and getters work on the hidden controls.
    HostWindow host_{"TMainFrm", "&Настройка"_cp};
    Win32ConfigFormView view_{host_.Window()};
    HWND Control(int id) const { return ::GetDlgItem(view_.Window(), id); }
};

TEST_F(ViewTest, APortIsAnEntryOnlyWhenItsTextReadsAsOne) {
    view_.SetPortEntry(3);
    EXPECT_EQ(view_.PortEntry(), 3);
    // Without extra ports the entries end at 10, so "11" is plain text and reads as -1. Entry 0 is
    // the one with the word for no port. PortText returns the typed text either way.
    for (const auto& [typed, entry] : std::vector<std::pair<std::string, int>>{
             {"7", 7}, {"11", -1}, {"", -1}, {"COM1", -1}, {std::string("НЕТ"_cp), 0}}) {
        ::SetWindowTextA(Control(kIdPort), typed.c_str());
        EXPECT_EQ(view_.PortEntry(), entry) << typed;
        EXPECT_EQ(view_.PortText(), typed);
    }
}

// USB adapters' ports above 10 come after "10"; the listing is replaced at
// each showing, and a port without an entry shows as its number.
TEST_F(ViewTest, PortsAboveTenAreEntriesAfterTenAndOthersShowAsTyped) {
    view_.SetExtraPorts({12, 200});
    view_.SetExtraPorts({12, 17});
    const HWND box = Control(kIdPort);
    // Eleven fixed entries, 0 to 10, plus 12 and 17. The 200 of the first call is gone.
    EXPECT_EQ(::SendMessageA(box, CB_GETCOUNT, 0, 0), 13);
    // An entry is a position in the box, not a port number: position 12 holds port 17, and port 12
    // sits at position 11.
    view_.SetPortEntry(12);
    EXPECT_EQ(view_.PortText(), "17");
    view_.SetPortText("12");
    EXPECT_EQ(view_.PortEntry(), 11);
    view_.SetPortText("200");
    EXPECT_EQ(view_.PortEntry(), -1);
    EXPECT_EQ(view_.PortText(), "200");
    // A port without an entry is still usable, because the model reads the number from the text.
    EXPECT_EQ(SettingsModel::PortFromBox(view_.PortText()), 200);
}

// The system's own list: the rig maps COM12 (and COM1, which is not above 10).
TEST(PresentComPorts, ThePortsAboveTenTheSystemHasAreListed) {
    const std::vector<uint8_t> ports = PresentComPorts(10);
    EXPECT_NE(std::find(ports.begin(), ports.end(), 12), ports.end());
    EXPECT_EQ(std::find(ports.begin(), ports.end(), 1), ports.end());
}

TEST_F(ViewTest, TheDispenserEditorKeepsItsValueInItsRange) {
    view_.SetDispenserRange(1, 4);
    // Values outside 1 to 4 go to the nearer end: 9 becomes 4 and 0 becomes 1.
    for (const auto& [set, got] : std::vector<std::pair<int, int>>{{2, 2}, {9, 4}, {0, 1}}) {
        view_.SetDispenser(set);
        EXPECT_EQ(view_.Dispenser(), got) << set;
    }
    ::SetWindowTextA(Control(kIdDispenser), "77");
    // Typing bypasses SetDispenser, so the limit has to hold when the value is read as well.
    EXPECT_EQ(view_.Dispenser(), 4) << "typed beyond the range";
    view_.SetDispenser(3);
    view_.SetDispenserRange(1, 2);
    EXPECT_EQ(view_.Dispenser(), 2) << "a narrower range brings the value in";
}

TEST_F(ViewTest, ThePaymentKindIdTakesTypedDigitsOnly) {
    HWND id = Control(kPaymentKindId);
    ::SetWindowTextA(id, "");
    // Characters are sent one by one because the filter acts on typed input: "a" and "-" are
    // dropped, leaving "12".
    for (const char c : std::string("1a2-"))
        ::SendMessageA(id, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 0);
    EXPECT_EQ(view_.PaymentKindId().Text(), "12");
}

TEST_F(ViewTest, ButtonsAndPromptsAreWhatTheBehaviourSets) {
    view_.SetButtonEnabled(FormButton::Ok, false);
    EXPECT_FALSE(view_.ButtonEnabled(FormButton::Ok));
    // Asks the window itself, so that the view's answer is checked against the real control.
    EXPECT_FALSE(::IsWindowEnabled(Control(kIdOk)));
    view_.SetButtonEnabled(FormButton::Apply, true);
    EXPECT_TRUE(::IsWindowEnabled(Control(kIdApply)));
    view_.SetPrompt(PromptBox::Confirm, true);
    EXPECT_TRUE(view_.Prompt(PromptBox::Confirm));
    EXPECT_FALSE(view_.Prompt(PromptBox::Pin));
    view_.SetCell(3, 1, "ДТ"_cp);
    EXPECT_EQ(view_.Cell(3, 1), std::string("ДТ"_cp));
    EXPECT_EQ(view_.Cell(4, 0), "") << "no cell past the grid";
}

TEST_F(ViewTest, TheListKeepsRowsAndTheSelection) {
    ConsoleListView& list = view_.ConsoleList();
    list.AddRow({"1", "1", "1", "1"});
    list.AddRow({"2", std::string("НЕТ"_cp), "2", "1"});
    EXPECT_EQ(list.RowCount(), 2);
    list.SetSelectedIndex(1);
    EXPECT_EQ(list.SelectedIndex(), 1);
    // -1 clears the selection. An index past the last row, such as 5 with two rows, also leaves
    // nothing selected.
    list.SetSelectedIndex(-1);
    EXPECT_EQ(list.SelectedIndex(), -1);
    list.SetSelectedIndex(5);
    EXPECT_EQ(list.SelectedIndex(), -1);
    list.Clear();
    EXPECT_EQ(list.RowCount(), 0);
}

}  // namespace
}  // namespace ormisto::win32ui
