/*
 * Turns the LUMRA section of an ini file into line settings and console records. Each console
 * lookup builds its key from the index, so the key functions alone fix the naming. A record is
 * first built whole from the file, then merged into an existing one if the caller has one.
 */
#include "model/config_reader.h"

namespace ormisto {

namespace {

int32_t ReadInt(const IniFile& ini, int index, std::string_view suffix, int32_t defaultValue) {
    return ini.ReadInteger(kLumraSection, ConsoleKey(index, suffix), defaultValue);
}

bool ReadFlag(const IniFile& ini, int index, std::string_view suffix) {
    return ini.ReadBool(kLumraSection, ConsoleKey(index, suffix), false);
}

// Port and device numbers are bytes: larger values keep their low 8 bits.
uint8_t ReadPort(const IniFile& ini, int index) {
    // The cast wraps instead of failing: 257 becomes port 1 and -1 becomes 255.
    return static_cast<uint8_t>(ReadInt(ini, index, kComSuffix, 0));
}

}  // namespace

std::string ConsoleKey(int console, std::string_view suffix) {
    return "LU" + std::to_string(console) + std::string(suffix);
}

std::string NozzleKey(int console, int slot, std::string_view suffix) {
    return ConsoleKey(console, "_p") + std::to_string(slot) + std::string(suffix);
}

// Only the key's existence counts, so a console set to port 0 is still listed.
bool ConsolePresent(const IniFile& ini, int index) {
    return ini.ValueExists(kLumraSection, ConsoleKey(index, kComSuffix));
}

int32_t ReadLineSpeed(const IniFile& ini) {
    return ini.ReadInteger(kLumraSection, kChanellSpeedKey, kDefaultLineSpeed);
}

int32_t ReadPaymentKind(const IniFile& ini) {
    return ini.ReadInteger(kLumraSection, kVidOplKey, kDefaultPaymentKind);
}

void ReadConsole(const IniFile& ini, int index, const ConsoleReadRules& rules,
                 ConsoleConfig& record) {
    // Reading into a local first leaves the record untouched if a read throws.
    ConsoleConfig config = ReadConsoleConfig(ini, index, rules);
    // The upper slots must be moved out before the assignment below, which would overwrite them.
    for (std::size_t slot = kConfiguredNozzleSlots; slot < config.Nozzles.size(); ++slot)
        config.Nozzles[slot] = std::move(record.Nozzles[slot]);
    record = std::move(config);
}

ConsoleConfig ReadConsoleConfig(const IniFile& ini, int index, const ConsoleReadRules& rules) {
    ConsoleConfig config;
    config.Com = ReadPort(ini, index);
    config.Num = static_cast<uint8_t>(ReadInt(ini, index, kNumSuffix, 0));
    config.Dispenser = ReadInt(ini, index, kKolSuffix, 0);
    config.AskPin = ReadFlag(ini, index, kQpiSuffix);
    config.AskNozzle = ReadFlag(ini, index, kQnpSuffix);
    config.AskConfirmation = ReadFlag(ini, index, kQcfSuffix);
    for (int slot = 0; slot < kConfiguredNozzleSlots; ++slot) {
        auto& nozzle = config.Nozzles[static_cast<std::size_t>(slot)];
        nozzle.Fuel = ini.ReadString(kLumraSection, NozzleKey(index, slot, kGsmSuffix), "");
        // Under the live rules, two slots without a number both become nozzle 1, and a search by
        // number finds the lower slot.
        nozzle.Number = ini.ReadInteger(kLumraSection, NozzleKey(index, slot, kNozzleNumberSuffix),
                                        rules.missingNozzleNumber);
    }
    return config;
}

}  // namespace ormisto
