#include <windows.h>

#include "serial/thread_priority.h"

namespace ormisto {

void RaiseCurrentThreadPriority(ThreadPriority priority) {
    const int level = priority == ThreadPriority::kTimeCritical ? THREAD_PRIORITY_TIME_CRITICAL
                                                                : THREAD_PRIORITY_HIGHEST;
    (void)SetThreadPriority(GetCurrentThread(), level);
}

}  // namespace ormisto
