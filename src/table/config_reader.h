#pragma once
// The consoles' section of cnf.INI as the live table reads it. The dialog's
// settings model reads and writes the same keys on its own.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/ini_file.h"
#include "table/lumra_list.h"

namespace ormisto {

inline constexpr std::string_view kLumraSection = "LUMRA";
inline constexpr int32_t kDefaultChanellSpeed = 38400;
inline constexpr int32_t kDefaultVidOpl = 4;

// "LU" + index + suffix, the index in decimal without leading zeros.
std::string ConsoleKey(int index, std::string_view suffix);

// A console exists while its "_com" key does; the first missing one ends the list.
bool ConsolePresent(const IniFile& ini, int index);

// The configured part of console index: port, device, dispenser, dialogue
// options and nozzle slots 0..3, in the order the keys stand in the file.
void ReadConsole(const IniFile& ini, int index, TLUMRA& console);

}  // namespace ormisto
