#include <windows.h>

#include <algorithm>

#include "base/errors.h"
#include "base/text.h"
#include "base/wake_up.h"

namespace ormisto {

using namespace text_literals;

struct WakeUp::State {
    HANDLE event = nullptr;  // auto-reset: a wait takes the wake
};

namespace {

// Whatever has come for this thread: sent messages are served by the peek
// itself, posted ones are dispatched here.
void DispatchWaitingMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

DWORD MillisecondsUntil(WakeUp::Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - WakeUp::Clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<DWORD>(std::min<long long>(left.count(), INFINITE - 1));
}

}  // namespace

WakeUp::WakeUp() : state_(std::make_unique<State>()) {
    state_->event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (state_->event == nullptr) throw Exception(std::string("не создано событие ожидания"_cp));
}

WakeUp::~WakeUp() {
    CloseHandle(state_->event);
}

void WakeUp::Wake() {
    SetEvent(state_->event);
}

void WakeUp::Reset() {
    ResetEvent(state_->event);
}

// MWMO_INPUTAVAILABLE: a message that came before the wait, and that an
// earlier peek saw without taking, still ends it.
bool WakeUp::WaitUntil(Clock::time_point deadline) {
    if (!ServingMessages::OnThisThread())
        return WaitForSingleObject(state_->event, MillisecondsUntil(deadline)) == WAIT_OBJECT_0;
    for (;;) {
        const DWORD woke = MsgWaitForMultipleObjectsEx(
            1, &state_->event, MillisecondsUntil(deadline), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0) return true;
        if (woke == WAIT_OBJECT_0 + 1) {
            DispatchWaitingMessages();
            continue;
        }
        // A wait that the system refuses outright still waits, without the
        // messages, rather than spin until the deadline.
        if (woke == WAIT_FAILED)
            return WaitForSingleObject(state_->event, MillisecondsUntil(deadline)) == WAIT_OBJECT_0;
        if (Clock::now() >= deadline) return false;
    }
}

}  // namespace ormisto
