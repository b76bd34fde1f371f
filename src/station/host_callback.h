#pragma once
// A callback the host handed over, as the line threads call it while the
// host's own thread may replace it.

#include <mutex>

#include "station/host_program.h"

namespace ormisto {

// A host method reference that one thread may replace while another calls it.
// The call itself runs without any lock of the plug-in held.
class HostCallback {
  public:
    HostCallback() = default;
    HostCallback(const HostCallback&) = delete;
    HostCallback& operator=(const HostCallback&) = delete;

    HostCallback& operator=(const HostMethod& method);
    HostMethod Get() const;
    // Calls the method; with no method in place (before start, after stop) the
    // answer is false.
    bool Call(void* record) const;

  private:
    mutable std::mutex lock_;
    HostMethod method_;
};

}  // namespace ormisto
