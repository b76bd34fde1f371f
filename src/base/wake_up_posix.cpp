/*
 * A mutex-guarded flag outlives the notification: Wake sets it, and the wait that finds it set
 * clears it.
 */
#include <condition_variable>
#include <mutex>

#include "base/wake_up.h"

namespace ormisto {

struct WakeUp::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool woken = false;
};

WakeUp::WakeUp() : state_(std::make_unique<State>()) {}
WakeUp::~WakeUp() = default;

void WakeUp::Wake() {
    {
        std::lock_guard lock(state_->mutex);
        state_->woken = true;
    }
    state_->changed.notify_all();
}

void WakeUp::Reset() {
    std::lock_guard lock(state_->mutex);
    state_->woken = false;
}

bool WakeUp::WaitUntil(Clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    // The flag is tested before sleeping and after each wakeup, so spurious wakeups do not end the
    // wait.
    if (!state_->changed.wait_until(lock, deadline, [this] { return state_->woken; })) return false;
    // Cleared under the same lock, so one wake releases one waiter.
    state_->woken = false;
    return true;
}

}  // namespace ormisto
