/*
 * Maps the two priorities onto Win32 thread levels; the scoped form saves the old level and
 * restores it only after a successful raise.
 */
#include <windows.h>

#include "serial/thread_priority.h"

namespace ormisto {
namespace {

int LevelOf(ThreadPriority priority) {
    return priority == ThreadPriority::kTimeCritical ? THREAD_PRIORITY_TIME_CRITICAL
                                                     : THREAD_PRIORITY_HIGHEST;
}

}  // namespace

void RaiseCurrentThreadPriority(ThreadPriority priority) {
    (void)SetThreadPriority(GetCurrentThread(), LevelOf(priority));
}

RaisedThreadPriority::RaisedThreadPriority(ThreadPriority priority) {
    level_ = GetThreadPriority(GetCurrentThread());
    // The error value is no real level, so raised_ stays false and the destructor leaves the
    // thread alone.
    if (level_ == THREAD_PRIORITY_ERROR_RETURN) return;
    raised_ = SetThreadPriority(GetCurrentThread(), LevelOf(priority)) != 0;
}

RaisedThreadPriority::~RaisedThreadPriority() {
    if (raised_) (void)SetThreadPriority(GetCurrentThread(), level_);
}

}  // namespace ormisto
