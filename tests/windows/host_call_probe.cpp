// The host method call behind two exports, so that the emulated call test can
// run the 32-bit call code exactly as the plug-in compiles it: the call as the
// plug-in makes it, and its structured-exception frame on its own (whose
// caught exception the first turns into a C++ exception).
#include <cstdint>

#include "base/platform.h"
#include "station/host_call_guard.h"
#include "station/host_program.h"

ORMISTO_PUBLIC int ORMISTO_STDCALL ProbeHostCall(void* code, void* object, void* record) {
    return ormisto::HostMethod{code, object}.Call(record) ? 1 : 0;
}

ORMISTO_PUBLIC int ORMISTO_STDCALL ProbeGuardedCall(void* code, void* object, void* record,
                                                    uint32_t* exceptionCode) {
    return ormisto_guarded_register_call(code, object, record, exceptionCode);
}
