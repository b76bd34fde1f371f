#pragma once
// The pauses of the polling loop. The defaults are the station's; tests make
// them short so that a dialogue counted in visits need not take wall time.

#include <chrono>
#include <cstdint>

namespace ormisto {

// A line with a single console pauses this long per pass, and the session
// timers go down by this much on every visit, whatever the visit took.
inline constexpr int32_t kCycleTime = 50;
// How often a line whose port has gone tries to open it again.
inline constexpr std::chrono::milliseconds kPortRetry{3000};

struct SessionPacing {
    std::chrono::milliseconds startPause{1000};  // before the first remote call
    std::chrono::milliseconds singleConsolePause{
        kCycleTime};                          // per pass on a line with one console
    std::chrono::milliseconds visitPause{5};  // before every visit
    // A dispensing whose end the host never reports gives the console back
    // after this long; no real dispensing comes near it.
    std::chrono::milliseconds dispensingBound{std::chrono::hours(1)};
    std::chrono::milliseconds portRetry{kPortRetry};
};

SessionPacing GetSessionPacing();
void SetSessionPacing(const SessionPacing& pacing);

}  // namespace ormisto
