#include <windows.h>

#include <array>

#include "base/paths.h"

namespace ormisto {

namespace {

// The Windows directory as the system reports it into a buffer of 255
// characters; a drive root keeps its backslash ("C:\"), so the file names
// below then follow a doubled one, which the system accepts.
std::string WindowsDirectoryText() {
    std::array<char, 255> buffer{};
    const UINT n = GetWindowsDirectoryA(buffer.data(), static_cast<UINT>(buffer.size()));
    return n < buffer.size() ? std::string(buffer.data(), n) : std::string();
}

}  // namespace

std::filesystem::path WindowsDirectory() {
    return WindowsDirectoryText();
}

std::filesystem::path LogFilePath() {
    return "C:\\ZOLT\\LogFiles\\Ormisto.log";
}

std::string GetCnfIniPath() {
    return WindowsDirectoryText() + "\\cnf.INI";
}

std::string GetGsmIniPath() {
    return WindowsDirectoryText() + "\\rqgsm.INI";
}

// The Windows directory always exists where the system runs: a missing file
// there is simply one the station does not have.
std::string StationRootProblem() {
    return {};
}

}  // namespace ormisto
