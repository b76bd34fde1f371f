// The wake-up's contract, the same on every backend (this file also runs in
// the Windows platform tests under wine).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/wake_up.h"

namespace ormisto {
namespace {

using namespace std::chrono_literals;

// The wake is a stored flag, not a counter. The zero wait cannot sleep, so its success shows that
// the flag was set beforehand, and the second wait fails because the first one cleared it.
TEST(WakeUp, AWakeGivenBeforeTheWaitIsKeptAndTakenOnce) {
    WakeUp wake;
    wake.Wake();
    wake.Wake();
    EXPECT_TRUE(wake.WaitFor(0ms));
    EXPECT_FALSE(wake.WaitFor(10ms)) << "two wakes before one wait count as one";
}

TEST(WakeUp, ResetDropsAWakeNotYetTaken) {
    WakeUp wake;
    wake.Wake();
    wake.Reset();
    EXPECT_FALSE(wake.WaitFor(10ms));
}

TEST(WakeUp, AnotherThreadsWakeEndsTheWaitLongBeforeItsDeadline) {
    WakeUp wake;
    std::atomic<bool> ready{false};
    // Taken before the thread starts, so the measured time includes starting it. The 30 s bound
    // tells a real wake from a wait that ran out its 60 s.
    const auto start = WakeUp::Clock::now();
    std::thread waker([&] {
        ready = true;
        wake.Wake();
    });
    EXPECT_TRUE(wake.WaitUntil(start + 60s, [&] { return ready.load(); }));
    EXPECT_LT(WakeUp::Clock::now() - start, 30s);
    waker.join();
}

TEST(WakeUp, AWaitForAConditionThatNeverHoldsEndsAtItsDeadline) {
    WakeUp wake;
    int checks = 0;
    const auto deadline = WakeUp::Clock::now() + 50ms;
    EXPECT_FALSE(wake.WaitUntil(deadline, [&] {
        ++checks;
        return false;
    }));
    EXPECT_GE(WakeUp::Clock::now(), deadline);
    // An exact count also shows that the wait sleeps instead of polling its condition.
    EXPECT_EQ(checks, 2) << "once before the wait, once at its deadline";
}

}  // namespace
}  // namespace ormisto
