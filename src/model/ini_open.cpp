#include "model/ini_open.h"

#include <exception>
#include <iostream>

#include "base/paths.h"
#include "base/text.h"

namespace ormisto {

using namespace text_literals;

namespace {

// A constant of its own: clang 14 crashes on this literal written inside the
// expression below.
constexpr std::string_view kFileWord = "Файл "_cp;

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
    if (ini.HadByteOrderMark()) {
        return std::string("начинается с метки UTF-8 (BOM), метка пропущена"_cp) +
               std::string(ini.ReadAsUtf8() ? ", текст прочитан как UTF-8"_cp : "");
    }
    // Read as Windows-1251 it would give customers "РђР-92" and ask the
    // server for fuels that do not exist.
    if (ini.ReadAsUtf8())
        return std::string(
            "сохранён в UTF-8, а не в Windows-1251: прочитан и будет сохранён "
            "как UTF-8"_cp);
    return {};
}

}  // namespace

IniFile OpenIniFile(const std::string& path, LogSink& log) {
    IniFile ini(path);
    if (const auto problem = Problem(ini); !problem.empty()) {
        const std::string line = std::string(kFileWord) + path + ": " + problem;
        // The log lives under the same station folder, so a wrong folder
        // usually costs the log too; standard error is then the one place
        // left (the terminal or journal of a host started by hand).
        if (!log.Write(line)) std::cerr << Cp1251ToUtf8(line) << std::endl;
    }
    return ini;
}

}  // namespace ormisto
