#pragma once
// Consoles put into a table by hand, without a configuration file.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/console_table.h"

namespace ormisto::test {

// One console of that dispenser on port com; slots in order, each a nozzle
// number with its fuel name (empty name: the slot is not configured).
inline Console& AddConsole(ConsoleTable& table, int32_t dispenser,
                           const std::vector<std::pair<int32_t, std::string>>& slots = {},
                           uint8_t com = 1) {
    Console& console = table.Items.emplace_back();
    console.Dispenser = dispenser;
    console.Com = com;
    console.Keys = std::make_unique<KeyQueue>();
    std::size_t s = 0;
    for (const auto& [num, gsm] : slots) {
        console.Nozzles[s].Number = num;
        console.Nozzles[s].Fuel = gsm;
        ++s;
    }
    return console;
}

}  // namespace ormisto::test
