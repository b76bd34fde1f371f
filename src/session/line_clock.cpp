/*
 * Holds one clock for the whole process behind a mutex, null standing for the steady clock.
 */
#include "session/line_clock.h"

#include <memory>
#include <mutex>
#include <utility>

namespace ormisto {

namespace {

std::mutex clockLock;
std::shared_ptr<const LineClock> installed;  // under clockLock

}  // namespace

std::chrono::steady_clock::time_point LineNow() {
    std::shared_ptr<const LineClock> clock;
    {
        std::lock_guard lock(clockLock);
        // The copy keeps a clock alive while it runs unlocked, even if SetLineClock replaces it
        // meanwhile.
        clock = installed;
    }
    if (clock && *clock) return (*clock)();
    return std::chrono::steady_clock::now();
}

void SetLineClock(LineClock clock) {
    auto shared = clock ? std::make_shared<const LineClock>(std::move(clock)) : nullptr;
    std::lock_guard lock(clockLock);
    installed = std::move(shared);
}

}  // namespace ormisto
