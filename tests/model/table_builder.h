#pragma once
// Consoles put into a table by hand, without a configuration file.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/lumra_list.h"

namespace ormisto::test {

// One console of dispenser kol on port com; slots in order, each a nozzle
// number with its fuel name (empty name: the slot is not configured).
inline TLUMRA& AddConsole(TLUMRAList& table, int32_t kol,
                          const std::vector<std::pair<int32_t, std::string>>& slots = {},
                          uint8_t com = 1) {
    TLUMRA& console = table.Items.emplace_back();
    console.Kol = kol;
    console.Com = com;
    console.OrderMsg = std::make_unique<TOrderMsg>();
    std::size_t s = 0;
    for (const auto& [num, gsm] : slots) {
        console.Pistols[s].NUM = num;
        console.Pistols[s].GSM = gsm;
        ++s;
    }
    return console;
}

}  // namespace ormisto::test
