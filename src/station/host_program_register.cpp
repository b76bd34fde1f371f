#include <cstdint>

#include "station/host_call_error.h"
#include "station/host_call_guard.h"
#include "station/host_program.h"

// The 32-bit Windows host's methods take their object in EAX and their first
// argument in EDX, and answer a Boolean in AL; ECX is free for them to use, as
// are EAX and EDX. Nothing goes on the stack, so there is nothing to remove.
//
// The host reports its failures as structured exceptions (a Delphi host's
// "raise"). This module unwinds its own exceptions with DWARF tables, which no
// structured exception ever meets, so the call runs inside a registration
// record of its own on the thread's chain at fs:[0]. Its handler lets the
// system unwind the host's frames above it (the host's own cleanup runs), then
// resumes the call's frame with the exception's code.
//
// The record on the stack, from fs:[0]: next record, handler, the call frame's
// EBP. The handler finds the frame again through the record's address.
asm(R"(
    .text
    .globl _ormisto_guarded_register_call
    .def _ormisto_guarded_register_call; .scl 2; .type 32; .endef
_ormisto_guarded_register_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl %ebp
    pushl $_ormisto_guarded_register_handler
    pushl %fs:0
    movl %esp, %fs:0
    movl 12(%ebp), %eax
    movl 16(%ebp), %edx
    call *8(%ebp)
    movzbl %al, %eax
.Lormisto_register_unlink:
    movl (%esp), %ecx
    movl %ecx, %fs:0
    addl $12, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
.Lormisto_register_caught:
    movl 20(%ebp), %ecx
    movl %eax, (%ecx)
    movl $-1, %eax
    jmp .Lormisto_register_unlink

    .def _ormisto_guarded_register_handler; .scl 3; .type 32; .endef
_ormisto_guarded_register_handler:
    movl 4(%esp), %eax
    testl $6, 4(%eax)
    jnz .Lormisto_register_search
    movl 8(%esp), %ecx
    pushl $0
    pushl %eax
    pushl $.Lormisto_register_caught
    pushl %ecx
    call _RtlUnwind@16
    movl 4(%esp), %eax
    movl (%eax), %eax
    movl 8(%esp), %esp
    movl 8(%esp), %ebp
    jmp .Lormisto_register_caught
.Lormisto_register_search:
    movl $1, %eax
    ret
)");

namespace ormisto {

bool HostMethod::Call(void* record) const {
    if (code == nullptr) return false;
    uint32_t exceptionCode = 0;
    const int32_t answer = ormisto_guarded_register_call(code, object, record, &exceptionCode);
    if (answer < 0) ThrowHostException(exceptionCode);
    return answer != 0;
}

}  // namespace ormisto
