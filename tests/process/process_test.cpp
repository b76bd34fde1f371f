// host-sim with the plug-in, console-sim on a virtual serial pair and
// station-sim, each a process of its own, serving customers through the whole
// stack: the plug-in's serial port on the pty's slave side with vserial-shim
// for RTS, the consoles' answers on the master side, the station server on its
// socket. console-sim's script is the customer; its exit code is its verdict.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "child_process.h"
#include "cnf_ini.h"
#include "station/station_transport.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using test::ChildLaunch;
using test::ChildProcess;
using test::WaitFor;

const std::filesystem::path kBin = ORMISTO_BIN_DIR;
// Generous: sanitizer builds run everything several times slower.
constexpr std::chrono::milliseconds kBound = std::chrono::seconds(120);
constexpr const char* kKey = "0000000012345678";

// Console 1 (dispenser 1) asks for PIN, nozzle and confirmation; console 2
// (dispenser 2) shares the line on COM `com` and only has to keep its own
// display.
std::string CnfIni(int com = 1) {
    return test::CnfIniBytes(
        {.lineSpeed = "38400",
         .consoles = {
             {.com = com,
              .device = 1,
              .dispenser = 1,
              .askPin = true,
              .askNozzle = true,
              .askConfirmation = true,
              .nozzles = {{1, "АИ-92"}, {2, "АИ-95"}}},
             {.com = com, .device = 2, .dispenser = 2, .askPin = true, .nozzles = {{1, "ДТ"}}}}});
}

constexpr const char* kStation = R"({
    "fuels": [{"code": "1", "name": "АИ-92"}, {"code": "2", "name": "АИ-95"},
              {"code": "3", "name": "ДТ"}],
    "dispensers": [{"nozzles": [{"fuel": "1"}, {"fuel": "2"}]}, {"nozzles": [{"fuel": "3"}]}],
    "accounts": [{"key": "0000000012345678", "pin": "1234", "limits": {"АИ-95": 80}}]
})";

// From the greeting to the running dispensing: key, PIN, the second nozzle,
// 25 litres within the limit of 80, confirmed.
constexpr const char* kUpToDispensing = R"(timeout 60
wait 1 Здравствуйте!
wait 2 Здравствуйте!
ibutton 1 0000000012345678
wait 1 Введите ПИН-код
type 1 1234
wait 1 ВЫБЕРИТЕ ВИД ГСМ
key 1 right
wait 1 АИ-95
key 1 enter
wait 1 Ваш лимит: 80.00 л.
type 1 25
wait 1 НАБЕРИТЕ ДОЗУ 25
key 1 enter
wait 1 АИ-95: 25 л.
read 1 600
key 1 enter
wait 1 Произведите отпуск
)";

std::string AsanOptions() {
    const char* own = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") +
           (own != nullptr && *own != '\0' ? std::string(own) + ":" : "") +
           "verify_asan_link_order=0";
}

class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_.WriteFile("WINDOWS/cnf.INI", CnfIni());
        root_.WriteFile("station.json", kStation);
        station_ = Start("station-sim",
                         {"--config", Path("station.json"), "--journal", Path("journal.jsonl"),
                          "--parent-pid", std::to_string(::getpid())},
                         {});
        ASSERT_TRUE(WaitFor(
            [&] { return std::filesystem::exists(StationServerAddress()) || !station_->Running(); },
            kBound));
        ASSERT_TRUE(station_->Running()) << station_->Output();
    }

    std::string Path(const std::string& name) const { return (root_.Path() / name).string(); }

    std::unique_ptr<ChildProcess> Start(const std::string& program, std::vector<std::string> args,
                                        std::vector<std::string> environment) {
        ChildLaunch setup;
        setup.argv.push_back((kBin / program).string());
        setup.argv.insert(setup.argv.end(), args.begin(), args.end());
        setup.environment = std::move(environment);
        setup.output = root_.Path() / (program + ".out");
        return std::make_unique<ChildProcess>(setup);
    }

    // console-sim with consoles 1 and 2 on COM port `com`, playing the script.
    void StartConsoles(const std::string& script, int com = 1) {
        root_.WriteFile("customer.script", script);
        consoles_ = Start("vserial-pair",
                          {std::to_string(com), (kBin / "console-sim").string(), "--script",
                           Path("customer.script"), "--console", "1", "--console", "2", "--trace",
                           Path("line.trace")},
                          {"VSERIAL_EVENTS=" + Path("lines.log")});
        const auto link = root_.Path() / "dosdevices" / ("com" + std::to_string(com));
        ASSERT_TRUE(WaitFor(
            [&] { return std::filesystem::is_symlink(link) || !consoles_->Running(); }, kBound));
        ASSERT_TRUE(consoles_->Running()) << consoles_->Output();
    }

    void StartHost(const std::vector<std::string>& options) {
        std::vector<std::string> args = {"--journal", Path("journal.jsonl")};
        args.insert(args.end(), options.begin(), options.end());
        host_ = Start("host-sim", args,
                      {"LD_PRELOAD=" + (kBin / "libvserial-shim.so").string(),
                       "VSERIAL_EVENTS=" + Path("lines.log"), AsanOptions()});
    }

    void ExpectScriptRunsThrough() {
        const auto code = consoles_->WaitExit(kBound);
        ASSERT_TRUE(code.has_value()) << "the script did not finish\n" << consoles_->Output();
        EXPECT_EQ(*code, 0) << consoles_->Output() << "\n--- host-sim:\n"
                            << host_->Output() << "\n--- log:\n"
                            << root_.LogUtf8();
        // The consoles kept quiet until the plug-in's port had dropped RTS.
        EXPECT_NE(consoles_->Output().find("answers went when the host's RTS dropped"),
                  std::string::npos)
            << consoles_->Output();
    }

    void ExpectHostStopsCleanly() {
        EXPECT_EQ(host_->Stop(kBound), 0) << host_->Output();
        EXPECT_NE(host_->Output().find("plug-in stopped"), std::string::npos) << host_->Output();
    }

    std::vector<nlohmann::json> Orders() const {
        std::vector<nlohmann::json> orders;
        std::ifstream in(root_.Path() / "journal.jsonl");
        for (std::string line; std::getline(in, line);) {
            const auto call = nlohmann::json::parse(line, nullptr, false);
            if (call.is_object() && call.value("method", "") == "CommandTrkEx2")
                orders.push_back(call["args"]);
        }
        return orders;
    }

    test::TempRoot root_;
    std::unique_ptr<ChildProcess> station_;
    std::unique_ptr<ChildProcess> consoles_;
    std::unique_ptr<ChildProcess> host_;
};

TEST_F(ProcessTest, OneCustomerFromTheGreetingToTheEndText) {
    StartConsoles(std::string(kUpToDispensing) +
                  "wait 1 Счастливого пути!\n"
                  "expect 2 Здравствуйте!\n");
    StartHost({"--dispense-ms", "300"});
    ExpectScriptRunsThrough();
    ExpectHostStopsCleanly();

    const auto orders = Orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0][1], 0);   // dispenser 1, counted from 0
    EXPECT_EQ(orders[0][2], 2);   // the second nozzle
    EXPECT_EQ(orders[0][3], 9);   // start
    EXPECT_EQ(orders[0][6], 25);  // the dose
    EXPECT_NE(root_.LogUtf8().find(std::string("Подключен iButton: ") + kKey), std::string::npos)
        << root_.LogUtf8();
}

// A USB adapter's port above 10: the same customer on COM12.
TEST_F(ProcessTest, OneCustomerOnComTwelve) {
    root_.WriteFile("WINDOWS/cnf.INI", CnfIni(12));
    StartConsoles(std::string(kUpToDispensing) + "wait 1 Счастливого пути!\n", 12);
    StartHost({"--dispense-ms", "300"});
    ExpectScriptRunsThrough();
    ExpectHostStopsCleanly();
    EXPECT_EQ(Orders().size(), 1u);
    EXPECT_EQ(root_.LogUtf8().find("Невозможно открыть"), std::string::npos) << root_.LogUtf8();
}

// The stop order reaches host-sim through the station server and ends a
// dispensing that would otherwise run far past the script's bound. (The stop
// text itself may never reach the console: host-sim can end the dispensing
// before the next visit.)
TEST_F(ProcessTest, StopOnTheConsoleEndsTheDispensing) {
    StartConsoles(std::string(kUpToDispensing) +
                  "key 1 stop\n"
                  "wait 1 Счастливого пути!\n");
    StartHost({"--dispense-ms", "3600000"});
    ExpectScriptRunsThrough();
    ExpectHostStopsCleanly();

    const auto orders = Orders();
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0][3], 9);
    EXPECT_EQ(orders[1][3], 10);  // stop
}

}  // namespace
}  // namespace ormisto
