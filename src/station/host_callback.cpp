/*
 * Guards the host's method reference with a mutex, and calls through a copy taken under it,
 * without holding it.
 */
#include "station/host_callback.h"

namespace ormisto {

HostCallback& HostCallback::operator=(const HostMethod& method) {
    std::lock_guard lock(lock_);
    method_ = method;
    return *this;
}

HostMethod HostCallback::Get() const {
    std::lock_guard lock(lock_);
    return method_;
}

bool HostCallback::Call(void* record) const {
    return Get().Call(record);
}

}  // namespace ormisto
