#pragma once
// A station for the session tests: the station simulator as a real process, a
// simulated console line on COM 1 and the plug-in started in-process with a
// console table read from cnf.INI. Visits go as fast as the line allows.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "cnf_ini.h"
#include "model/console_table.h"
#include "plugin/plugin.h"
#include "session/dialogue.h"
#include "session/pacing.h"
#include "simbus/sim_bus.h"
#include "station/host_program.h"
#include "station_sim_runner.h"
#include "temp_root.h"

namespace ormisto::test {

inline constexpr uint32_t kLineSpeed = 115200;
inline const std::string kKey1 = "00000A1B2C3D4E5F";  // limits: АИ-95 100, ДТ 500
inline const std::string kKeyUnlimited = "0000000000000002";
inline const std::string kKeyExhausted = "0000000000000003";
inline const std::string kKeyUnknown = "00000000000000FF";
inline const std::string kKeyNoLimit = "0000000000000004";  // every limit 0

// An answer carries at most 28 keypad blocks of four pairs each.
inline constexpr std::size_t kPairsPerAnswer = 28 * 4;

inline nlohmann::json StationConfig() {
    return nlohmann::json::parse(R"({
        "accounts": [
            {"key": "00000A1B2C3D4E5F", "pin": "1234", "limits": {"АИ-95": 100, "ДТ": 500}},
            {"key": "0000000000000002", "pin": "1111", "unlimited": true},
            {"key": "0000000000000003", "pin": "2222", "exhausted": true},
            {"key": "0000000000000004", "pin": "4444"}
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
    int dispenser = 3;
    bool qpi = true;
    bool qnp = true;
    bool qcf = true;
    // Nozzle slots 0..3: number and fuel name (UTF-8).
    std::vector<std::pair<int, std::string>> nozzles = {{1, "АИ-95"}, {2, "ДТ"}};
    // The console's line: COM 1, or COM 2, a second simulated bus.
    uint8_t com = 1;
};

inline std::string CnfIni(const std::vector<ConsoleSetup>& consoles) {
    test::CnfSection ini{.lineSpeed = std::to_string(kLineSpeed)};
    for (const auto& c : consoles)
        ini.consoles.push_back({.com = c.com,
                                .device = c.device,
                                .dispenser = c.dispenser,
                                .askPin = c.qpi,
                                .askNozzle = c.qnp,
                                .askConfirmation = c.qcf,
                                .nozzles = c.nozzles});
    return test::CnfIniBytes(ini);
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

// One step of a customer's actions, or of the station around them.
struct Step {
    enum Kind { kPresent, kType, kPress, kAnswers, kWait, kStation } kind;
    std::string text;
    uint8_t key = 0;
    std::vector<std::vector<uint8_t>> answers = {};
    nlohmann::json station = nullptr;
};

inline Step Present(const std::string& id) {
    return {Step::kPresent, id};
}
inline Step TypeDigits(const std::string& digits) {
    return {Step::kType, digits};
}
inline Step Key(uint8_t code) {
    return {Step::kPress, "", code};
}
// Keys in consecutive answers, one group per answer (PressInAnswers).
inline Step Answers(std::vector<std::vector<uint8_t>> answers) {
    return {Step::kAnswers, "", 0, std::move(answers)};
}
inline Step Wait(const std::string& text) {
    return {Step::kWait, text};
}
// The station from now on: its usual configuration with this merged in.
inline Step Station(nlohmann::json patch) {
    return {Step::kStation, "", 0, {}, std::move(patch)};
}

inline nlohmann::json StationConfigWith(const nlohmann::json& patch) {
    nlohmann::json config = StationConfig();
    if (!patch.is_null()) config.merge_patch(patch);
    return config;
}

// The plug-in's session clock in these tests: the steady clock plus the time
// the test moved it on, or, frozen, only what the test moved it on. Rules of
// wall time are driven by moving it, never by waiting.
class TestClock {
  public:
    SessionTime Now() const {
        std::lock_guard lock(mutex_);
        return (frozen_ ? *frozen_ : std::chrono::steady_clock::now()) + offset_;
    }
    void Advance(std::chrono::steady_clock::duration d) {
        std::lock_guard lock(mutex_);
        offset_ += d;
    }
    void Freeze() {
        std::lock_guard lock(mutex_);
        if (!frozen_) frozen_ = std::chrono::steady_clock::now();
    }

  private:
    mutable std::mutex mutex_;
    std::optional<SessionTime> frozen_;
    std::chrono::steady_clock::duration offset_{};
};

class StationFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        SessionPacing pacing;
        pacing.startPause = pacing.singleConsolePause = pacing.visitPause =
            std::chrono::milliseconds(0);
        pacing.clock = [clock = clock_] { return clock->Now(); };
        plugin_.SetPacing(pacing);
        plugin_.SetSerialDevices(ports_.Devices());
        ports_.Add(1, bus_);
    }
    void TearDown() override {
        plugin_.Stop();
        plugin_.SetPacing({});
        plugin_.SetSerialDevices({});
    }

    void StartStation(nlohmann::json config = StationConfig()) {
        sim_ = std::make_unique<StationSim>(config);
    }

    void StartPluginWith(const std::vector<ConsoleSetup>& consoles) {
        root_.WriteFile("WINDOWS/cnf.INI", CnfIni(consoles));
        for (const auto& c : consoles) consoles_.push_back(Bus(c.com).AttachConsole(c.device));
        plugin_.Start(nullptr, BindHostMethod(callback_), HostMethod{});
    }

    simbus::SimConsole& Console(std::size_t i = 0) { return consoles_.at(i); }

    // The bus of line COM 1, or of COM 2, put on its port the first time.
    simbus::SimBus& Bus(uint8_t com) {
        if (com == 1) return bus_;
        if (!bus2_) {
            bus2_ = std::make_unique<simbus::SimBus>(kLineSpeed);
            ports_.Add(2, *bus2_);
        }
        return *bus2_;
    }

    // Waits until the console's display holds the text (UTF-8, spaces as shown).
    // A wait that fails says what the console, the log and the station saw.
    ::testing::AssertionResult Shows(const std::string& text, std::size_t console = 0,
                                     std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        if (WaitFor([&] { return Console(console).DisplayUtf8().find(text) != std::string::npos; },
                    bound))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "console " << console << " shows \"" << Console(console).DisplayUtf8()
               << "\", not \"" << text << "\"\nthe log:\n"
               << root_.LogUtf8() << "the station's calls:\n"
               << StationCalls();
    }

    // The station's journal, a call a line; empty without a station.
    std::string StationCalls() const {
        std::string calls;
        if (sim_)
            for (const auto& call : sim_->Journal()) calls += call.dump() + "\n";
        return calls;
    }

    // The customer takes the time a confirmation needs to be read.
    void ReadScreen() { clock_->Advance(kConfirmReadingTime); }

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

    // Each group of keys goes out in an answer of its own, the groups in
    // consecutive answers, as a customer pressing fast on a slow line would
    // have it: the console holds its answers while the keys are queued, and a
    // full answer leaves the rest to the next one. Returns once all went out.
    bool PressInAnswers(const std::vector<std::vector<uint8_t>>& answers, std::size_t console = 0) {
        simbus::SimConsole& c = Console(console);
        c.SetFault(simbus::Fault::kSilent);
        for (std::size_t a = 0; a < answers.size(); ++a) {
            for (auto code : answers[a]) c.PressKey(code);
            if (a + 1 == answers.size()) break;
            for (std::size_t pad = answers[a].size(); pad < kPairsPerAnswer; ++pad)
                c.QueueKeyPair(0, 0);  // a pair that carries nothing
        }
        c.SetFault(simbus::Fault::kNone);
        return WaitFor([&] { return c.PendingEvents() == 0; });
    }

    // Every frame of the next `visits` visits shows the text. A frame garbled
    // on the line is not shown by the console, so it does not count.
    bool KeepsShowing(const std::string& text, std::size_t visits = 5, std::size_t console = 0) {
        const std::size_t from = Console(console).FrameCount();
        if (!WaitFor([&] { return Console(console).FrameCount() >= from + visits; })) return false;
        const auto frames = Console(console).Frames();
        for (std::size_t k = from; k < from + visits && k < frames.size(); ++k)
            if (frames[k].checksumOk && FrameText(frames[k]).find(text) == std::string::npos)
                return false;
        return true;
    }

    bool Logged(const std::string& text) {
        return WaitFor([&] { return root_.LogUtf8().find(text) != std::string::npos; });
    }

    std::vector<nlohmann::json> Calls(const std::string& name) { return sim_->Calls(name); }

    void Run(const std::vector<Step>& steps) {
        for (const auto& step : steps) {
            switch (step.kind) {
                case Step::kPresent:
                    Present(step.text);
                    break;
                case Step::kType:
                    Type(step.text);
                    break;
                case Step::kPress:
                    Press({step.key});
                    break;
                case Step::kAnswers:
                    ASSERT_TRUE(PressInAnswers(step.answers));
                    break;
                case Step::kWait:
                    ASSERT_TRUE(Shows(step.text));
                    break;
                case Step::kStation:
                    sim_->Configure(StationConfigWith(step.station));
                    break;
            }
        }
    }

    std::shared_ptr<TestClock> clock_ = std::make_shared<TestClock>();
    TempRoot root_;
    simbus::SimBus bus_{kLineSpeed};
    std::unique_ptr<simbus::SimBus> bus2_;
    simbus::SimPorts ports_;
    std::unique_ptr<StationSim> sim_;
    std::vector<simbus::SimConsole> consoles_;
    // Callback 1 runs on the line's exchange thread.
    std::function<bool(void*)> callback_ = [this](void* record) {
        lastDispenserStart_ = static_cast<uint8_t*>(record)[56];
        ++startsAsked_;
        return allowStart_.load();
    };
    std::atomic<bool> allowStart_{true};
    std::atomic<int> lastDispenserStart_{-1};
    std::atomic<int> startsAsked_{0};
    // Each test's own plug-in, so that nothing it learnt (an outage of the
    // station server, a retired table) carries over to the next test. Last,
    // so it stops before what its lines use goes.
    Plugin plugin_;
};

}  // namespace ormisto::test
