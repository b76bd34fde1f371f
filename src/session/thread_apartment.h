#pragma once
// The apartment of a thread that calls into the host. The host's callback runs
// on the exchange thread and may use COM itself (its own database access), so
// on Windows that thread is a single-threaded apartment for its whole life,
// and its waits serve its messages (ServingMessages); elsewhere there is
// nothing to enter.

#include "base/wake_up.h"

namespace ormisto {

class ThreadApartment {
  public:
    ThreadApartment();
    ~ThreadApartment();
    ThreadApartment(const ThreadApartment&) = delete;
    ThreadApartment& operator=(const ThreadApartment&) = delete;

  private:
    // Only an apartment this object entered is left again (Windows only).
    [[maybe_unused]] bool entered_ = false;
    const ServingMessages serving_;
};

}  // namespace ormisto
