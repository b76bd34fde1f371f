// The load-time hook of the plug-in module: the start-up services run while
// the host's dlopen loads the library, ahead of every other initialiser of the
// module (priority 101, the first one not reserved), so no export can be
// reached before them. Built into the module only: test programs that link
// the core library do not run it.
#include "plugin/module_services.h"

namespace {

__attribute__((constructor(101))) void OnModuleLoad() {
    ormisto::LoadModuleServices();
}

__attribute__((destructor(101))) void OnModuleUnload() {
    ormisto::UnloadModuleServices();
}

}  // namespace
