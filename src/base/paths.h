#pragma once
// Where the plug-in's files live. On Windows these are the Windows directory and
// "C:\ZOLT\LogFiles"; elsewhere they map onto one root folder, like a drive:
// $ORMISTO_ROOT (default /var/lib/ormisto) holds WINDOWS/ and ZOLT/LogFiles/.

#include <filesystem>
#include <string>

#include "base/platform.h"

namespace ormisto {

#if defined(ORMISTO_POSIX)
// The folder that stands for the station's drive.
std::filesystem::path StationRoot();
#endif

std::filesystem::path WindowsDirectory();
std::filesystem::path LogFilePath();

// Full paths of "cnf.INI" and "rqgsm.INI" in the Windows directory.
std::string GetCnfIniPath();
std::string GetGsmIniPath();

// What is wrong with where the files above are looked for (Windows-1251 text
// for the log), or empty when nothing is: a missing file is then simply one
// the station does not have.
std::string StationRootProblem();

}  // namespace ormisto
