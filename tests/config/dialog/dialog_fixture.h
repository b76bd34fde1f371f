#pragma once
// A configuration dialog over the fake window, a station simulator answering
// its imports, and cnf.INI / rqgsm.INI in a temporary station root.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/ini_file.h"
#include "base/text.h"
#include "cnf_ini.h"
#include "config/config_form.h"
#include "config/fuel_catalogue.h"
#include "fake_config_form_view.h"
#include "plugin/plugin.h"
#include "station_sim_runner.h"
#include "temp_root.h"

namespace ormisto::test {

// Dispenser 1: АИ-95, ДТ; dispenser 2: six nozzles; dispenser 3: АИ-92.
inline nlohmann::json DialogStation() {
    return nlohmann::json::parse(R"({
        "fuels": [{"code": "1", "name": "АИ-95"}, {"code": "2", "name": "ДТ"},
                  {"code": "3", "name": "АИ-92"}],
        "dispensers": [
            {"nozzles": [{"fuel": "1"}, {"fuel": "2"}]},
            {"nozzles": [{"fuel": "1"}, {"fuel": "2"}, {"fuel": "3"}, {"fuel": "2"},
                         {"fuel": "1"}, {"fuel": "3"}]},
            {"nozzles": [{"fuel": "3"}]}
        ],
        "paymentKinds": [{"category": 4, "id": 4, "name": "Ведомость"},
                         {"category": 3, "id": 9, "name": "Наличные"},
                         {"category": 4, "id": 7, "name": "Талоны"}]
    })");
}

inline const std::string kCatalogue =
    "[GSM]\r\nCount=3\r\nItem0=АИ-95\r\nItem0Price=52\r\nItem1=ДТ\r\nItem1Price=61\r\n"
    "Item2=АИ-92\r\nItem2Price=48\r\n";

using ConsoleKeys = test::CnfConsole;

// The console section as the dialog itself writes it.
inline std::string CnfIniOf(const std::vector<ConsoleKeys>& consoles,
                            const std::string& speed = "9600",
                            const std::string& paymentKind = "4") {
    return test::CnfIniBytes(
        {.lineSpeed = speed, .paymentKind = paymentKind, .consoles = consoles});
}

class DialogFixture : public ::testing::Test {
  protected:
    void SetUp() override { root_.WriteFile("WINDOWS/rqgsm.INI", Utf8ToCp1251(kCatalogue)); }

    void WriteCnf(const std::vector<ConsoleKeys>& consoles, const std::string& speed = "9600",
                  const std::string& paymentKind = "4") {
        root_.WriteFile("WINDOWS/cnf.INI", CnfIniOf(consoles, speed, paymentKind));
    }

    // Shows the dialog with the operator's actions; the model is there while
    // the script runs.
    void Show(FakeConfigFormView::Script script) {
        view_.operate = std::move(script);
        form_.ShowDialog();
    }

    std::size_t Imports() const { return sim_.Calls("GetAZSConfig").size(); }

    const ConsoleConfig& Console(std::size_t i) const { return form_.Settings->Consoles.at(i); }

    // A key of cnf.INI as the file holds it now (UTF-8); "" when absent.
    std::string CnfValue(const std::string& key) const {
        const IniFile ini(root_.WindowsDir() / "cnf.INI");
        return Cp1251ToUtf8(ini.ReadString("LUMRA", key, ""));
    }

    TempRoot root_;
    StationSim sim_{DialogStation()};
    FakeConfigFormView& view_ = *new FakeConfigFormView;
    HostFuelCatalogue fuels_{root_.Log()};
    StationLinkWatch link_{root_.Log()};
    ConfigForm form_{std::unique_ptr<ConfigFormView>(&view_), ThePlugin(), fuels_, link_,
                     root_.Log()};
};

}  // namespace ormisto::test
