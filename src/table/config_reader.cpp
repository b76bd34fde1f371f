#include "table/config_reader.h"

namespace ormisto {

namespace {

// A slot without its number key still serves nozzle 1: files edited by hand
// often list only the fuel.
constexpr int32_t kDefaultPistolNum = 1;

int32_t ReadInt(const IniFile& ini, int index, std::string_view suffix, int32_t defaultValue) {
    return ini.ReadInteger(kLumraSection, ConsoleKey(index, suffix), defaultValue);
}

bool ReadFlag(const IniFile& ini, int index, std::string_view suffix) {
    return ini.ReadBool(kLumraSection, ConsoleKey(index, suffix), false);
}

std::string SlotSuffix(int slot, std::string_view field) {
    return "_p" + std::to_string(slot) + "_" + std::string(field);
}

}  // namespace

std::string ConsoleKey(int index, std::string_view suffix) {
    return "LU" + std::to_string(index) + std::string(suffix);
}

bool ConsolePresent(const IniFile& ini, int index) {
    return ini.ValueExists(kLumraSection, ConsoleKey(index, "_com"));
}

void ReadConsole(const IniFile& ini, int index, TLUMRA& console) {
    // Port and device numbers are bytes: larger values keep their low 8 bits.
    console.Com = static_cast<uint8_t>(ReadInt(ini, index, "_com", 0));
    console.Num = static_cast<uint8_t>(ReadInt(ini, index, "_num", 0));
    console.Kol = ReadInt(ini, index, "_kol", 0);
    console.QPI = ReadFlag(ini, index, "_QPI");
    console.QNP = ReadFlag(ini, index, "_QNP");
    console.QCF = ReadFlag(ini, index, "_QCF");
    for (int slot = 0; slot < kConfiguredPistolSlots; ++slot) {
        auto& pistol = console.Pistols[static_cast<std::size_t>(slot)];
        pistol.GSM = ini.ReadString(kLumraSection, ConsoleKey(index, SlotSuffix(slot, "GSM")), "");
        pistol.NUM = ReadInt(ini, index, SlotSuffix(slot, "NUM"), kDefaultPistolNum);
    }
}

}  // namespace ormisto
