#pragma once
// The console the dialogue's tests talk to, alone in its table: console 1 of
// line COM1 on dispenser 1, nozzles АИ-95 and ДТ, asking nothing before the
// dose until the test says otherwise.

#include <memory>
#include <string>

#include "base/text.h"
#include "model/console_table.h"
#include "model/frame.h"
#include "model/key_queue.h"

namespace ormisto::test {

inline Console& AddTestConsole(ConsoleTable& table) {
    using namespace text_literals;
    Console& c = table.Items.emplace_back();
    c.Com = 1;
    c.Num = 1;
    c.Dispenser = 1;
    c.Nozzles[0] = Nozzle{1, std::string("АИ-95"_cp)};
    c.Nozzles[1] = Nozzle{2, std::string("ДТ"_cp)};
    c.Keys = std::make_unique<KeyQueue>();
    return c;
}

}  // namespace ormisto::test
