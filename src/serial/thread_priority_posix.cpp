#include <pthread.h>
#include <sched.h>

#include "serial/thread_priority.h"

namespace ormisto {

// Real-time scheduling puts the port's threads ahead of every ordinary thread,
// as the time-critical and highest levels do on Windows; low real-time levels
// keep the kernel's own threads ahead of them.
void RaiseCurrentThreadPriority(ThreadPriority priority) {
    const int lowest = sched_get_priority_min(SCHED_FIFO);
    if (lowest < 0) return;
    sched_param param{};
    param.sched_priority = lowest + (priority == ThreadPriority::kTimeCritical ? 2 : 1);
    // Without the privilege this fails, and the thread goes on at its priority.
    (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

}  // namespace ormisto
