// The three functions the host calls. Filled in with the plug-in lifecycle.
#include <cstdint>

#include "base/platform.h"

ORMISTO_EXPORT void StartAutoTerm(void*, int32_t, void*, void*, void*, void*) {}
ORMISTO_EXPORT void StopAutoTerm(void) {}
