#pragma once
// Raising the priority of the calling thread. Best effort: where the system
// refuses (no privilege), the thread simply keeps its priority.

namespace ormisto {

enum class ThreadPriority {
    kHighest,       // the writer thread
    kTimeCritical,  // the event thread, which must see the echo at once
};

void RaiseCurrentThreadPriority(ThreadPriority priority);

}  // namespace ormisto
