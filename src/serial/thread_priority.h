#pragma once
// Raising the priority of the calling thread. Best effort: where the system
// refuses (no privilege), the thread simply keeps its priority.

namespace ormisto {

enum class ThreadPriority {
    kHighest,       // the writer thread; a line's thread while it exchanges
    kTimeCritical,  // the event thread, which must see the echo at once
};

void RaiseCurrentThreadPriority(ThreadPriority priority);

// Raises the calling thread for the time-critical part of its work and gives
// it back its own priority at the end: a line's thread waits on the console
// at the port threads' pace, but calls the station server and the host at its
// own. Made and destroyed on the same thread.
class RaisedThreadPriority {
  public:
    explicit RaisedThreadPriority(ThreadPriority priority);
    ~RaisedThreadPriority();
    RaisedThreadPriority(const RaisedThreadPriority&) = delete;
    RaisedThreadPriority& operator=(const RaisedThreadPriority&) = delete;

  private:
    // The thread's own scheduling as the platform keeps it.
    int policy_ = 0;
    int level_ = 0;
    bool raised_ = false;
};

}  // namespace ormisto
