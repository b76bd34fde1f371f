#pragma once
// Opening the station's ini files (cnf.INI, rqgsm.INI) for reading, with one
// log line for each thing about the file that would otherwise leave a station
// without consoles or fuels and nobody told: a file refused for its size or
// unreadable, a UTF-8 byte-order mark (read past), a missing file where the
// folder itself is wrong.

#include <string>

#include "base/ini_file.h"
#include "base/log_sink.h"

namespace ormisto {

// What is wrong with the file goes to `log`.
IniFile OpenIniFile(const std::string& path, LogSink& log);

}  // namespace ormisto
