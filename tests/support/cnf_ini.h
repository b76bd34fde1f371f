#pragma once
// The one writer of cnf.INI for the tests: the console section as the
// configuration dialog writes it, every key of every console in its order.
// Fixtures keep their own defaults and map them onto these records.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ormisto::test {

struct CnfConsole {
    int com = 1;
    int device = 1;     // LUn_num
    int dispenser = 1;  // LUn_kol
    bool askPin = false;
    bool askNozzle = false;
    bool askConfirmation = false;
    // Slots 0..3 in order: nozzle number and fuel name (UTF-8). The slots
    // left over are written empty with number 0, as the dialog writes them:
    // a missing number key would read as nozzle 1.
    std::vector<std::pair<int, std::string>> nozzles = {};
};

struct CnfSection {
    std::string lineSpeed = "9600";
    // VidOpl; nothing leaves the key out.
    std::optional<std::string> paymentKind = "4";
    std::vector<CnfConsole> consoles = {};
};

// The file's bytes, Windows-1251 with CR LF line ends.
std::string CnfIniBytes(const CnfSection& section);

}  // namespace ormisto::test
