#pragma once
// The pauses of the polling loop. The defaults are the station's; tests make
// them short so that a dialogue counted in visits need not take wall time.

#include <chrono>

namespace ormisto {

struct SessionPacing {
    std::chrono::milliseconds startPause{1000};        // before the first remote call
    std::chrono::milliseconds singleConsolePause{50};  // per pass on a line with one console
    std::chrono::milliseconds visitPause{5};           // before every visit
};

SessionPacing GetSessionPacing();
void SetSessionPacing(const SessionPacing& pacing);

}  // namespace ormisto
