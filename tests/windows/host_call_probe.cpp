// The host method call behind one export, so that the emulated call test can
// run the 32-bit call code exactly as the plug-in compiles it.
#include "base/platform.h"
#include "host/host_program.h"

ORMISTO_PUBLIC int ORMISTO_STDCALL ProbeHostCall(void* code, void* object, void* record) {
    return ormisto::HostMethod{code, object}.Call(record) ? 1 : 0;
}
