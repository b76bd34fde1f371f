#include "host/host_program.h"

namespace ormisto {

// The object goes first, as the implicit argument of a method does. The 32-bit
// Windows host passes it in a register convention of its own; that form
// replaces this one in the Windows build.
bool HostMethod::Call(void* record) const {
    if (code == nullptr) return false;
    using Code = bool (*)(void*, void*);
    return reinterpret_cast<Code>(code)(object, record);
}

}  // namespace ormisto
