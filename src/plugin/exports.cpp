// The three functions the host calls. They only forward to the module's
// plug-in object, which keeps every exception inside the module.
#include <cstdint>

#include "base/platform.h"
#include "config/window_library.h"
#include "plugin/plugin.h"

ORMISTO_EXPORT void ORMISTO_STDCALL StartAutoTerm(void* app, int32_t /*unused*/, void* code1,
                                                  void* object1, void* code2, void* object2) {
    ormisto::StartModulePlugin(ormisto::PlatformWindowLibrary(), app,
                               ormisto::HostMethod{code1, object1},
                               ormisto::HostMethod{code2, object2});
}

ORMISTO_EXPORT void ORMISTO_STDCALL StopAutoTerm(void) {
    ormisto::StopModulePlugin();
}

// Only the dispenser and the nozzle mean anything to the plug-in; the host's
// strings and array are neither changed nor released here.
ORMISTO_EXPORT void ORMISTO_STDCALL EndTransEx(uint32_t dispenser, uint32_t nozzle,
                                               const char* /*s3*/, const char* /*s4*/,
                                               uint32_t /*a5*/, uint32_t /*a6*/, uint32_t /*a7*/,
                                               uint32_t /*a8*/, uint32_t /*a9*/, uint32_t /*a10*/,
                                               uint32_t /*a11*/, uint32_t /*a12*/,
                                               const uint8_t* /*a13*/, int32_t /*a14*/) {
    ormisto::EndModuleTransaction(dispenser, nozzle);
}
