/*
 * Builds the plug-in's paths under one root, read from the environment at each call; no folder is
 * created here.
 */
#include <cstdlib>

#include "shell/paths.h"

namespace ormisto {

std::filesystem::path StationRoot() {
    const char* root = std::getenv("ORMISTO_ROOT");
    // An empty variable counts as unset, since an empty root would make the paths relative.
    return (root != nullptr && *root != '\0') ? std::filesystem::path(root)
                                              : std::filesystem::path("/var/lib/ormisto");
}

std::filesystem::path WindowsDirectory() {
    return StationRoot() / "WINDOWS";
}

std::filesystem::path LogFilePath() {
    return StationRoot() / "ZOLT" / "LogFiles" / "Ormisto.log";
}

std::string GetCnfIniPath() {
    return (WindowsDirectory() / "cnf.INI").string();
}

std::string GetGsmIniPath() {
    return (WindowsDirectory() / "rqgsm.INI").string();
}

}  // namespace ormisto
