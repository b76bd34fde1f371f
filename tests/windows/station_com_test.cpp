// The station server through COM: late-bound calls of the plug-in's station
// connection on station-sim.exe, a local server started by COM, with the
// variant kinds the station's answers carry, Cyrillic texts in code page 1251,
// by-reference arguments written back, the server's errors, and a server that
// is missing, ends in the middle of a call, or never answers.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>

#include "base/text.h"
#include "com_station_sim.h"
#include "station/station_server.h"
#include "support/recording_log.h"

namespace ormisto {
namespace {

using namespace text_literals;
using Json = nlohmann::json;
using test::RecordingLog;
using wintest::ComStationSim;

constexpr const char* kKey = "0000000012345678";

const Json kStation = Json::parse(R"({
    "fuels": [{"code": "1", "name": "АИ-92"}, {"code": "2", "name": "АИ-95"}],
    "dispensers": [{"nozzles": [{"fuel": "1"}, {"fuel": "2"}]}],
    "accounts": [{"key": "0000000012345678", "pin": "1234", "limits": {"АИ-95": 80}}]
})");

Json With(Json config, const Json& more) {
    config.update(more);
    return config;
}

std::string Cp(std::string_view utf8) {
    return Utf8ToCp1251(utf8);
}

class StationComTest : public ::testing::Test {
  protected:
    void Start(const Json& config) { sim_ = std::make_unique<ComStationSim>(config); }

    void TearDown() override {
        connection_.SetConnected(false);
        sim_.reset();
    }

    std::unique_ptr<ComStationSim> sim_;
    RecordingLog log_;
    StationConnection connection_{log_};
};

TEST_F(StationComTest, CyrillicTextsReachTheServerAndComeBackIn1251) {
    Start(kStation);
    EXPECT_EQ(QueryLimit(connection_, 4, kKey, Cp("АИ-95")), 80);
    EXPECT_EQ(QueryLimit(connection_, 4, kKey, Cp("АИ-92")), 0);
    const auto calls = sim_->Calls("GetVedomLimit");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["args"],
              Json::parse(R"([4, ["GetVedomLimit", "0000000012345678", "АИ-95"]])"));
}

TEST_F(StationComTest, AnswersKeepTheirKindsAndNesting) {
    Start(With(kStation, {{"paramVedom", Json::parse(R"(
        [7, -2147483648, 2.5, true, false, "Ведомость №1", null, [3, ["x", [[]]]], []])")}}));
    int32_t paymentKind = 4;
    Variant request(VariantArray{"GetParamVedom", kKey, 20.5});
    const Variant answer = GetPaymentValue(connection_, paymentKind, request);
    const Variant expected(VariantArray{
        7, std::numeric_limits<int32_t>::min(), 2.5, true, false, Cp("Ведомость №1"), Variant(),
        VariantArray{3, VariantArray{"x", VariantArray{VariantArray{}}}}, VariantArray{}});
    EXPECT_EQ(answer, expected);
    // The dose went as a real, the texts as texts.
    const auto calls = sim_->Calls("GetParamVedom");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0]["args"][1][2].is_number_float()) << calls[0].dump();
    EXPECT_EQ(calls[0]["args"][1][2], 20.5);
}

TEST_F(StationComTest, ByReferenceArgumentsComeBackAsTheServerLeftThem) {
    Start(With(kStation, {{"answerArgs", Json::parse(R"({
        "GetVedomiButton": {"0": 9, "1": ["переписано", 2]},
        "UnLockTrk": {"2": "пусто"},
        "CommandTrkEx2": {"2": 1, "4": 5, "6": 30.5, "8": ["заказ", 12]}})")}}));
    int32_t paymentKind = 4;
    Variant request(VariantArray{"GetVedomiButton", kKey, "1234"});
    EXPECT_EQ(GetPaymentValue(connection_, paymentKind, request), Variant(0));
    EXPECT_EQ(paymentKind, 9);
    EXPECT_EQ(request, Variant(VariantArray{Cp("переписано"), 2}));

    ASSERT_TRUE(LockTrk(connection_, 0, 10));
    uint8_t nozzle = 2;
    paymentKind = 4;
    Variant dose(20.5);
    Variant order(VariantArray{1});
    CommandTrkEx2(connection_, 10, 0, nozzle, 9, paymentKind, 0, dose, 0, order);
    EXPECT_EQ(nozzle, 1);
    EXPECT_EQ(paymentKind, 5);
    EXPECT_EQ(dose, Variant(30.5));
    EXPECT_EQ(order, Variant(VariantArray{Cp("заказ"), 12}));
    Variant empty;
    UnLockTrk(connection_, 0, 10, empty);
    EXPECT_EQ(empty, Variant(Cp("пусто")));

    // The server saw what the plug-in sent, not what it wrote back.
    const auto commands = sim_->Calls("CommandTrkEx2");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]["args"], Json::parse("[10, 0, 2, 9, 4, 0, 20.5, 0, [1]]"));
}

TEST_F(StationComTest, TheServersErrorReachesTheCallerWithItsText) {
    Start(With(kStation, {{"faults", {{"error", {{"LockTrk", "ТРК занята оператором"}}}}}}));
    try {
        LockTrk(connection_, 0, 10);
        FAIL() << "no error";
    } catch (const EStationServerError& e) {
        EXPECT_EQ(std::string(e.what()), Cp("ТРК занята оператором"));
    }
    // An error answer leaves the connection usable.
    EXPECT_TRUE(connection_.Connected());
    EXPECT_EQ(QueryLimit(connection_, 4, kKey, Cp("АИ-95")), 80);
}

TEST_F(StationComTest, AMethodTheServerDoesNotKnowIsAnErrorOfTheServer) {
    Start(kStation);
    std::vector<Variant> args{1};
    EXPECT_THROW(connection_.Call("NoSuchMethod", args), EStationServerError);
}

TEST_F(StationComTest, WithoutARegisteredServerNothingConnects) {
    wintest::UnregisterStationServer();
    EXPECT_THROW(connection_.SetConnected(true), Exception);
    EXPECT_FALSE(connection_.Connected());
    EXPECT_EQ(QueryLimit(connection_, 4, kKey, Cp("АИ-95")), std::nullopt);
}

TEST_F(StationComTest, AConnectionThatFailsUnderTheCallFailsThatCallAndIsMadeAgain) {
    Start(With(kStation, {{"faults", {{"close", {"LockTrk"}}}}}));
    EXPECT_THROW(LockTrk(connection_, 0, 10), EStationLinkError);
    EXPECT_FALSE(connection_.Connected());
    // The next call connects anew.
    EXPECT_EQ(QueryLimit(connection_, 4, kKey, Cp("АИ-95")), 80);
}

TEST_F(StationComTest, AServerThatNeverAnswersIsLeftAtTheCallsBound) {
    Start(With(kStation, {{"faults", {{"hang", {"UnLockTrk"}}}}}));
    // Connected first: starting the server takes longer than the short bound.
    ASSERT_TRUE(LockTrk(connection_, 0, 10));
    connection_.SetCallTimeout(std::chrono::milliseconds(1500));
    Variant empty;
    try {
        UnLockTrk(connection_, 0, 10, empty);
        FAIL() << "no error";
    } catch (const EStationLinkError& e) {
        EXPECT_NE(std::string(e.what()).find(Cp("нет ответа")), std::string::npos) << e.what();
    }
    // The held call does not hold up the next connection's calls.
    connection_.SetCallTimeout(std::chrono::seconds(30));
    EXPECT_EQ(QueryLimit(connection_, 4, kKey, Cp("АИ-95")), 80);
}

// The configuration dialog's connection names the server by its ProgID.
TEST_F(StationComTest, TheDialogsConnectionFindsTheServerByItsProgId) {
    Start(kStation);
    StationConnection dialogs(log_, StationServerName::ProgId);
    const Variant config = GetAZSConfig(dialogs);
    ASSERT_TRUE(config.IsArray());
    EXPECT_EQ(config.At(2).At(1).At(4), Variant(Cp("АИ-95")));
    dialogs.SetConnected(false);

    // Without the ProgID's key only the class id leads to the server.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE,
                   ("Software\\Classes\\" + std::string(kStationServerProgId)).c_str());
    StationConnection unnamed(log_, StationServerName::ProgId);
    EXPECT_THROW(unnamed.SetConnected(true), Exception);
    EXPECT_NO_THROW(connection_.SetConnected(true));
}

}  // namespace
}  // namespace ormisto
