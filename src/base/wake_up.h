#pragma once
// A wake-up that one thread waits on and any thread gives. On Windows the
// wait dispatches the waiting thread's messages when that thread is one of
// the plug-in's own single-threaded COM apartments (it says so with a
// ServingMessages for its life): such a thread must go on serving calls into
// the objects it made (and the host's callback may make some there) while it
// waits, or every other apartment that uses them blocks. The host's own
// threads are never pumped behind the host's back: on them, as elsewhere, it
// is a plain wait.

#include <chrono>
#include <memory>

namespace ormisto {

class WakeUp {
  public:
    using Clock = std::chrono::steady_clock;

    WakeUp();
    ~WakeUp();
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    // Any thread, never blocks. Kept until a wait takes it: a wake given
    // before the wait is not lost, and several count as one.
    void Wake();
    // Drops a wake that no wait has taken yet.
    void Reset();
    // True when woken (the wake is taken), false when the deadline came first.
    bool WaitUntil(Clock::time_point deadline);
    bool WaitFor(Clock::duration bound) { return WaitUntil(Clock::now() + bound); }

    // Until `ready()` holds or the deadline passed; answers `ready()`. The
    // waker changes what `ready` reads first, then wakes.
    template <class Ready>
    bool WaitUntil(Clock::time_point deadline, Ready ready) {
        while (!ready())
            if (!WaitUntil(deadline)) return ready();
        return true;
    }

  private:
    struct State;  // the backend's (wake_up_posix.cpp, wake_up_win.cpp)
    std::unique_ptr<State> state_;
};

// For its life, every WakeUp wait on the thread that made it serves the
// thread's messages (Windows). Made on the thread it speaks for, by the
// thread's own frame; it nests.
class ServingMessages {
  public:
    ServingMessages() { ++Depth(); }
    ~ServingMessages() { --Depth(); }
    ServingMessages(const ServingMessages&) = delete;
    ServingMessages& operator=(const ServingMessages&) = delete;

    static bool OnThisThread() { return Depth() > 0; }

  private:
    static int& Depth() {
        thread_local int depth = 0;
        return depth;
    }
};

}  // namespace ormisto
