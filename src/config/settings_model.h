#pragma once
// The configuration dialog's own list of console settings. The dialog edits
// this list, never the live console table; confirming the dialog writes the
// list to cnf.INI, and the live table is then rebuilt from the file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log_sink.h"
#include "config/dialog_views.h"
#include "model/config_reader.h"
#include "model/console_table.h"
#include "model/line_address.h"

namespace ormisto {

// The port box always offers "НЕТ" and "1".."10", the entries 0..10.
inline constexpr int kFixedPortEntries = 10;

// What the dialog's editors hold when "Установить" stores them into a console.
struct ConsoleEditorValues {
    std::string PortText;  // the port box's text, chosen or typed
    int32_t Num = 0;
    int32_t Dispenser = 0;
    bool AskPin = false;
    bool AskNozzle = false;
    bool AskConfirmation = false;
    // Grid rows: column 0 the nozzle number as typed, column 1 the fuel name.
    std::array<std::array<std::string, 2>, kConfiguredNozzleSlots> Nozzles{};
};

class SettingsModel {
  public:
    // The views are the dialog's console list, speed list and payment-kind id
    // box; what is wrong with cnf.INI goes to `log`.
    SettingsModel(ConsoleListView& list, SpeedListView& speed, TextBoxView& paymentKindId,
                  LogSink& log);

    std::vector<ConsoleConfig> Consoles;
    int32_t LineSpeed = 0;    // as loaded; saving takes the speed list's text
    int32_t PaymentKind = 0;  // as loaded; saving takes the id box's text

    // Appends a console on port 1 with the lowest device number no console
    // on port 1 has, everything else empty.
    void AddConsole();
    // Removes the console at the index; -1 or an index past the end does nothing.
    void DeleteConsole(int index);
    // Rebuilds the console list, keeping the selection where it can.
    void FillList();
    // Replaces the list with the consoles of cnf.INI (at most 21) and sets the
    // speed list (a speed it does not offer becomes an extra entry, so that
    // saving writes it back as it was) and the id box; without the section the list is empty and
    // the controls keep what they show.
    void LoadFromIni();
    // Rewrites the section of cnf.INI from the list and the two controls; the
    // rest of the file stays as it was. Errors of the file system propagate.
    void SaveToIni() const;

    // Stores the editors into the console at the index; false when there is
    // no such console. A port box that names no port leaves Com as it was.
    bool UpdateConsole(int index, const ConsoleEditorValues& values);

    // The port the port box's text names, whether chosen from its entries or
    // typed: "НЕТ" (any case) is 0, a port 1..255 is written as the entries
    // write it; nullopt for anything else.
    static std::optional<uint8_t> PortFromBox(std::string_view text);

    // The first pair of consoles (lower index first) at one address.
    std::optional<std::pair<std::size_t, std::size_t>> SharedAddress() const;
    // Another console at the address the editors would give console `index`.
    std::optional<std::size_t> OtherAtAddress(int index, const ConsoleEditorValues& values) const;

  private:
    // Selects the speed in the list, adding it when the list lacks it.
    void SelectSpeed(const std::string& text);

    ConsoleListView& list_;
    SpeedListView& speed_;
    TextBoxView& paymentKindId_;
    LogSink& log_;
};

}  // namespace ormisto
