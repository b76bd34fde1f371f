// The error box that an exchange thread shows when it cannot start: no owner,
// no caption, OK only (and above every other window, where the system keeps
// that flag).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/alert.h"
#include "base/text.h"
#include "win_test_support.h"

namespace ormisto {
namespace {

using namespace text_literals;

TEST(ThreadStartErrorBox, HasNoOwnerCaptionOrIconAndWaitsForOk) {
    const std::string text = std::string("Ошибка инициализации работы с пультами \"Лумра\""_cp) +
                             "\r" + "station server not reachable";
    std::atomic<bool> closed{false};
    std::thread worker([&] {
        ShowErrorBox("", text);
        closed = true;
    });
    HWND box = nullptr;
    const bool shown =
        wintest::WaitFor([&] { return (box = wintest::FindDialog(GetCurrentProcessId(), "")); });
    if (shown) {
        const auto view = wintest::ReadMessageBox(box);
        EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
        // (Wine 8 does not carry MB_TOPMOST over to the box's window, so the
        // topmost flag cannot be checked here.)
        EXPECT_EQ(view.buttons, std::vector<int>{IDOK});
        EXPECT_FALSE(view.icon);
        ASSERT_EQ(view.texts.size(), 1u);
        // The box shows the CR as a line break; the text itself is unchanged.
        EXPECT_EQ(view.texts[0], text);
        EXPECT_FALSE(closed) << "the box returned before it was closed";
        wintest::PressOk(box);
    }
    EXPECT_TRUE(wintest::WaitFor([&] { return closed.load(); })) << "the box did not close";
    if (!closed) PostMessageA(box, WM_CLOSE, 0, 0);
    worker.join();
    ASSERT_TRUE(shown) << "no box appeared";
}

// The exchange thread's start-up failure: the box waits for a person while the
// thread that asked for it goes on (polls its line).
TEST(ErrorBoxThread, ShowsWithoutHoldingTheCallerAndOneBoxAtATime) {
    const std::string text = std::string("Ошибка инициализации работы с пультами \"Лумра\""_cp);
    ErrorBoxThread box;
    box.Show("", text);  // returns at once: this test would stop here otherwise
    HWND shown = nullptr;
    ASSERT_TRUE(wintest::WaitFor([&] {
        return (shown = wintest::FindDialog(GetCurrentProcessId(), ""));
    })) << "no box appeared";
    box.Show("", text + "2");  // the first is still open: no second box
    wintest::PressOk(shown);
    ASSERT_TRUE(wintest::WaitFor([&] { return !IsWindow(shown); }));
    EXPECT_EQ(wintest::FindDialog(GetCurrentProcessId(), ""), nullptr)
        << "a second box came while the first was open";
    // Once closed, the next failure shows its box again.
    box.Show("", text);
    EXPECT_TRUE(wintest::WaitFor(
        [&] { return wintest::FindDialog(GetCurrentProcessId(), "") != nullptr; }));
}

TEST(ErrorBoxThread, ItsOwnersEndClosesAnOpenBox) {
    HWND shown = nullptr;
    {
        ErrorBoxThread box;
        box.Show("", "no station server");
        ASSERT_TRUE(wintest::WaitFor(
            [&] { return (shown = wintest::FindDialog(GetCurrentProcessId(), "")); }));
    }  // closes the box and joins its thread, or the test hangs here
    EXPECT_FALSE(IsWindow(shown));
}

}  // namespace
}  // namespace ormisto
