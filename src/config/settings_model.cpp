#include "config/settings_model.h"

#include "base/ini_file.h"
#include "base/text.h"
#include "shell/paths.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr std::string_view kNoPortEntry = "НЕТ"_cp;

// The live channel table has COM numbers 0..10 only; a number beyond them from
// a file edited by other means is taken as "no port" rather than carried on.
uint8_t PortFromFile(int32_t value) {
    const auto port = static_cast<uint8_t>(value);
    return port <= kMaxComNumber ? port : 0;
}

TLUMRAsett ReadConsole(const IniFile& ini, int i) {
    TLUMRAsett s;
    s.Com = PortFromFile(ini.ReadInteger(kLumraSection, ConsoleKey(i, "_com"), 0));
    s.Num = static_cast<uint8_t>(ini.ReadInteger(kLumraSection, ConsoleKey(i, "_num"), 0));
    s.Kol = ini.ReadInteger(kLumraSection, ConsoleKey(i, "_kol"), 0);
    s.QPI = ini.ReadBool(kLumraSection, ConsoleKey(i, "_QPI"), false);
    s.QNP = ini.ReadBool(kLumraSection, ConsoleKey(i, "_QNP"), false);
    s.QCF = ini.ReadBool(kLumraSection, ConsoleKey(i, "_QCF"), false);
    for (int j = 0; j < kConfiguredPistolSlots; ++j) {
        auto& pistol = s.Pistols[static_cast<std::size_t>(j)];
        pistol.GSM = ini.ReadString(kLumraSection, PistolKey(i, j, "_GSM"), "");
        // The dialog reads a missing nozzle number as an empty slot (0); the
        // live reader takes 1. The dialog writes every slot, so the two agree
        // on every file the dialog wrote.
        pistol.NUM = ini.ReadInteger(kLumraSection, PistolKey(i, j, "_NUM"), 0);
    }
    return s;
}

void WriteConsole(IniFile& ini, int i, const TLUMRAsett& s) {
    ini.WriteInteger(kLumraSection, ConsoleKey(i, "_com"), s.Com);
    ini.WriteInteger(kLumraSection, ConsoleKey(i, "_num"), s.Num);
    ini.WriteInteger(kLumraSection, ConsoleKey(i, "_kol"), s.Kol);
    ini.WriteBool(kLumraSection, ConsoleKey(i, "_QPI"), s.QPI);
    ini.WriteBool(kLumraSection, ConsoleKey(i, "_QNP"), s.QNP);
    ini.WriteBool(kLumraSection, ConsoleKey(i, "_QCF"), s.QCF);
    for (int j = 0; j < kConfiguredPistolSlots; ++j) {
        const auto& pistol = s.Pistols[static_cast<std::size_t>(j)];
        ini.WriteString(kLumraSection, PistolKey(i, j, "_GSM"), pistol.GSM);
        ini.WriteInteger(kLumraSection, PistolKey(i, j, "_NUM"), pistol.NUM);
    }
}

}  // namespace

void tLUMRAcnf::SelectSpeed(const std::string& text) {
    // A speed edited into the file by hand that the list does not offer is
    // kept as an entry of its own; otherwise the next save would write it empty
    // and the consoles would fall back to the default speed.
    speed_.SelectText(text);
    if (speed_.SelectedText() == text) return;
    speed_.AddEntry(text);
    speed_.SelectText(text);
}

// ConsoleKey is the live reader's (table/config_reader.cpp): one definition
// for both readers of the file.

std::string PistolKey(int console, int slot, std::string_view suffix) {
    return ConsoleKey(console, "_p") + std::to_string(slot) + std::string(suffix);
}

tLUMRAcnf::tLUMRAcnf(ConsoleListView& list, SpeedListView& speed, TextBoxView& vidOplId)
    : list_(list), speed_(speed), vidOplId_(vidOplId) {}

void tLUMRAcnf::AddConsole() {
    TLUMRAsett s;
    s.Com = 1;
    s.Num = 1;
    Setts.push_back(std::move(s));
}

void tLUMRAcnf::DeleteConsole(int index) {
    if (index < 0 || index >= static_cast<int>(Setts.size())) return;
    Setts.erase(Setts.begin() + index);
}

void tLUMRAcnf::FillList() {
    const int selected = list_.SelectedIndex();
    list_.Clear();
    for (std::size_t i = 0; i < Setts.size(); ++i) {
        const auto& s = Setts[i];
        list_.AddRow({std::to_string(i + 1), std::to_string(s.Com), std::to_string(s.Num),
                      std::to_string(s.Kol)});
    }
    const int rows = static_cast<int>(Setts.size());
    if (selected < 0 && rows > 0) {
        list_.SetSelectedIndex(0);
    } else if (selected >= 0 && selected < rows) {
        list_.SetSelectedIndex(selected);
    } else {
        list_.SetSelectedIndex(-1);
    }
}

void tLUMRAcnf::LoadFromIni() {
    Setts.clear();
    const IniFile ini(GetCnfIniPath());
    if (!ini.SectionExists(kLumraSection)) return;
    ChanellSpeed = ini.ReadInteger(kLumraSection, "ChanellSpeed", kDefaultChanellSpeed);
    SelectSpeed(std::to_string(ChanellSpeed));
    VidOpl = ini.ReadInteger(kLumraSection, "VidOpl", kDefaultVidOpl);
    vidOplId_.SetText(std::to_string(VidOpl));
    for (int i = 0; i < kMaxConsoles; ++i) {
        if (!ini.ValueExists(kLumraSection, ConsoleKey(i, "_com"))) break;
        Setts.push_back(ReadConsole(ini, i));
    }
}

void tLUMRAcnf::SaveToIni() const {
    IniFile ini(GetCnfIniPath());
    ini.EraseSection(kLumraSection);
    ini.WriteString(kLumraSection, "ChanellSpeed", speed_.SelectedText());
    ini.WriteString(kLumraSection, "VidOpl", vidOplId_.Text());
    for (std::size_t i = 0; i < Setts.size(); ++i) WriteConsole(ini, static_cast<int>(i), Setts[i]);
    ini.Save();
}

std::optional<uint8_t> tLUMRAcnf::PortFromBox(int entryIndex, std::string_view text) {
    if (entryIndex >= 0 && entryIndex <= kMaxComNumber) return static_cast<uint8_t>(entryIndex);
    if (Cp1251EqualNoCase(text, kNoPortEntry)) return 0;
    for (uint8_t port = 1; port <= kMaxComNumber; ++port)
        if (text == std::to_string(port)) return port;
    return std::nullopt;
}

bool tLUMRAcnf::UpdateConsole(int index, const ConsoleEditorValues& values) {
    if (index < 0 || index >= static_cast<int>(Setts.size())) return false;
    auto& s = Setts[static_cast<std::size_t>(index)];
    if (const auto port = PortFromBox(values.PortEntry, values.PortText)) s.Com = *port;
    s.Num = static_cast<uint8_t>(values.Num);
    s.Kol = values.Kol;
    s.QPI = values.QPI;
    s.QNP = values.QNP;
    s.QCF = values.QCF;
    for (std::size_t row = 0; row < values.Pistols.size(); ++row) {
        // A nozzle number that is not a number is stored as an empty slot.
        s.Pistols[row].NUM = IniFile::ParseInteger(values.Pistols[row][0]).value_or(0);
        s.Pistols[row].GSM = values.Pistols[row][1];
    }
    return true;
}

}  // namespace ormisto
