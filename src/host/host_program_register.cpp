#include <cstdint>

#include "host/host_program.h"

namespace ormisto {

// The 32-bit Windows host's methods take their object in EAX and their first
// argument in EDX, and answer a Boolean in AL; ECX is free for them to use, as
// are EAX and EDX. Nothing goes on the stack, so there is nothing to remove.
bool HostMethod::Call(void* record) const {
    if (code == nullptr) return false;
    auto eax = reinterpret_cast<std::uintptr_t>(object);
    auto edx = reinterpret_cast<std::uintptr_t>(record);
    void* const target = code;
    asm volatile("call *%[target]"
                 : "+a"(eax), "+d"(edx)
                 : [target] "r"(target)
                 : "ecx", "memory", "cc");
    return (eax & 0xFFu) != 0;
}

}  // namespace ormisto
