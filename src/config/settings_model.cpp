/*
 * Carries the console settings between cnf.INI, the model's own list and the dialog's controls.
 * Loading fills the list, the speed box and the payment-kind box; the editors are then stored into
 * one console at a time by index, and saving writes the list and the text of the two controls
 * back. A console's position is its identity throughout: the same index picks the vector element,
 * the row of the list view and the keys in the file. The methods that change the list leave the
 * view alone, so FillList has to run after them for the rows to match.
 */
#include "config/settings_model.h"

#include "base/ini_file.h"
#include "base/paths.h"
#include "base/text.h"
#include "model/ini_open.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr std::string_view kNoPortEntry = "НЕТ"_cp;
constexpr uint8_t kNewConsolePort = 1;

// The keys are built from the list position, so saved consoles are numbered without gaps, which
// the loop in LoadFromIni relies on.
void WriteConsole(IniFile& ini, int i, const ConsoleConfig& s) {
    ini.WriteInteger(kLumraSection, ConsoleKey(i, kComSuffix), s.Com);
    ini.WriteInteger(kLumraSection, ConsoleKey(i, kNumSuffix), s.Num);
    ini.WriteInteger(kLumraSection, ConsoleKey(i, kKolSuffix), s.Dispenser);
    ini.WriteBool(kLumraSection, ConsoleKey(i, kQpiSuffix), s.AskPin);
    ini.WriteBool(kLumraSection, ConsoleKey(i, kQnpSuffix), s.AskNozzle);
    ini.WriteBool(kLumraSection, ConsoleKey(i, kQcfSuffix), s.AskConfirmation);
    for (int j = 0; j < kConfiguredNozzleSlots; ++j) {
        const auto& nozzle = s.Nozzles[static_cast<std::size_t>(j)];
        ini.WriteString(kLumraSection, NozzleKey(i, j, kGsmSuffix), nozzle.Fuel);
        ini.WriteInteger(kLumraSection, NozzleKey(i, j, kNozzleNumberSuffix), nozzle.Number);
    }
}

}  // namespace

void SettingsModel::SelectSpeed(const std::string& text) {
    // A speed edited into the file by hand that the list does not offer is
    // kept as an entry of its own; otherwise the next save would write it empty
    // and the consoles would fall back to the default speed.
    speed_.SelectText(text);
    // Reading the selection back shows whether the list had the text; an entry is added only when
    // it did not.
    if (speed_.SelectedText() == text) return;
    speed_.AddEntry(text);
    speed_.SelectText(text);
}

SettingsModel::SettingsModel(ConsoleListView& list, SpeedListView& speed,
                             TextBoxView& paymentKindId, LogSink& log)
    : list_(list), speed_(speed), paymentKindId_(paymentKindId), log_(log) {}

void SettingsModel::AddConsole() {
    ConsoleConfig s;
    s.Com = kNewConsolePort;
    // The number is chosen before the console joins the list, so the new console's own address
    // does not count as taken.
    s.Num = FreeDeviceNumber(AddressesOf(Consoles), kNewConsolePort);
    Consoles.push_back(std::move(s));
}

// Later consoles move down by one, so an index kept from before the call may name a different
// console.
void SettingsModel::DeleteConsole(int index) {
    if (index < 0 || index >= static_cast<int>(Consoles.size())) return;
    Consoles.erase(Consoles.begin() + index);
}

void SettingsModel::FillList() {
    // Read before Clear, because emptying the list may lose the selection.
    const int selected = list_.SelectedIndex();
    list_.Clear();
    for (std::size_t i = 0; i < Consoles.size(); ++i) {
        const auto& s = Consoles[i];
        list_.AddRow({std::to_string(i + 1), std::to_string(s.Com), std::to_string(s.Num),
                      std::to_string(s.Dispenser)});
    }
    // With no selection the first row is taken. A selection past the new end is dropped, not
    // moved: with row 2 selected of three and one console deleted, 2 < 2 fails and nothing is
    // selected.
    const int rows = static_cast<int>(Consoles.size());
    if (selected < 0 && rows > 0) {
        list_.SetSelectedIndex(0);
    } else if (selected >= 0 && selected < rows) {
        list_.SetSelectedIndex(selected);
    } else {
        list_.SetSelectedIndex(-1);
    }
}

void SettingsModel::LoadFromIni() {
    Consoles.clear();
    const IniFile ini = OpenIniFile(GetCnfIniPath(), log_);
    // LineSpeed and PaymentKind also keep their earlier values on this path.
    if (!ini.SectionExists(kLumraSection)) return;
    LineSpeed = ini.ReadInteger(kLumraSection, "ChanellSpeed", kDefaultLineSpeed);
    SelectSpeed(std::to_string(LineSpeed));
    PaymentKind = ini.ReadInteger(kLumraSection, "VidOpl", kDefaultPaymentKind);
    paymentKindId_.SetText(std::to_string(PaymentKind));
    // Stops at the first number that is absent: with consoles 0, 1 and 3 in the file, only 0 and 1
    // are loaded.
    for (int i = 0; i < kMaxConsoles && ConsolePresent(ini, i); ++i)
        ReadConsole(ini, i, kDialogRules, Consoles.emplace_back());
}

void SettingsModel::SaveToIni() const {
    IniFile ini(GetCnfIniPath());
    // Without this the keys of deleted consoles would stay behind: after going from three consoles
    // to two, the third would be loaded again.
    ini.EraseSection(kLumraSection);
    ini.WriteString(kLumraSection, "ChanellSpeed", speed_.SelectedText());
    ini.WriteString(kLumraSection, "VidOpl", paymentKindId_.Text());
    for (std::size_t i = 0; i < Consoles.size(); ++i)
        WriteConsole(ini, static_cast<int>(i), Consoles[i]);
    ini.Save();
}

// Every entry of the box reads as its port, so the text alone says which
// port is meant, whatever the window library reports as the chosen entry.
std::optional<uint8_t> SettingsModel::PortFromBox(std::string_view text) {
    if (Cp1251EqualNoCase(text, kNoPortEntry)) return 0;
    // The text must match the plain decimal form exactly, so "3" gives 3 while "03" or " 3" names
    // no port. The bound keeps the cast within uint8_t.
    for (int port = 1; port <= kMaxComNumber; ++port)
        if (text == std::to_string(port)) return static_cast<uint8_t>(port);
    return std::nullopt;
}

std::optional<std::pair<std::size_t, std::size_t>> SettingsModel::SharedAddress() const {
    return FirstSharedAddress(AddressesOf(Consoles));
}

std::optional<std::size_t> SettingsModel::OtherAtAddress(int index,
                                                         const ConsoleEditorValues& values) const {
    if (index < 0 || index >= static_cast<int>(Consoles.size())) return std::nullopt;
    // Works on a copy of the addresses, so asking changes no console.
    std::vector<LineAddress> addresses = AddressesOf(Consoles);
    LineAddress& edited = addresses[static_cast<std::size_t>(index)];
    // The fallback port and the narrowing of the number are the same as in UpdateConsole; the
    // check must judge the address that storing would really produce.
    edited.Com = PortFromBox(values.PortText).value_or(edited.Com);
    edited.Num = static_cast<uint8_t>(values.Num);
    // Port 0 means no port, so consoles without one never clash, even with equal numbers.
    if (edited.Com == 0) return std::nullopt;
    for (std::size_t other = 0; other < addresses.size(); ++other)
        if (other != static_cast<std::size_t>(index) && addresses[other] == edited) return other;
    return std::nullopt;
}

bool SettingsModel::UpdateConsole(int index, const ConsoleEditorValues& values) {
    if (index < 0 || index >= static_cast<int>(Consoles.size())) return false;
    auto& s = Consoles[static_cast<std::size_t>(index)];
    // Port 0 is a value and is stored; only a text that names no port skips the assignment.
    if (const auto port = PortFromBox(values.PortText)) s.Com = *port;
    s.Num = static_cast<uint8_t>(values.Num);
    s.Dispenser = values.Dispenser;
    s.AskPin = values.AskPin;
    s.AskNozzle = values.AskNozzle;
    s.AskConfirmation = values.AskConfirmation;
    // Grid row n goes to nozzle slot n, so empty rows keep their place and the slots are not
    // packed together.
    for (std::size_t row = 0; row < values.Nozzles.size(); ++row) {
        // A nozzle number that is not a number is stored as an empty slot.
        s.Nozzles[row].Number = IniFile::ParseInteger(values.Nozzles[row][0]).value_or(0);
        s.Nozzles[row].Fuel = values.Nozzles[row][1];
    }
    return true;
}

}  // namespace ormisto
