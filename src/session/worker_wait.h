#pragma once
// How a station worker's lane waits for work and is woken. A lane is a
// single-threaded COM apartment on Windows and must keep its messages moving
// while it waits; every wait of the worker goes through here, so that the
// wait it needs is chosen in this one place. One thread waits, any wakes.

#include <condition_variable>
#include <mutex>

namespace ormisto {

class WorkerWait {
  public:
    // The waker changes what the waiter looks at (under its own lock) first,
    // then wakes it. A wake before the wait is not lost.
    void Wake() {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        woken_up_.notify_one();
    }
    // Returns once `ready` (which takes the waker's lock itself) holds.
    template <typename Ready>
    void Until(Ready ready) {
        while (!ready()) {
            std::unique_lock lock(mutex_);
            woken_up_.wait(lock, [this] { return woken_; });
            woken_ = false;
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable woken_up_;
    bool woken_ = false;
};

}  // namespace ormisto
