#pragma once
// Where the plug-in's files live. On Windows these are the Windows directory and
// "C:\ZOLT\LogFiles"; elsewhere they map onto one root folder, like a drive:
// $ORMISTO_ROOT (default /var/lib/ormisto) holds WINDOWS/ and ZOLT/LogFiles/.

#include <filesystem>
#include <string>

namespace ormisto {

std::filesystem::path WindowsDirectory();
std::filesystem::path LogFilePath();

// Full paths of "cnf.INI" and "rqgsm.INI" in the Windows directory.
std::string GetCnfIniPath();
std::string GetGsmIniPath();

}  // namespace ormisto
