// The plug-in calls nothing here; one exported function lets a person check
// with a symbol lister that the right library was picked up.
#include "base/platform.h"

ORMISTO_PUBLIC const char* ZoZivadName() {
    return "zoZivad stand-in";
}
