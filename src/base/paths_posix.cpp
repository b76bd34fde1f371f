/*
 * Builds each path by appending fixed names to one root folder, which is looked up in the
 * environment on every call, so nothing is cached here. StationRootProblem tests the same folders
 * and describes the first fault it meets.
 */
#include <cstdlib>
#include <system_error>

#include "base/paths.h"
#include "base/text.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr const char* kDefaultStationRoot = "/var/lib/ormisto";

const char* RootVariable() {
    const char* root = std::getenv("ORMISTO_ROOT");
    // An empty variable counts as unset; taken literally it would make the paths relative to the
    // current directory.
    return (root != nullptr && *root != '\0') ? root : nullptr;
}

bool IsFolder(const std::filesystem::path& path) {
    // With an error code the test does not throw: a folder that cannot be examined reads as
    // absent.
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

}  // namespace

std::filesystem::path StationRoot() {
    const char* root = RootVariable();
    return std::filesystem::path(root != nullptr ? root : kDefaultStationRoot);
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

// A host started without ORMISTO_ROOT in its environment looks in the default
// folder, which a station set up elsewhere does not have.
std::string StationRootProblem() {
    // Tested first, because the messages below would blame a folder without saying that the
    // variable is unset.
    if (RootVariable() == nullptr && !IsFolder(WindowsDirectory()))
        return std::string("переменная ORMISTO_ROOT не задана, а в папке по умолчанию "_cp) +
               kDefaultStationRoot + std::string(" нет папки WINDOWS"_cp);
    if (!IsFolder(StationRoot()))
        return std::string("нет папки ORMISTO_ROOT "_cp) + StationRoot().string();
    if (!IsFolder(WindowsDirectory()))
        return std::string("нет папки "_cp) + WindowsDirectory().string();
    return {};
}

}  // namespace ormisto
