/*
 * Keeps one process-wide pacing value behind a mutex; callers get copies, which a later set leaves
 * unchanged.
 */
#include "session/pacing.h"

#include <mutex>

namespace ormisto {

namespace {
std::mutex pacingLock;
SessionPacing pacing;
}  // namespace

SessionPacing GetSessionPacing() {
    std::lock_guard lock(pacingLock);
    return pacing;
}

void SetSessionPacing(const SessionPacing& value) {
    std::lock_guard lock(pacingLock);
    pacing = value;
}

}  // namespace ormisto
