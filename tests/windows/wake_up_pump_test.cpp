// The wake-up's wait on Windows serves the waiting thread's messages on a
// thread that says it is one of the plug-in's apartments: what another thread
// posts or sends to a window of the waiting thread is handled during the wait,
// as a single-threaded COM apartment needs for the calls into its objects. A
// thread that has not said so (the host's) is not pumped behind its back.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/wake_up.h"

namespace ormisto {
namespace {

using namespace std::chrono_literals;

constexpr UINT kPing = WM_APP + 7;

WakeUp* g_pinged = nullptr;  // the window's procedure wakes it

LRESULT CALLBACK PingWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message != kPing) return DefWindowProcA(window, message, w, l);
    g_pinged->Wake();
    return 42;
}

class PingWindow {
  public:
    PingWindow() {
        WNDCLASSA cls{};
        cls.lpfnWndProc = PingWindowProc;
        cls.hInstance = GetModuleHandleA(nullptr);
        cls.lpszClassName = "OrmistoWakeUpPing";
        RegisterClassA(&cls);
        window_ = CreateWindowExA(0, cls.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  cls.hInstance, nullptr);
    }
    ~PingWindow() { DestroyWindow(window_); }
    HWND get() const { return window_; }

  private:
    HWND window_ = nullptr;
};

// The thread waits on one wake-up; only its window's procedure, run by the
// wait's dispatching, gives the other.
class WakeUpPumping : public ::testing::TestWithParam<bool> {};

TEST_P(WakeUpPumping, AMessageForTheWaitingThreadIsHandledDuringTheWait) {
    const bool sent = GetParam();
    const ServingMessages serving;
    WakeUp pinged;
    g_pinged = &pinged;
    PingWindow window;
    ASSERT_NE(window.get(), nullptr);
    std::atomic<LRESULT> answer{0};
    std::thread other([&, target = window.get()] {
        if (sent)
            answer = SendMessageA(target, kPing, 0, 0);
        else
            PostMessageA(target, kPing, 0, 0);
    });
    const auto start = WakeUp::Clock::now();
    EXPECT_TRUE(pinged.WaitFor(60s));
    EXPECT_LT(WakeUp::Clock::now() - start, 30s);
    other.join();
    if (sent) {
        EXPECT_EQ(answer.load(), 42);
    }
    g_pinged = nullptr;
}

INSTANTIATE_TEST_SUITE_P(PostedOrSent, WakeUpPumping, ::testing::Values(false, true));

TEST(WakeUpOnAHostThread, APostedMessageWaitsForTheHostsOwnLoop) {
    WakeUp pinged;
    g_pinged = &pinged;
    PingWindow window;
    ASSERT_NE(window.get(), nullptr);
    ASSERT_TRUE(PostMessageA(window.get(), kPing, 0, 0));
    EXPECT_FALSE(pinged.WaitFor(200ms)) << "the host's message was dispatched by the wait";
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EXPECT_TRUE(pinged.WaitFor(0ms)) << "the host's own loop handles it";
    g_pinged = nullptr;
}

}  // namespace
}  // namespace ormisto
