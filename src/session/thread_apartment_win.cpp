#include <objbase.h>

#include "session/thread_apartment.h"

namespace ormisto {

// A thread already in an apartment of another kind keeps it (the call fails
// with RPC_E_CHANGED_MODE): what matters to the host is that COM is usable.
ThreadApartment::ThreadApartment()
    : entered_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

ThreadApartment::~ThreadApartment() {
    if (entered_) ::CoUninitialize();
}

}  // namespace ormisto
