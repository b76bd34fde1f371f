#pragma once
// How the station worker's threads wait for work and are woken. A thread of
// a single-threaded apartment on Windows must keep its messages moving while
// it waits; every wait of the worker goes through here, so that the wait it
// needs is chosen in this one place.

#include <condition_variable>
#include <mutex>

namespace ormisto {

class WorkerWait {
  public:
    // Waits on `lock` (held on this wait's mutex) until `ready` holds.
    template <typename Ready>
    void Until(std::unique_lock<std::mutex>& lock, Ready ready) {
        woken_.wait(lock, ready);
    }
    // Wakes every waiter; the caller changed what they wait for under the mutex.
    void WakeAll() { woken_.notify_all(); }
    std::mutex& Mutex() { return mutex_; }

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
};

}  // namespace ormisto
