#pragma once
// A station for the session tests: the station simulator as a real process, a
// simulated console line on COM 1 and the plug-in started in-process with a
// console table read from cnf.INI. Visits go as fast as the line allows.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/text.h"
#include "host/host_program.h"
#include "session/pacing.h"
#include "shell/module_state.h"
#include "shell/plugin_lifecycle.h"
#include "simbus/sim_bus.h"
#include "station_sim_runner.h"
#include "table/lumra_list.h"
#include "temp_root.h"

namespace ormisto::test {

// Keys of the console's keypad.
enum : uint8_t { kLeft = 11, kRight = 12, kStop = 13, kCancel = 14, kEnter = 16 };

inline constexpr uint32_t kLineSpeed = 115200;
inline const std::string kKey1 = "00000A1B2C3D4E5F";  // limits: АИ-95 100, ДТ 500
inline const std::string kKeyUnlimited = "0000000000000002";
inline const std::string kKeyExhausted = "0000000000000003";
inline const std::string kKeyUnknown = "00000000000000FF";

inline nlohmann::json StationConfig() {
    return nlohmann::json::parse(R"({
        "accounts": [
            {"key": "00000A1B2C3D4E5F", "pin": "1234", "limits": {"АИ-95": 100, "ДТ": 500}},
            {"key": "0000000000000002", "pin": "1111", "unlimited": true},
            {"key": "0000000000000003", "pin": "2222", "exhausted": true}
        ],
        "fuels": [{"code": "1", "name": "АИ-95"}, {"code": "2", "name": "ДТ"}],
        "dispensers": [
            {"nozzles": [{"fuel": "1"}, {"fuel": "2"}]},
            {"nozzles": [{"fuel": "1"}, {"fuel": "2"}]},
            {"nozzles": [{"fuel": "1"}, {"fuel": "2"}]}
        ],
        "paramVedom": ["ORD", 17]
    })");
}

struct ConsoleSetup {
    uint8_t device = 1;
    int kol = 3;
    bool qpi = true;
    bool qnp = true;
    bool qcf = true;
    // Nozzle slots 0..3: number and fuel name (UTF-8).
    std::vector<std::pair<int, std::string>> pistols = {{1, "АИ-95"}, {2, "ДТ"}};
};

inline std::string CnfIni(const std::vector<ConsoleSetup>& consoles) {
    std::string ini = "[LUMRA]\r\nChanellSpeed=" + std::to_string(kLineSpeed) + "\r\nVidOpl=4\r\n";
    for (std::size_t i = 0; i < consoles.size(); ++i) {
        const auto& c = consoles[i];
        const std::string p = "LU" + std::to_string(i);
        ini += p + "_com=1\r\n" + p + "_num=" + std::to_string(c.device) + "\r\n" + p +
               "_kol=" + std::to_string(c.kol) + "\r\n" + p + "_QPI=" + (c.qpi ? "1" : "0") +
               "\r\n" + p + "_QNP=" + (c.qnp ? "1" : "0") + "\r\n" + p +
               "_QCF=" + (c.qcf ? "1" : "0") + "\r\n";
        for (std::size_t j = 0; j < 4; ++j) {
            const bool used = j < c.pistols.size();
            ini += p + "_p" + std::to_string(j) +
                   "_GSM=" + (used ? Utf8ToCp1251(c.pistols[j].second) : "") + "\r\n" + p + "_p" +
                   std::to_string(j) + "_NUM=" + (used ? std::to_string(c.pistols[j].first) : "0") +
                   "\r\n";
        }
    }
    return ini;
}

// The iButton bytes as the reader gives them: the id text read backwards.
inline std::array<uint8_t, 8> KeyBytes(const std::string& id) {
    std::array<uint8_t, 8> bytes{};
    for (std::size_t k = 0; k < 8; ++k)
        bytes[7 - k] = static_cast<uint8_t>(std::stoul(id.substr(2 * k, 2), nullptr, 16));
    return bytes;
}

// The display text a frame carried, as UTF-8.
inline std::string FrameText(const simbus::HeardFrame& frame) {
    if (frame.bytes.size() < 9) return {};
    const std::size_t length = frame.bytes[3] - 2u;
    return Cp1251ToUtf8(
        std::string(frame.bytes.begin() + 6, frame.bytes.begin() + 6 + static_cast<long>(length)));
}

class StationFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        SetSessionPacing({std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                          std::chrono::milliseconds(0)});
        ports_.Add(1, bus_);
    }
    void TearDown() override {
        StopPlugin();
        SetSessionPacing({});
    }

    void StartStation(nlohmann::json config = StationConfig()) {
        sim_ = std::make_unique<StationSim>(config);
    }

    void StartPluginWith(const std::vector<ConsoleSetup>& consoles) {
        root_.WriteFile("WINDOWS/cnf.INI", CnfIni(consoles));
        for (const auto& c : consoles) consoles_.push_back(bus_.AttachConsole(c.device));
        StartPlugin(nullptr, BindHostMethod(callback_), HostMethod{});
    }

    simbus::SimConsole& Console(std::size_t i = 0) { return consoles_.at(i); }

    // Waits until the console's display holds the text (UTF-8, spaces as shown).
    bool Shows(const std::string& text, std::size_t console = 0,
               std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        return WaitFor(
            [&] { return Console(console).DisplayUtf8().find(text) != std::string::npos; }, bound);
    }

    void Present(const std::string& id, std::size_t console = 0) {
        Console(console).PresentIButton(KeyBytes(id));
    }

    void Press(std::initializer_list<uint8_t> codes, std::size_t console = 0) {
        for (auto code : codes) Console(console).PressKey(code);
    }

    // Digits as key codes: "0" is code 10.
    void Type(const std::string& digits, std::size_t console = 0) {
        for (char d : digits)
            Console(console).PressKey(d == '0' ? 10 : static_cast<uint8_t>(d - '0'));
    }

    std::vector<nlohmann::json> Calls(const std::string& name) { return sim_->Calls(name); }

    TempRoot root_;
    simbus::SimBus bus_{kLineSpeed};
    simbus::SimPorts ports_;
    std::unique_ptr<StationSim> sim_;
    std::vector<simbus::SimConsole> consoles_;
    // Callback 1 runs on the line's exchange thread.
    std::function<bool(void*)> callback_ = [this](void* record) {
        lastStartTrk_ = static_cast<uint8_t*>(record)[56];
        ++startsAsked_;
        return allowStart_.load();
    };
    std::atomic<bool> allowStart_{true};
    std::atomic<int> lastStartTrk_{-1};
    std::atomic<int> startsAsked_{0};
};

}  // namespace ormisto::test
