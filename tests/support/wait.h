#pragma once
// The one way a test waits: for a condition, polled, with a generous bound,
// so that a loaded machine makes a test slower, never red. Header-only: the
// Windows tests use it too.

#include <chrono>
#include <functional>
#include <thread>

namespace ormisto::test {

inline constexpr std::chrono::milliseconds kWaitBound = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kPollInterval{5};

// Polls the condition until it holds or the bound passes; true when it held.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds bound = kWaitBound,
                    std::chrono::milliseconds interval = kPollInterval) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(interval);
    }
    return true;
}

}  // namespace ormisto::test
