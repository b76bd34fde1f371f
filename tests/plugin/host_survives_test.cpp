// The host's process outlives every failure of the plug-in's own: a log that
// cannot be written, a station server that is down, a silent console, a host
// callback that does not return while the host stops the plug-in, and the
// lifecycle called from more than one thread. The plug-in runs in this process
// as in the host's, on simulated console lines.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/event.h"
#include "base/text.h"
#include "cnf_ini.h"
#include "model/key_queue.h"
#include "plugin/plugin.h"
#include "session/pacing.h"
#include "simbus/sim_bus.h"
#include "station/host_program.h"
#include "station_sim_runner.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kLineSpeed = 115200;
const std::string kKey = "00000A1B2C3D4E5F";

struct ConsoleOnLine {
    uint8_t com;
    uint8_t device;
};

// Console i serves dispenser i + 1 with nozzle 1 (ДТ) and asks no PIN, no
// nozzle and no confirmation: a key and a dose start dispensing.
std::string CnfIni(const std::vector<ConsoleOnLine>& consoles) {
    test::CnfSection ini{.lineSpeed = std::to_string(kLineSpeed)};
    for (std::size_t i = 0; i < consoles.size(); ++i)
        ini.consoles.push_back({.com = consoles[i].com,
                                .device = consoles[i].device,
                                .dispenser = static_cast<int>(i + 1),
                                .nozzles = {{1, "ДТ"}}});
    return test::CnfIniBytes(ini);
}

// The iButton bytes as the reader gives them: the id text read backwards.
std::array<uint8_t, 8> KeyBytes(const std::string& id) {
    std::array<uint8_t, 8> bytes{};
    for (std::size_t k = 0; k < 8; ++k)
        bytes[7 - k] = static_cast<uint8_t>(std::stoul(id.substr(2 * k, 2), nullptr, 16));
    return bytes;
}

// Two console lines: COM 1 with an answering console, COM 2 with one that
// keeps silent. Visits go as fast as the lines allow.
class TwoLines {
  public:
    TwoLines() {
        ThePlugin().SetPacing({0ms, 0ms, 0ms});
        ThePlugin().SetSerialDevices(ports_.Devices());
        ports_.Add(1, line1_);
        ports_.Add(2, line2_);
        silent.SetFault(simbus::Fault::kSilent);
    }
    ~TwoLines() {
        ThePlugin().Stop();
        ThePlugin().SetPacing({});
        ThePlugin().SetSerialDevices({});
    }
    TwoLines(const TwoLines&) = delete;
    TwoLines& operator=(const TwoLines&) = delete;

    static std::string Ini() { return CnfIni({{1, 1}, {2, 2}}); }

    bool Shows(const std::string& text) const {
        return test::WaitFor(
            [&] { return answering.DisplayUtf8().find(text) != std::string::npos; });
    }

  private:
    simbus::SimBus line1_{kLineSpeed};
    simbus::SimBus line2_{kLineSpeed};
    simbus::SimPorts ports_;

  public:
    simbus::SimConsole answering = line1_.AttachConsole(1);
    simbus::SimConsole silent = line2_.AttachConsole(2);
};

struct LogFault {
    const char* name;
    bool logFolder;
    // Puts the fault in place of the log file.
    std::function<void(const std::filesystem::path&)> make;
};

TEST(HostSurvives, LogThatCannotBeWrittenStopsNothing) {
    const LogFault faults[] = {
        {"log folder missing", false, [](const auto&) {}},
        {"log on a full device", true,
         [](const auto& log) { std::filesystem::create_symlink("/dev/full", log); }},
        {"log name taken by a folder", true,
         [](const auto& log) { std::filesystem::create_directory(log); }},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        test::TempRoot root(fault.logFolder);
        fault.make(root.LogPath());
        root.WriteFile("WINDOWS/cnf.INI", TwoLines::Ini());
        TwoLines lines;
        // No station server: every thread's start-up fails into its handler,
        // every key check into its own (refusing the key), and each writes to
        // the broken log.
        ThePlugin().Start(nullptr, HostMethod{}, HostMethod{});
        ASSERT_TRUE(ThePlugin().Running());
        ASSERT_TRUE(lines.Shows("Здравствуйте!"));
        lines.answering.PresentIButton(KeyBytes(kKey));
        ASSERT_TRUE(lines.Shows("Нет связи с сервером"));
        // The silent console is polled in full, slow exchanges and all.
        ASSERT_TRUE(test::WaitFor([&] { return lines.silent.FrameCount() >= 22; }));
        // ... and the answering console's line goes on.
        const std::size_t heard = lines.answering.FrameCount();
        EXPECT_TRUE(test::WaitFor([&] { return lines.answering.FrameCount() >= heard + 10; }));
        ThePlugin().Stop();
        EXPECT_FALSE(ThePlugin().Running());
        EXPECT_FALSE(std::filesystem::is_regular_file(root.LogPath()));
    }
}

// A host callback that does not return until the test lets it, then answers.
struct HeldCallback {
    std::atomic<bool> entered{false};
    Event release{Event::Reset::Manual};
    bool answer = false;
    bool operator()(void* /*record*/) {
        entered = true;
        release.WaitForever();
        return answer;
    }
};

// The customer on the answering console: key, 20 litres, "Ввод".
void OrderTwentyLitres(TwoLines& lines) {
    ASSERT_TRUE(lines.Shows("Здравствуйте!"));
    lines.answering.PresentIButton(KeyBytes(kKey));
    ASSERT_TRUE(lines.Shows("Ваш лимит: 500.00 л."));
    lines.answering.PressKey(2);
    lines.answering.PressKey(10);
    ASSERT_TRUE(lines.Shows("НАБЕРИТЕ ДОЗУ 20"));
    lines.answering.PressKey(kEnter);
}

TEST(HostSurvives, StopDoesNotWaitForACallbackHeldByTheHost) {
    test::TempRoot root;
    root.WriteFile("WINDOWS/cnf.INI", CnfIni({{1, 1}}));
    test::StationSim sim(nlohmann::json::parse(R"({
        "accounts": [{"key": "00000A1B2C3D4E5F", "pin": "1234", "limits": {"ДТ": 500}}],
        "fuels": [{"code": "1", "name": "ДТ"}],
        "dispensers": [{"nozzles": [{"fuel": "1"}]}]
    })"));
    TwoLines lines;
    // The line's own pace, so the customer's time-outs are those of a station.
    ThePlugin().SetPacing({0ms, SessionPacing{}.singleConsolePause, SessionPacing{}.visitPause});
    HeldCallback callback;
    ThePlugin().Start(nullptr, BindHostMethod(callback), HostMethod{});
    ASSERT_NO_FATAL_FAILURE(OrderTwentyLitres(lines));
    // The exchange thread now waits in the host's callback, and the host stops
    // the plug-in from the thread the callback waits for.
    ASSERT_TRUE(test::WaitFor([&] { return callback.entered.load(); }))
        << lines.answering.DisplayUtf8() << "\n"
        << root.LogUtf8();

    auto stopping = std::async(std::launch::async, [] { ThePlugin().Stop(); });
    const bool returned = stopping.wait_for(60s) == std::future_status::ready;
    const std::size_t waiting = ThePlugin().RetiredTablesWaiting();
    callback.release.Set();
    ASSERT_TRUE(returned) << "StopAutoTerm waited for the host's callback";
    EXPECT_FALSE(ThePlugin().Running());
    EXPECT_EQ(waiting, 1u);
    // Let go, the thread ends and its table, driver and port go with it.
    EXPECT_TRUE(test::WaitFor([] { return ThePlugin().RetiredTablesWaiting() == 0; }));
    // A new start works on a fresh line of its own.
    ThePlugin().Start(nullptr, HostMethod{}, HostMethod{});
    EXPECT_TRUE(ThePlugin().Running());
    ThePlugin().Stop();
}

struct StopDuringStart {
    const char* name;
    const char* faults;   // the station's
    bool holdCallback;    // the host holds its answer until StopAutoTerm returned
    const char* waitFor;  // the call under way when StopAutoTerm comes
    bool orderOut;        // the start order left before the stop began
};

void PrintTo(const StopDuringStart& s, std::ostream* out) {
    *out << s.name;
}

class StopDuringStartTest : public ::testing::TestWithParam<StopDuringStart> {};

// Once StopAutoTerm has begun, no start order leaves, however the start
// sequence was held up; one whose order is already out is finished before
// StopAutoTerm returns.
TEST_P(StopDuringStartTest, NoStartOrderLeavesAfterTheStop) {
    const StopDuringStart& p = GetParam();
    test::TempRoot root;
    root.WriteFile("WINDOWS/cnf.INI", CnfIni({{1, 1}}));
    auto station = nlohmann::json::parse(R"({
        "accounts": [{"key": "00000A1B2C3D4E5F", "pin": "1234", "limits": {"ДТ": 500}}],
        "fuels": [{"code": "1", "name": "ДТ"}],
        "dispensers": [{"nozzles": [{"fuel": "1"}]}]
    })");
    station["faults"] = nlohmann::json::parse(p.faults);
    test::StationSim sim(station);
    TwoLines lines;
    HeldCallback callback;
    callback.answer = true;
    if (!p.holdCallback) callback.release.Set();
    StartModulePlugin(nullptr, nullptr, BindHostMethod(callback), HostMethod{});
    ASSERT_NO_FATAL_FAILURE(OrderTwentyLitres(lines));
    if (p.holdCallback)
        ASSERT_TRUE(test::WaitFor([&] { return callback.entered.load(); }));
    else
        ASSERT_TRUE(sim.WaitForCalls(p.waitFor, 1));

    StopModulePlugin();
    const bool finished = ThePlugin().RetiredTablesWaiting() == 0;
    const std::size_t unlocks = sim.Calls("UnLockTrk").size();
    callback.release.Set();
    EXPECT_FALSE(ThePlugin().Running());
    if (p.orderOut) {
        EXPECT_TRUE(finished) << "StopAutoTerm returned before the start it let out";
        EXPECT_EQ(unlocks, 1u);
    }
    // Let go, the line ends; what it sent meanwhile is in the journal.
    ASSERT_TRUE(test::WaitFor([] { return ThePlugin().RetiredTablesWaiting() == 0; }));
    std::size_t starts = 0;
    for (const auto& call : sim.Calls("CommandTrkEx2")) starts += call["args"][3] == 9 ? 1 : 0;
    EXPECT_EQ(starts, p.orderOut ? 1u : 0u);
    EXPECT_EQ(sim.Calls("UnLockTrk").size(), 1u);
    if (!p.orderOut) {
        EXPECT_TRUE(test::WaitFor([&] {
            return root.LogUtf8().find(
                       "ошибка старта отлива колонка 1 Вид опл 4 : пульты "
                       "останавливаются, команда запуска не отправлена") != std::string::npos;
        })) << root.LogUtf8();
    }
}

INSTANTIATE_TEST_SUITE_P(
    AtEachStep, StopDuringStartTest,
    ::testing::Values(StopDuringStart{"DuringTheHostsAnswer", "{}", true, nullptr, false},
                      // The order data come after the line's second: StopAutoTerm has
                      // returned by then.
                      StopDuringStart{"DuringTheOrderData",
                                      R"({"delayMs": {"GetParamVedom": 1700}})", false,
                                      "GetParamVedom", false},
                      StopDuringStart{"AfterTheOrderLeft", R"({"delayMs": {"CommandTrkEx2": 150}})",
                                      false, "CommandTrkEx2", true}),
    [](const auto& step) { return std::string(step.param.name); });

TEST(HostSurvives, EndOfTransactionWhileAnotherThreadStartsAndStops) {
    test::TempRoot root;
    // Consoles without a port: tables come and go quickly, with no threads.
    root.WriteFile("WINDOWS/cnf.INI",
                   "[LUMRA]\r\nLU0_com=0\r\nLU0_kol=3\r\nLU0_p0_GSM=A\r\n"
                   "LU0_p0_NUM=1\r\nLU1_com=0\r\nLU1_kol=1\r\n");
    std::atomic<bool> done{false};
    std::atomic<int> calls{0};
    std::thread host2([&] {
        while (!done) {
            ThePlugin().EndTransaction(2, 1);
            ThePlugin().EndTransaction(255, 1);
            ++calls;
        }
    });
    for (int round = 0; round < 20; ++round) {
        ThePlugin().Start(nullptr, HostMethod{}, HostMethod{});
        // Make sure the other thread's calls meet a live table each round.
        const int before = calls.load();
        test::WaitFor([&] { return calls.load() > before + 1; });
        ThePlugin().Stop();
    }
    done = true;
    host2.join();
    EXPECT_FALSE(ThePlugin().Running());
    EXPECT_GT(calls.load(), 20);
}

}  // namespace
}  // namespace ormisto
