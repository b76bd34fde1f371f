#include <pthread.h>
#include <sched.h>

#include "serial/thread_priority.h"

namespace ormisto {
namespace {

// Real-time scheduling puts the port's threads ahead of every ordinary thread,
// as the time-critical and highest levels do on Windows; low real-time levels
// keep the kernel's own threads ahead of them.
bool RaiseTo(ThreadPriority priority) {
    const int lowest = sched_get_priority_min(SCHED_FIFO);
    if (lowest < 0) return false;
    sched_param param{};
    param.sched_priority = lowest + (priority == ThreadPriority::kTimeCritical ? 2 : 1);
    // Without the privilege this fails, and the thread goes on at its priority.
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

}  // namespace

void RaiseCurrentThreadPriority(ThreadPriority priority) {
    (void)RaiseTo(priority);
}

RaisedThreadPriority::RaisedThreadPriority(ThreadPriority priority) {
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy_, &param) != 0) return;
    level_ = param.sched_priority;
    raised_ = RaiseTo(priority);
}

RaisedThreadPriority::~RaisedThreadPriority() {
    if (!raised_) return;
    sched_param param{};
    param.sched_priority = level_;
    (void)pthread_setschedparam(pthread_self(), policy_, &param);
}

}  // namespace ormisto
