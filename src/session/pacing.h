#pragma once
// The pauses of the polling loop. The defaults are the station's; tests make
// them short so that a dialogue counted in visits need not take wall time.
// The plug-in holds one and hands it to every line it starts.

#include <chrono>
#include <cstdint>
#include <functional>

namespace ormisto {

// A line with a single console pauses this long per pass.
inline constexpr int32_t kCycleTime = 50;
// How often a line whose port has gone tries to open it again.
inline constexpr std::chrono::milliseconds kPortRetry{3000};

using SessionTime = std::chrono::steady_clock::time_point;
// Where the dialogue reads the time: the steady clock, or a test's.
using SessionClock = std::function<SessionTime()>;

struct SessionPacing {
    std::chrono::milliseconds startPause{1000};  // before the first remote call
    std::chrono::milliseconds singleConsolePause{
        kCycleTime};                          // per pass on a line with one console
    std::chrono::milliseconds visitPause{5};  // before every visit
    // A dispensing whose end the host never reports gives the console back
    // after this long; no real dispensing comes near it.
    std::chrono::milliseconds dispensingBound{std::chrono::hours(1)};
    // Wall time, whatever the line's pace: a customer who presses nothing this
    // long in the dialogue is timed out, and a closing text stays this long.
    std::chrono::milliseconds waitTime{20000};
    std::chrono::milliseconds messageTime{3000};
    SessionClock clock = &std::chrono::steady_clock::now;
    std::chrono::milliseconds portRetry{kPortRetry};
    // How long a line waits for the station server's answer to one call.
    std::chrono::milliseconds callTimeout{30000};
};

}  // namespace ormisto
