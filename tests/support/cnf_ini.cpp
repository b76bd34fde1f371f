/*
 * Builds the section as UTF-8 text, console by console, and converts it to Windows-1251 in one
 * step at the end, so the fuel names go through the helpers unconverted.
 */
#include "cnf_ini.h"

#include "base/text.h"

namespace ormisto::test {
namespace {

std::string Line(const std::string& key, const std::string& value) {
    return key + "=" + value + "\r\n";
}

std::string Flag(bool on) {
    return on ? "1" : "0";
}

std::string ConsoleKeys(std::size_t index, const CnfConsole& c) {
    const std::string p = "LU" + std::to_string(index);
    std::string keys =
        Line(p + "_com", std::to_string(c.com)) + Line(p + "_num", std::to_string(c.device)) +
        Line(p + "_kol", std::to_string(c.dispenser)) + Line(p + "_QPI", Flag(c.askPin)) +
        Line(p + "_QNP", Flag(c.askNozzle)) + Line(p + "_QCF", Flag(c.askConfirmation));
    // Four slots are written whatever the console has: two nozzles fill _p0 and _p1, then _p2 and
    // _p3 get an empty name and 0. Nozzles beyond the fourth are left out.
    for (std::size_t s = 0; s < 4; ++s) {
        const bool used = s < c.nozzles.size();
        const std::string slot = p + "_p" + std::to_string(s);
        keys += Line(slot + "_GSM", used ? c.nozzles[s].second : "") +
                Line(slot + "_NUM", used ? std::to_string(c.nozzles[s].first) : "0");
    }
    return keys;
}

}  // namespace

std::string CnfIniBytes(const CnfSection& ini) {
    std::string text = "[LUMRA]\r\n" + Line("ChanellSpeed", ini.lineSpeed);
    if (ini.paymentKind) text += Line("VidOpl", *ini.paymentKind);
    for (std::size_t i = 0; i < ini.consoles.size(); ++i) text += ConsoleKeys(i, ini.consoles[i]);
    return Utf8ToCp1251(text);
}

}  // namespace ormisto::test
