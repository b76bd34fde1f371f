// What a slow station server costs the consoles of its line: the plug-in on
// one line of the simulated bus at 38400 baud with the station's own pauses,
// the station simulator as a child process holding back the answers it is
// told to.
//
//  - pace: the visits per second of a console at the greeting, idle and while
//    its neighbour's key check takes 2 s and 10 s;
//  - stop: from a "Стоп" pressed at a dispensing console to its stop order at
//    the server, alone and while the neighbour's key check takes 10 s;
//  - keys: from a key pressed at the nozzle choice to the display showing its
//    effect, with 1, 4 and 8 consoles on the line.
//
//   build/bin/station_wait_bench [pace|stop|keys]...   (all three by default)

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cnf_ini.h"
#include "plugin/plugin.h"
#include "simbus/sim_bus.h"
#include "station/host_program.h"
#include "station_sim_runner.h"
#include "temp_root.h"
#include "wait.h"

namespace {

using namespace std::chrono;
using ormisto::simbus::SimBus;
using ormisto::simbus::SimConsole;
using ormisto::simbus::SimPorts;
using ormisto::test::StationSim;
using ormisto::test::TempRoot;
using ormisto::test::WaitFor;

constexpr uint32_t kBaud = 38400;
const std::string kKey = "00000A1B2C3D4E5F";
constexpr uint8_t kStop = 13;
constexpr uint8_t kEnter = 16;

nlohmann::json StationConfig(int keyCheckDelayMs) {
    auto config = nlohmann::json::parse(R"({
        "accounts": [{"key": "00000A1B2C3D4E5F", "pin": "1234", "unlimited": true}],
        "fuels": [{"code": "1", "name": "АИ-95"}, {"code": "2", "name": "ДТ"}],
        "dispensers": [
            {"nozzles": [{"fuel": "1"}, {"fuel": "2"}]},
            {"nozzles": [{"fuel": "1"}, {"fuel": "2"}]},
            {"nozzles": [{"fuel": "1"}, {"fuel": "2"}]},
            {"nozzles": [{"fuel": "1"}, {"fuel": "2"}]},
            {"nozzles": [{"fuel": "1"}, {"fuel": "2"}]},
            {"nozzles": [{"fuel": "1"}, {"fuel": "2"}]},
            {"nozzles": [{"fuel": "1"}, {"fuel": "2"}]},
            {"nozzles": [{"fuel": "1"}, {"fuel": "2"}]}
        ]
    })");
    if (keyCheckDelayMs > 0)
        config["faults"] = {{"delayMs", {{"GetVedomiButton", keyCheckDelayMs}}}};
    return config;
}

std::array<uint8_t, 8> KeyBytes(const std::string& id) {
    std::array<uint8_t, 8> bytes{};
    for (std::size_t k = 0; k < 8; ++k)
        bytes[7 - k] = static_cast<uint8_t>(std::stoul(id.substr(2 * k, 2), nullptr, 16));
    return bytes;
}

// One line of `consoles` consoles (devices 1.., dispensers 1..), the station
// simulator and the plug-in with the station's pacing.
class StationLine {
  public:
    explicit StationLine(int consoles) : sim_(StationConfig(0)) {
        ormisto::test::CnfSection ini{.lineSpeed = std::to_string(kBaud)};
        for (int i = 0; i < consoles; ++i)
            ini.consoles.push_back({.device = i + 1,
                                    .dispenser = i + 1,
                                    .askPin = true,
                                    .askNozzle = true,
                                    .nozzles = {{1, "АИ-95"}, {2, "ДТ"}}});
        root_.WriteFile("WINDOWS/cnf.INI", ormisto::test::CnfIniBytes(ini));
        ports_.Add(1, bus_);
        for (int i = 0; i < consoles; ++i)
            consoles_.push_back(bus_.AttachConsole(static_cast<uint8_t>(i + 1)));
        plugin_.SetSerialDevices(ports_.Devices());
        plugin_.Start(nullptr, ormisto::BindHostMethod(allow_), {});
        for (auto& c : consoles_) Await(c, "Здравствуйте!");
    }
    ~StationLine() {
        plugin_.Stop();
        plugin_.SetSerialDevices({});
    }

    SimConsole& Console(std::size_t i) { return consoles_.at(i); }
    StationSim& Sim() { return sim_; }

    static bool Shows(SimConsole& c, std::string_view text) {
        return c.DisplayUtf8().find(text) != std::string::npos;
    }
    static void Await(SimConsole& c, std::string_view text) {
        if (!WaitFor([&] { return Shows(c, text); }, seconds(60), milliseconds(1)))
            std::fprintf(stderr, "never shown: %s (shows %s)\n", std::string(text).c_str(),
                         c.DisplayUtf8().c_str());
    }

    // Key and PIN at console i: the key check goes out.
    void SubmitPin(std::size_t i) {
        SimConsole& c = Console(i);
        c.PresentIButton(KeyBytes(kKey));
        Await(c, "ПИН");
        for (uint8_t d : {1, 2, 3, 4}) c.PressKey(d);
    }

    void Dispense(std::size_t i) {
        SubmitPin(i);
        SimConsole& c = Console(i);
        Await(c, "АИ-95");
        c.PressKey(kEnter);
        Await(c, "НАБЕРИТЕ ДОЗУ");
        c.PressKey(1);
        Await(c, "ДОЗУ 1");  // an Enter counts for a dose the display showed
        c.PressKey(kEnter);
        Await(c, "Произведите отпуск");
    }

    void EndTransaction(uint32_t dispenser, uint32_t nozzle) {
        plugin_.EndTransaction(dispenser, nozzle);
    }

    std::size_t StopOrders() {
        std::size_t n = 0;
        for (const auto& call : sim_.Calls("CommandTrkEx2"))
            if (call["args"][3] == 10) ++n;
        return n;
    }

  private:
    TempRoot root_;
    StationSim sim_;
    SimBus bus_{kBaud};
    SimPorts ports_;
    std::vector<SimConsole> consoles_;
    std::function<bool(void*)> allow_ = [](void*) { return true; };
    ormisto::Plugin plugin_;
};

double FramesPerSecond(SimConsole& c, steady_clock::duration window) {
    const auto from = c.FrameCount();
    const auto t0 = steady_clock::now();
    std::this_thread::sleep_for(window);
    return static_cast<double>(c.FrameCount() - from) /
           duration<double>(steady_clock::now() - t0).count();
}

void Pace() {
    StationLine s(2);
    std::printf("pace of console 2 at the greeting, 2 consoles:\n");
    std::printf("  idle: %.1f visits/s\n", FramesPerSecond(s.Console(1), seconds(5)));
    for (int callMs : {2000, 10000}) {
        s.Sim().Configure(StationConfig(callMs));
        const auto calls = s.Sim().Calls("GetVedomiButton").size();
        s.SubmitPin(0);
        s.Sim().WaitForCalls("GetVedomiButton", calls + 1, seconds(30));
        const auto from = s.Console(1).FrameCount();
        const auto t0 = steady_clock::now();
        StationLine::Await(s.Console(0), "АИ-95");
        const double took = duration<double>(steady_clock::now() - t0).count();
        const auto frames = s.Console(1).FrameCount() - from;
        std::printf("  beside a %d ms key check: %zu frames in %.2f s = %.1f visits/s\n", callMs,
                    frames, took, static_cast<double>(frames) / took);
        s.Console(0).PressKey(14);  // "Отмена" back to the PIN
        s.Console(0).PressKey(14);  // and out of the session
        StationLine::Await(s.Console(0), "Здравствуйте!");
    }
}

double StopLatency(StationLine& s) {
    const auto orders = s.StopOrders();
    const auto t0 = steady_clock::now();
    s.Console(1).PressKey(kStop);
    WaitFor([&] { return s.StopOrders() > orders; }, seconds(60), milliseconds(1));
    return duration<double>(steady_clock::now() - t0).count();
}

void Stop() {
    StationLine s(2);
    std::printf("\"Стоп\" at console 2 to its stop order at the server, 2 consoles:\n");
    s.Dispense(1);
    std::printf("  alone: %.3f s\n", StopLatency(s));
    // The host ends that dispensing; the console greets again and dispenses anew.
    s.EndTransaction(1, 1);
    StationLine::Await(s.Console(1), "Здравствуйте!");
    s.Dispense(1);
    s.Sim().Configure(StationConfig(10000));
    const auto calls = s.Sim().Calls("GetVedomiButton").size();
    s.SubmitPin(0);
    s.Sim().WaitForCalls("GetVedomiButton", calls + 1, seconds(30));
    std::this_thread::sleep_for(seconds(1));
    std::printf("  beside a 10000 ms key check, pressed 1 s into it: %.3f s\n", StopLatency(s));
    StationLine::Await(s.Console(0), "АИ-95");
}

struct Stats {
    double median, p95, max;
};

Stats Of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[static_cast<std::size_t>(q * (v.size() - 1))]; };
    return {at(0.5), at(0.95), v.back()};
}

void Keys() {
    std::printf("key at the nozzle choice to the display showing it:\n");
    for (int consoles : {1, 4, 8}) {
        StationLine s(consoles);
        s.SubmitPin(0);
        SimConsole& c = s.Console(0);
        StationLine::Await(c, "АИ-95");
        std::vector<double> ms;
        for (int k = 0; k < 40; ++k) {
            const bool diesel = k % 2 == 0;
            const auto t0 = steady_clock::now();
            c.PressKey(diesel ? 2 : 1);
            WaitFor([&] { return StationLine::Shows(c, diesel ? "ДТ" : "АИ-95"); }, seconds(30),
                    milliseconds(1));
            ms.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
            std::this_thread::sleep_for(milliseconds(20 + 7 * (k % 5)));
        }
        const Stats st = Of(ms);
        std::printf("  %d consoles: median %.0f ms, p95 %.0f ms, max %.0f ms (40 keys)\n", consoles,
                    st.median, st.p95, st.max);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> runs(argv + 1, argv + argc);
    if (runs.empty()) runs = {"pace", "stop", "keys"};
    for (const auto& run : runs) {
        if (run == "pace") Pace();
        if (run == "stop") Stop();
        if (run == "keys") Keys();
    }
    return 0;
}
