// The load-time hook of the plug-in module on Windows: the start-up services
// run in DllMain's process attach, on the thread that loads the library, so no
// export can be reached before them. Built into the module only.
//
// DllMain runs under the loader lock: it does what start-up needs (a mutex,
// the utility library, the refusal box) and nothing more.
#include <windows.h>

#include "plugin/module_services.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        ormisto::LoadModuleServices();
    } else if (reason == DLL_PROCESS_DETACH) {
        // When the process is ending (reserved set) the other libraries may be
        // gone already and the system releases the handles anyway; the static
        // objects, destroyed after this, must not wait for the ended threads.
        if (reserved == nullptr)
            ormisto::UnloadModuleServices();
        else
            ormisto::NoteProcessEnding();
    }
    return TRUE;
}
