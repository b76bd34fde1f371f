#pragma once
// The clock of a line's health rules (when a silent console is visited again,
// how long it or a port was gone): the steady clock, unless a test has put its
// own in its place to drive those rules without waiting.

#include <chrono>
#include <functional>

namespace ormisto {

using LineClock = std::function<std::chrono::steady_clock::time_point()>;

std::chrono::steady_clock::time_point LineNow();
// From any thread; an empty clock puts the steady clock back.
void SetLineClock(LineClock clock);

}  // namespace ormisto
