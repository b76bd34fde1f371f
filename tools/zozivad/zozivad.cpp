// The plug-in calls nothing here; one exported function lets a person check
// with a symbol lister that the right library was picked up.
extern "C" __attribute__((visibility("default"))) const char* ZoZivadName() {
    return "zoZivad stand-in";
}
