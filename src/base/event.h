#pragma once
// A waitable event with the semantics the serial layer and the link driver rely
// on: manual-reset events stay signalled until reset; auto-reset events release
// one waiter and reset themselves.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ormisto {

class Event {
  public:
    enum class Reset { Manual, Auto };

    explicit Event(Reset mode, bool initiallySignalled = false)
        : mode_(mode), signalled_(initiallySignalled) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set() {
        {
            std::lock_guard lock(mutex_);
            signalled_ = true;
        }
        if (mode_ == Reset::Manual)
            cv_.notify_all();
        else
            cv_.notify_one();
    }

    void ResetEvent() {
        std::lock_guard lock(mutex_);
        signalled_ = false;
    }

    // True when the event was signalled within the timeout.
    bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
        if (mode_ == Reset::Auto) signalled_ = false;
        return true;
    }

    void WaitForever() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return signalled_; });
        if (mode_ == Reset::Auto) signalled_ = false;
    }

    bool IsSet() const {
        std::lock_guard lock(mutex_);
        return signalled_;
    }

  private:
    const Reset mode_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_;
};

}  // namespace ormisto
