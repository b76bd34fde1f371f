#include <windows.h>

#include <cstdint>

#include "station/host_call_error.h"
#include "station/host_call_guard.h"
#include "station/host_program.h"

// On 64-bit Windows the host's methods take the object in RCX and the record
// in RDX and answer in AL, the platform's own convention.
//
// The call runs inside a frame whose unwind information names a handler of the
// plug-in's own: a structured exception that the host's method raises and does
// not handle itself (a Delphi host's "raise") stops there. The handler has the
// system unwind the host's frames (their own cleanup runs) and resume the call
// frame at its catch point, with the exception's code in EAX.
asm(R"(
    .text
    .globl ormisto_guarded_method_call
    .def ormisto_guarded_method_call; .scl 2; .type 32; .endef
    .seh_proc ormisto_guarded_method_call
ormisto_guarded_method_call:
    pushq %rbx
    .seh_pushreg %rbx
    subq $32, %rsp
    .seh_stackalloc 32
    .seh_endprologue
    .seh_handler ormisto_guarded_method_handler, @except
    movq %r9, %rbx
    movq %rcx, %rax
    movq %rdx, %rcx
    movq %r8, %rdx
    call *%rax
    movzbl %al, %eax
.Lormisto_method_done:
    addq $32, %rsp
    popq %rbx
    ret
    .globl ormisto_guarded_method_caught
ormisto_guarded_method_caught:
    movl %eax, (%rbx)
    movl $-1, %eax
    jmp .Lormisto_method_done
    .seh_endproc
)");

extern "C" void ormisto_guarded_method_caught();

extern "C" EXCEPTION_DISPOSITION ormisto_guarded_method_handler(EXCEPTION_RECORD* exception,
                                                                void* frame, CONTEXT*,
                                                                DISPATCHER_CONTEXT* dispatch) {
    if ((exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0)
        return ExceptionContinueSearch;
    const auto code = static_cast<std::uintptr_t>(exception->ExceptionCode);
    ::RtlUnwindEx(frame, reinterpret_cast<void*>(&ormisto_guarded_method_caught), exception,
                  reinterpret_cast<void*>(code), dispatch->ContextRecord, dispatch->HistoryTable);
    return ExceptionContinueSearch;  // not reached: the unwind resumes the call frame
}

namespace ormisto {

bool HostMethod::Call(void* record) const {
    if (code == nullptr) return false;
    uint32_t exceptionCode = 0;
    const int32_t answer = ormisto_guarded_method_call(code, object, record, &exceptionCode);
    if (answer < 0) ThrowHostException(exceptionCode);
    return answer != 0;
}

}  // namespace ormisto
