// The configuration dialog on the host, as the operator meets it: host-sim.exe
// with its main window runs the plug-in; this program, a process of its own,
// opens the dialog through the host's menu with the keyboard, reads the
// dialog's control tree back through Win32, adds a console with the mouse and
// the keyboard, sets and applies it, reopens the dialog, saves a picture of it
// and closes the host. cnf_dialog.sh sets up the station and checks cnf.INI.
//
//   cnf_dialog_probe.exe PICTURE.png

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "win_test_support.h"

namespace {

using namespace ormisto::text_literals;
using ormisto::wintest::WaitFor;

std::string picturePath;

constexpr auto kBound = std::chrono::seconds(90);

std::string ClassOf(HWND window) {
    std::array<char, 128> name{};
    ::GetClassNameA(window, name.data(), static_cast<int>(name.size()));
    std::string text(name.data());
    // A class of the version 6 controls may carry its version before a "!".
    const auto bang = text.find('!');
    return bang == std::string::npos ? text : text.substr(bang + 1);
}

// The text a control holds now (an editor's too, which only it knows).
std::string TextOf(HWND window) {
    std::array<char, 256> text{};
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                          SMTO_ABORTIFHUNG, 5000, &copied);
    return text.data();
}

struct Found {
    const char* className;
    HWND window = nullptr;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM data) {
    auto& found = *reinterpret_cast<Found*>(data);
    if (ClassOf(window) != found.className || ::IsWindowVisible(window) == FALSE) return TRUE;
    found.window = window;
    return FALSE;
}

HWND VisibleTopLevel(const char* className) {
    Found found{className};
    ::EnumWindows(&FindVisible, reinterpret_cast<LPARAM>(&found));
    return found.window;
}

// A control's place in the dialog's client area.
RECT PlaceOf(HWND control, HWND dialog) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void Send(std::vector<INPUT> inputs) {
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void Key(WORD key) {
    INPUT down{};
    down.type = INPUT_KEYBOARD;
    down.ki.wVk = key;
    INPUT up = down;
    up.ki.dwFlags = KEYEVENTF_KEYUP;
    Send({down, up});
    ::Sleep(30);  // pacing of a typist, not a synchronisation
}

void Type(std::string_view digits) {
    for (const char c : digits) Key(static_cast<WORD>(c));
}

void ClickAt(POINT screen) {
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = static_cast<LONG>(screen.x * 65536 / ::GetSystemMetrics(SM_CXSCREEN) + 1);
    move.mi.dy = static_cast<LONG>(screen.y * 65536 / ::GetSystemMetrics(SM_CYSCREEN) + 1);
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    INPUT down = move;
    down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    INPUT up = move;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    Send({move, down, up});
    ::Sleep(30);
}

// Clicks a control `dx` pixels from its left edge, half way down.
void Click(HWND control, int dx = -1) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    const LONG x = dx < 0 ? (rect.left + rect.right) / 2 : rect.left + dx;
    ClickAt(POINT{x, (rect.top + rect.bottom) / 2});
}

// Replaces an editor's text as a person does: click, to the end, erase, type.
void Retype(HWND control, std::string_view digits, int dx = 8) {
    Click(control, dx);
    Key(VK_END);
    for (int i = 0; i < 6; ++i) Key(VK_BACK);
    Type(digits);
}

HWND WaitForDialog() {
    HWND dialog = nullptr;
    WaitFor([&] { return (dialog = VisibleTopLevel("TLumraCnfForm")) != nullptr; }, kBound);
    return dialog;
}

void OpenThroughMenu(HWND host) {
    ::SetForegroundWindow(host);
    WaitFor([&] { return ::GetForegroundWindow() == host; });
    // The menu bar, its first menu ("&Настройка"), its item, chosen.
    Key(VK_F10);
    Key(VK_DOWN);
    // Keys reach the host's thread in their order: its menu loop takes this
    // one once the pop-up is open.
    Key(VK_RETURN);
}

struct Expected {
    int id;
    const char* className;
    std::string text;
    RECT place;  // left, top, right, bottom
};

RECT R(int left, int top, int width, int height) {
    return RECT{left, top, left + width, top + height};
}

void ExpectPlace(HWND dialog, int id, const RECT& want, const std::string& what) {
    HWND control = ::GetDlgItem(dialog, id);
    ASSERT_NE(control, nullptr) << what;
    const RECT got = PlaceOf(control, dialog);
    EXPECT_EQ(got.left, want.left) << what;
    EXPECT_EQ(got.top, want.top) << what;
    EXPECT_EQ(got.right, want.right) << what;
    EXPECT_EQ(got.bottom, want.bottom) << what;
}

void CheckControlTree(HWND dialog) {
    EXPECT_EQ(TextOf(dialog), std::string("Настройка связи с пультами  \"Лумра\""_cp));
    RECT client{};
    ::GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, 448);
    EXPECT_EQ(client.bottom, 384);
    const LONG style = ::GetWindowLongA(dialog, GWL_STYLE);
    const LONG exStyle = ::GetWindowLongA(dialog, GWL_EXSTYLE);
    EXPECT_NE(exStyle & WS_EX_TOOLWINDOW, 0) << "tool-window frame";
    EXPECT_EQ(style & WS_THICKFRAME, 0) << "not resizable";

    const std::vector<Expected> controls = {
        {100, "SysListView32", "", R(8, 8, 179, 262)},
        {101, "Button", "+", R(8, 271, 33, 25)},
        {102, "Button", "-", R(47, 271, 33, 25)},
        {IDOK, "Button", std::string("Применить"_cp), R(227, 350, 100, 29)},
        {IDCANCEL, "Button", std::string("Отменить"_cp), R(344, 350, 101, 29)},
        {103, "Button", std::string("Выводить запрос выбора ГСМ/пистолета"_cp),
         R(201, 223, 231, 17)},
        {104, "Button", std::string("Выводить запрос на подтверждение"_cp), R(201, 245, 231, 17)},
        {105, "ComboBox", "", R(305, 14, 54, 21)},
        {110, "TStringGrid", "", R(272, 106, 158, 80)},
        {111, "Button", std::string("Установить"_cp), R(344, 268, 96, 25)},
        {112, "Button", std::string("Выводить запрос на ввод пинкода"_cp), R(201, 201, 231, 17)},
        {113, "ComboBox", "", R(98, 308, 79, 21)},
        {114, "ComboBox", "", R(252, 308, 143, 21)},
        {115, "Edit", "", R(412, 308, 31, 21)},
    };
    for (const Expected& want : controls) {
        const std::string what = "control " + std::to_string(want.id);
        HWND control = ::GetDlgItem(dialog, want.id);
        ASSERT_NE(control, nullptr) << what;
        EXPECT_EQ(ClassOf(control), want.className) << what;
        if (!want.text.empty()) {
            EXPECT_EQ(TextOf(control), want.text) << what;
        }
        ExpectPlace(dialog, want.id, want.place, what);
    }
    // The spin editors: the editor and its arrows share the place 54 x 21.
    for (const auto& [edit, spin, top] : {std::array{106, 107, 38}, std::array{108, 109, 63}}) {
        const RECT text = PlaceOf(::GetDlgItem(dialog, edit), dialog);
        const RECT arrows = PlaceOf(::GetDlgItem(dialog, spin), dialog);
        EXPECT_EQ(ClassOf(::GetDlgItem(dialog, edit)), "Edit");
        EXPECT_EQ(ClassOf(::GetDlgItem(dialog, spin)), "msctls_updown32");
        EXPECT_EQ(text.left, 305);
        EXPECT_EQ(text.top, top);
        EXPECT_EQ(text.bottom, top + 21);
        EXPECT_EQ(arrows.right, 305 + 54) << "arrows of " << edit;
        EXPECT_EQ(arrows.top, top);
    }
    // The list: four columns of the form's widths, whole-row selection.
    HWND list = ::GetDlgItem(dialog, 100);
    const std::array<int, 4> widths = {25, 38, 48, 60};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(::SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0), widths[c]);
    EXPECT_NE(::SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT, 0);
    EXPECT_NE(::GetWindowLongA(list, GWL_STYLE) & LVS_REPORT, 0);
    EXPECT_EQ(::GetWindowLongA(list, GWL_STYLE) & LVS_EDITLABELS, 0) << "read-only";
    // The grid: 2 x 4 cells of 35 and 109 pixels, 17 high.
    HWND grid = ::GetDlgItem(dialog, 110);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 2; ++column) {
            HWND cell = ::GetDlgItem(grid, 200 + row * 2 + column);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(ClassOf(cell), "Edit");
            RECT place{};
            ::GetWindowRect(cell, &place);
            EXPECT_LE(place.right - place.left, column == 0 ? 35 : 109);
            EXPECT_GE(place.right - place.left, column == 0 ? 30 : 100);
            EXPECT_LE(place.bottom - place.top, 17);
        }
    // Labels, notes, frame and rules, by their texts and places.
    struct Label {
        std::string text;
        POINT at;
    };
    const std::vector<Label> labels = {
        {std::string("COM порт"_cp), {201, 17}},
        {std::string("№ устройства"_cp), {201, 41}},
        {std::string("Колонка"_cp), {201, 66}},
        {std::string("Пистолеты"_cp), {201, 90}},
        {std::string("№              Имя ГСМ    "_cp), {284, 90}},
        {std::string("скорость обмена"_cp), {8, 311}},
        {std::string("Вид оплаты"_cp), {191, 311}},
        {"ID", {399, 311}},
        {std::string("Примените настроеки текущего\nустаройства нажав кнопку     ->"_cp),
         {200, 269}},
        {std::string(
             "Для полноценного применения измененных настроек необходимо перезапусть ВЕЛОН"_cp),
         {8, 329}},
    };
    std::vector<HWND> statics;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT))
        if (ClassOf(child) == "Static") statics.push_back(child);
    for (const Label& label : labels) {
        bool found = false;
        for (HWND s : statics) {
            const RECT place = PlaceOf(s, dialog);
            if (TextOf(s) == label.text && place.left == label.at.x && place.top == label.at.y)
                found = true;
        }
        EXPECT_TRUE(found) << "label at " << label.at.x << "," << label.at.y;
    }
    int frames = 0;
    for (HWND s : statics) {
        const RECT place = PlaceOf(s, dialog);
        const auto kind = ::GetWindowLongA(s, GWL_STYLE) & SS_TYPEMASK;
        if (kind == SS_ETCHEDFRAME && place.left == 193 && place.top == 8 && place.right == 443 &&
            place.bottom == 297)
            ++frames;
        if (kind == SS_ETCHEDHORZ && place.left == 4 && (place.top == 300 || place.top == 343) &&
            place.right == 443 && place.bottom == place.top + 2)
            ++frames;
    }
    EXPECT_EQ(frames, 3) << "the panel and two rules";
    // Tab order: the focusable controls in the form's order.
    std::vector<int> order;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        const LONG childStyle = ::GetWindowLongA(child, GWL_STYLE);
        const LONG childEx = ::GetWindowLongA(child, GWL_EXSTYLE);
        if ((childStyle & WS_TABSTOP) != 0 || (childEx & WS_EX_CONTROLPARENT) != 0)
            order.push_back(::GetDlgCtrlID(child));
    }
    EXPECT_EQ(order, (std::vector<int>{100, 101, 102, IDOK, IDCANCEL, 103, 104, 105, 106, 108, 110,
                                       111, 112, 113, 114, 115}));
}

// The form's font of a text: the notes have faces of their own. (A font is
// the dialog's process's own; this one makes its twin.)
HFONT FontOfText(const std::string& text) {
    const char* face = "Tahoma";
    int pixels = 11;
    if (text.rfind(std::string("Примените"_cp), 0) == 0) {
        face = "Small Fonts";
        pixels = 9;
    } else if (text.rfind(std::string("Для полноценного"_cp), 0) == 0) {
        face = "Times New Roman";
    }
    return ::CreateFontA(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, RUSSIAN_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, face);
}

// Every text of the form shows whole: each label and note is wide enough for
// its lines in its font, as the faces that stand in for the form's fonts draw
// it. (Their heights are the form's: the stand-in for Times New Roman reaches
// a pixel lower than the face itself.)
void CheckTextsHaveRoom(HWND dialog) {
    int texts = 0;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        const std::string text = TextOf(child);
        if (ClassOf(child) != "Static" || text.empty()) continue;
        ++texts;
        HDC dc = ::GetDC(child);
        const HFONT font = FontOfText(text);
        const HGDIOBJ old = ::SelectObject(dc, font);
        RECT needed{};
        ::DrawTextA(dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_NOPREFIX | DT_LEFT);
        ::SelectObject(dc, old);
        ::DeleteObject(font);
        ::ReleaseDC(child, dc);
        RECT room{};
        ::GetClientRect(child, &room);
        EXPECT_LE(needed.right, room.right) << ormisto::Cp1251ToUtf8(text);
    }
    EXPECT_EQ(texts, 10) << "eight labels and two notes";
}

// The picture is taken from outside, off the display itself: the dialog's place
// goes to PICTURE.rect, and the picture is there once the shell has taken it.
bool TakePicture(HWND window, const std::string& path) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    {
        std::ofstream place(path + ".rect.tmp");
        place << rect.left << ' ' << rect.top << ' ' << rect.right - rect.left << ' '
              << rect.bottom - rect.top << '\n';
    }
    ::MoveFileExA((path + ".rect.tmp").c_str(), (path + ".rect").c_str(),
                  MOVEFILE_REPLACE_EXISTING);
    return WaitFor([&] { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; },
                   kBound);
}

HWND WaitForHost() {
    HWND host = nullptr;
    WaitFor([&] { return (host = VisibleTopLevel("TMainFrm")) != nullptr; }, kBound);
    return host;
}

TEST(CnfDialogOnHost, OpensFromTheMenuAddsAConsoleAndApplies) {
    const HWND host = WaitForHost();
    ASSERT_NE(host, nullptr) << "host-sim's main window";
    OpenThroughMenu(host);
    const HWND dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr) << "the dialog did not open from the menu";
    // host-sim is a Delphi host: a hidden application window owns its main
    // form and is the plug-in's owner window.
    const HWND application = ::GetWindow(host, GW_OWNER);
    ASSERT_NE(application, nullptr) << "host-sim's application window";
    EXPECT_EQ(::GetWindow(dialog, GW_OWNER), application) << "owned by the host's window";
    EXPECT_FALSE(::IsWindowEnabled(host)) << "modal: the host's main form takes no input";
    EXPECT_FALSE(::IsWindowEnabled(application)) << "modal: nor its application window";
    CheckControlTree(dialog);
    CheckTextsHaveRoom(dialog);

    HWND list = ::GetDlgItem(dialog, 100);
    HWND apply = ::GetDlgItem(dialog, 111);
    HWND ok = ::GetDlgItem(dialog, IDOK);
    EXPECT_FALSE(::IsWindowEnabled(ok)) << "Применить starts disabled";
    const auto rows = ::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    ASSERT_EQ(rows, 0) << "the station starts without consoles";

    Click(::GetDlgItem(dialog, 101));  // "+"
    ASSERT_TRUE(WaitFor([&] { return ::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) == 1; }));
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(ok) != FALSE; }));
    // The new row, below the list's header.
    RECT header{};
    ::GetWindowRect(reinterpret_cast<HWND>(::SendMessageA(list, LVM_GETHEADER, 0, 0)), &header);
    ClickAt(POINT{header.left + 20, header.bottom + 6});
    ASSERT_TRUE(WaitFor([&] {
        return ::SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED) == 0;
    })) << "the row did not take the click";
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(apply) == FALSE; }))
        << "loading the editors leaves Установить disabled";

    Retype(::GetDlgItem(dialog, 105), "1");  // port
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(apply) != FALSE; }))
        << "a change of the port enables Установить";
    Retype(::GetDlgItem(dialog, 106), "7");  // device number
    Retype(::GetDlgItem(dialog, 108), "2");  // dispenser
    Key(VK_TAB);                             // leaving the editor takes the value
    HWND grid = ::GetDlgItem(dialog, 110);
    EXPECT_TRUE(
        WaitFor([&] { return TextOf(::GetDlgItem(grid, 201)) == std::string("ДТ"_cp); }, kBound))
        << "dispenser 2's nozzle proposed in the grid";
    Click(::GetDlgItem(dialog, 104));  // confirmation prompt
    Click(apply);
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(apply) == FALSE; }))
        << "Установить stores and reloads the editors";
    Click(ok);
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(dialog) == FALSE; }, kBound))
        << "Применить closes the dialog";
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(host) != FALSE; }));
    EXPECT_NE(::IsWindowEnabled(application), FALSE) << "enabled again with the main form";

    // Shown again: the console is there, selected, and keeps its place.
    RECT before{};
    ::GetWindowRect(dialog, &before);
    OpenThroughMenu(host);
    ASSERT_EQ(WaitForDialog(), dialog) << "the same dialog, shown again";
    EXPECT_EQ(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 1);
    RECT after{};
    ::GetWindowRect(dialog, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    // Painted before the picture is taken: the update is sent to the dialog's thread.
    ::RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    if (!picturePath.empty()) {
        EXPECT_TRUE(TakePicture(dialog, picturePath));
    }

    Key(VK_ESCAPE);  // "Отменить"
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(dialog) == FALSE; }));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) picturePath = argv[1];
    const int result = RUN_ALL_TESTS();
    // The station program ends, passed or not: it stops the plug-in first.
    if (HWND host = VisibleTopLevel("TMainFrm")) ::PostMessageA(host, WM_CLOSE, 0, 0);
    return result;
}
