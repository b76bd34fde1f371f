#include <cstdlib>

#include "shell/paths.h"

namespace ormisto {

namespace {

std::filesystem::path Root() {
    const char* root = std::getenv("ORMISTO_ROOT");
    return (root != nullptr && *root != '\0') ? std::filesystem::path(root)
                                              : std::filesystem::path("/var/lib/ormisto");
}

}  // namespace

std::filesystem::path WindowsDirectory() { return Root() / "WINDOWS"; }

std::filesystem::path LogFilePath() { return Root() / "ZOLT" / "LogFiles" / "Ormisto.log"; }

std::string GetCnfIniPath() { return (WindowsDirectory() / "cnf.INI").string(); }

std::string GetGsmIniPath() { return (WindowsDirectory() / "rqgsm.INI").string(); }

}  // namespace ormisto
