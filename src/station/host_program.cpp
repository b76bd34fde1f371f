#include "station/host_program.h"

namespace ormisto {

// The object goes first, as the implicit argument of a method does: in the
// platform's C convention that is RCX and RDX with the answer in AL on 64-bit
// Windows, RDI and RSI on Linux. The 32-bit Windows host uses a register
// convention of its own (host_program_register.cpp).
bool HostMethod::Call(void* record) const {
    if (code == nullptr) return false;
    using Code = bool (*)(void*, void*);
    return reinterpret_cast<Code>(code)(object, record);
}

}  // namespace ormisto
