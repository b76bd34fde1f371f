// The part of the 32-bit system that the emulated host call test needs when
// the host's method raises: RaiseException's dispatch along the chain of
// registration records at fs:[0] and RtlUnwind's unwind of the records above a
// target, as Windows runs them (less the dispatcher's own nested record), and
// a host method that keeps a record of its own (a Delphi "try ... finally")
// and raises as a Delphi host does. Built into the probe module only; the test
// points the probe's import of RtlUnwind at FakeRtlUnwind.
#include <cstdint>

#include "base/platform.h"

namespace {

constexpr uint32_t kDelphiException = 0x0EEDFADE;
constexpr uint32_t kNonContinuable = 1;
constexpr uint32_t kUnwinding = 2;
constexpr int kContinueExecution = 0;
constexpr int kContinueSearch = 1;

struct ExceptionRecord {
    uint32_t code;
    uint32_t flags;
    ExceptionRecord* nested;
    void* address;
    uint32_t count;
    uintptr_t information[15];
};

struct Registration;
using Handler = int(__attribute__((cdecl)) *)(ExceptionRecord*, Registration*, void*, void*);

struct Registration {
    Registration* next;
    Handler handler;
};

Registration* const kChainEnd = reinterpret_cast<Registration*>(~uintptr_t{0});

Registration* ChainHead() {
    Registration* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void SetChainHead(Registration* head) {
    asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

// A CONTEXT as the handlers get it; none of the handlers here reads it.
struct Context {
    uint32_t words[179];
};

}  // namespace

// The exception flags the host method's own record saw, 0 if it was not called.
extern "C" {
__declspec(dllexport) uint32_t ProbeHostCleanupFlags = 0;
}

ORMISTO_PUBLIC void ORMISTO_STDCALL FakeRaiseException(uint32_t code, uint32_t flags,
                                                       uint32_t count, const uintptr_t* args) {
    ExceptionRecord record{code, flags, nullptr, nullptr, count, {}};
    for (uint32_t i = 0; i < count && i < 15; ++i) record.information[i] = args[i];
    Context context{};
    for (Registration* r = ChainHead(); r != kChainEnd; r = r->next)
        if (r->handler(&record, r, &context, nullptr) == kContinueExecution) return;
    __builtin_trap();  // unhandled: the process would end here
}

ORMISTO_PUBLIC void ORMISTO_STDCALL FakeRtlUnwind(Registration* target, void*,
                                                  ExceptionRecord* record, void*) {
    record->flags |= kUnwinding;
    Context context{};
    for (Registration* r = ChainHead(); r != target && r != kChainEnd; r = r->next) {
        r->handler(record, r, &context, nullptr);
        SetChainHead(r->next);
    }
}

namespace {

int __attribute__((cdecl)) HostCleanup(ExceptionRecord* record, Registration*, void*, void*) {
    ProbeHostCleanupFlags = record->flags;
    return kContinueSearch;
}

}  // namespace

// A method of the host in its register convention (object in EAX, record in
// EDX), which raises inside a block with cleanup of its own.
ORMISTO_PUBLIC __attribute__((regparm(2))) bool RaisingHostMethod(void*, void*) {
    Registration own{ChainHead(), &HostCleanup};
    SetChainHead(&own);
    FakeRaiseException(kDelphiException, kNonContinuable, 0, nullptr);
    SetChainHead(own.next);
    return true;
}
