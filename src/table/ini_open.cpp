#include "table/ini_open.h"

#include <exception>

#include "base/text.h"
#include "shell/event_log.h"
#include "shell/paths.h"

namespace ormisto {

using namespace text_literals;

namespace {

// What went wrong with the file, or empty. A missing file is normal (a station
// without consoles) unless the folder it should be in is wrong.
std::string Problem(const IniFile& ini) {
    switch (ini.Origin()) {
        case IniOrigin::TooLarge:
            return std::string("больше "_cp) + std::to_string(kMaxIniFileSize) +
                   std::string(" байт, не прочитан"_cp);
        case IniOrigin::Unreadable:
            return std::string("не удалось прочитать"_cp);
        case IniOrigin::Missing:
            if (auto root = StationRootProblem(); !root.empty())
                return std::string("не найден: "_cp) + root;
            return {};
        case IniOrigin::Read:
            break;
    }
    // The platform's profile functions would not see the first section; a
    // station whose file a text editor saved keeps its consoles here.
    if (ini.HadByteOrderMark())
        return std::string("начинается с метки UTF-8 (BOM), метка пропущена"_cp);
    return {};
}

}  // namespace

IniFile OpenIniFile(const std::string& path) {
    IniFile ini(path);
    if (const auto problem = Problem(ini); !problem.empty()) {
        try {
            WriteLog(std::string("Файл "_cp) + path + ": " + problem);
        } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
            // A log that cannot be written must not also cost the file.
        }
    }
    return ini;
}

}  // namespace ormisto
