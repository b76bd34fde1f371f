#pragma once
// How a station worker's lane waits for work and is woken. A lane is a
// single-threaded COM apartment on Windows and must keep its messages moving
// while it waits; every wait of the worker goes through here, on the
// plug-in's wake-up that serves them (base/wake_up.h). One thread waits, any
// wakes.

#include <chrono>

#include "base/wake_up.h"

namespace ormisto {

class WorkerWait {
  public:
    // The waker changes what the waiter looks at (under its own lock) first,
    // then wakes it. A wake before the wait is not lost.
    void Wake() { wakeUp_.Wake(); }
    // Returns once `ready` (which takes the waker's lock itself) holds.
    template <typename Ready>
    void Until(Ready ready) {
        // Bounded waits, one after another: no deadline near the clock's end.
        while (!wakeUp_.WaitUntil(WakeUp::Clock::now() + std::chrono::hours(1), ready)) {
        }
    }

  private:
    WakeUp wakeUp_;
};

}  // namespace ormisto
