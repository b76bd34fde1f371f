#pragma once
// The consoles' section of cnf.INI: its names and defaults, and the one reader
// of a console's keys. The live table and the dialog's settings model both
// read through it; they differ in two rules only, which each passes in.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ini_file.h"
#include "model/console_table.h"

namespace ormisto {

inline constexpr std::string_view kLumraSection = "LUMRA";
inline constexpr std::string_view kChanellSpeedKey = "ChanellSpeed";
inline constexpr std::string_view kVidOplKey = "VidOpl";
inline constexpr int32_t kDefaultLineSpeed = 38400;
inline constexpr int32_t kDefaultPaymentKind = 4;
// The highest COM number: every port a console's byte names has its channel.
inline constexpr uint8_t kMaxComNumber = kChannelCount - 1;

// Suffixes of a console's keys, in the order the dialog writes them.
inline constexpr std::string_view kComSuffix = "_com";
inline constexpr std::string_view kNumSuffix = "_num";
inline constexpr std::string_view kKolSuffix = "_kol";
inline constexpr std::string_view kQpiSuffix = "_QPI";
inline constexpr std::string_view kQnpSuffix = "_QNP";
inline constexpr std::string_view kQcfSuffix = "_QCF";
inline constexpr std::string_view kGsmSuffix = "_GSM";
inline constexpr std::string_view kNozzleNumberSuffix = "_NUM";

// Key of console i: "LU" + i + suffix ("LU4_com"), i in decimal without
// leading zeros; of its nozzle slot j: "LU" + i + "_p" + j + suffix ("LU4_p2_GSM").
std::string ConsoleKey(int console, std::string_view suffix);
std::string NozzleKey(int console, int slot, std::string_view suffix);

// A console exists while its "_com" key does; the first missing one ends the list.
bool ConsolePresent(const IniFile& ini, int index);

int32_t ReadLineSpeed(const IniFile& ini);
int32_t ReadPaymentKind(const IniFile& ini);

// Where the live table and the dialog read a console differently.
struct ConsoleReadRules {
    // Number of a nozzle slot whose "_NUM" key is missing.
    int32_t missingNozzleNumber;
};
// Hand-edited files often list only a slot's fuel: the live table takes nozzle 1.
inline constexpr ConsoleReadRules kLiveTableRules{1};
// The dialog shows a missing number as an empty slot.
inline constexpr ConsoleReadRules kDialogRules{0};

// Reads the keys of console index (defaults of a missing or malformed key as
// the section defines them, except where the rules say).
ConsoleConfig ReadConsoleConfig(const IniFile& ini, int index, const ConsoleReadRules& rules);

// Reads console index into a record; nozzle slots beyond the fourth are left
// as they are.
void ReadConsole(const IniFile& ini, int index, const ConsoleReadRules& rules,
                 ConsoleConfig& record);

}  // namespace ormisto
