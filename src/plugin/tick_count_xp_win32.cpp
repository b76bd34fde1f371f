// GetTickCount64 for Windows XP, which lacks it. The toolchain's POSIX thread
// library (linked into the module) calls it for its timed waits through the
// import slot __imp__GetTickCount64@0; defined here, that slot is the module's
// own and the system's function is never imported. Built into the 32-bit
// module only.
#include <windows.h>

#include <atomic>
#include <cstdint>

namespace {

// The 32-bit count wraps every 49.7 days; the high part counts the wraps. Any
// caller seeing the count go down has met a wrap and moves the last value on
// (the thread library asks for the time at least once per wait, far more often
// than every 49 days).
std::atomic<uint64_t> lastTicks{0};

ULONGLONG WINAPI TickCount64() {
    uint64_t last = lastTicks.load(std::memory_order_relaxed);
    for (;;) {
        const uint32_t now = GetTickCount();
        uint64_t next = (last & ~uint64_t{0xFFFFFFFF}) | now;
        if (now < static_cast<uint32_t>(last)) next += uint64_t{1} << 32;
        if (next <= last) return last;  // another thread moved it on meanwhile
        if (lastTicks.compare_exchange_weak(last, next, std::memory_order_relaxed)) return next;
    }
}

}  // namespace

extern "C" {
// The import slot's name as the 32-bit toolchain spells it.
ULONGLONG(WINAPI* ormisto_tick_count_64)() asm("__imp__GetTickCount64@0") = &TickCount64;
}
