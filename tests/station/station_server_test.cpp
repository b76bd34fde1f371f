/*
 * Runs the client side of the station link, a StationConnection and the typed calls made over it,
 * against a server on a real socket, and checks results, by-reference arguments, connection state
 * and log text. Mostly the server is StationSim, fed a JSON configuration whose "faults" spoil
 * chosen answers and whose journal shows what arrived on which connection; where the moment a line
 * arrives matters, ScriptedServer plays it. A test that needs a server builds it before the first
 * call, since a connection is made on demand. Failures of the link go to a StationLinkWatch, which
 * some tests give a recording log and a clock they move by hand.
 */
#include "station/station_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <set>
#include <thread>

#include "base/text.h"
#include "exception_message.h"
#include "recording_log.h"
#include "scripted_server.h"
#include "station_sim_runner.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using namespace text_literals;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Sent in upper case, while Station() holds the same key in lower case; the account is still
// found, so the match does not depend on case.
constexpr const char* kKey = "00000A1B2C3D4E5F";
constexpr const char* kUnlimitedKey = "0000000000000002";
constexpr const char* kExhaustedKey = "0000000000000003";

// The base configuration that tests patch through With(). Calls number dispensers from 0, so the
// one locked by the station is dispenser 1, while nozzles count from 1. The first account answers
// a right PIN with its number, 12.
Json Station() {
    return R"({
        "accounts": [
            {"key": "00000a1b2c3d4e5f", "pin": "1234", "number": 12,
             "limits": {"ДТ": 500, "АИ-95": 300}},
            {"key": "0000000000000002", "pin": "0000", "unlimited": true},
            {"key": "0000000000000003", "pin": "0000", "exhausted": true}
        ],
        "fuels": [{"code": "1", "name": "АИ-95"}, {"code": "2", "name": "ДТ"}],
        "dispensers": [
            {"nozzles": [{"fuel": "1", "value": 1.5}, {"fuel": "2"}]},
            {"nozzles": [{"fuel": "2"}], "lockedByStation": true},
            {"nozzles": [{"fuel": "1"}, {"fuel": "2"}]}
        ],
        "paymentKinds": [{"category": 4, "id": 4, "name": "Ведомость"}],
        "paramVedom": ["ORD", 17]
    })"_json;
}

// Applies a JSON merge patch: objects are merged key by key, while arrays and plain values replace
// what was there. So {"faults": ...} leaves accounts and dispensers alone, and a null inside an
// array, as in ["x", null], stays, whereas a null as an object's value would delete that key. The
// configuration comes by value, so the caller's copy does not change.
Json With(Json config, const Json& extra) {
    config.merge_patch(extra);
    return config;
}

// Takes text already in code page 1251, as the _cp literals give it, because strings from the
// server are compared in that encoding and not in UTF-8.
Variant Text(std::string_view cp1251) {
    return Variant(std::string(cp1251));
}

using test::MessageOf;
using test::MessageUtf8Of;

// Searching backwards from position 0 can only match at the very start, so the rest of a long
// message is not scanned.
bool StartsWith(const std::string& s, std::string_view prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Each test gets a new fixture and with it a new root, so the log starts empty and a test may
// compare the whole of it.
class StationServerTest : public ::testing::Test {
  protected:
    // The full log text with time stamps and line ends. A log file that does not exist reads as an
    // empty string, which the table tests rely on after they remove it.
    std::string Log() const { return root_.LogUtf8(); }
    // The log's messages without their time stamps, UTF-8.
    std::vector<std::string> Messages() const { return root_.LogMessages(); }

    // Outlives the servers and connections in a test body: those are locals and are gone before
    // the fixture's members, so the log they write to is still there.
    test::TempRoot root_;
};

// Plays a full dispensing order (lock, fetch the order, command 9, unlock) and then a stop (lock,
// command 10, unlock). The journal is compared as a whole, so an extra, missing or reordered
// request fails the test as much as a wrong argument does.
TEST_F(StationServerTest, StartSequenceReachesTheServerWithItsArguments) {
    test::StationSim sim(Station());
    StationConnection server(root_.Log());
    server.SetConnected(true);
    ASSERT_TRUE(server.Connected());

    // Console on dispenser 3, nozzle 2, dose 20.5, payment kind 4.
    int32_t paymentKind = 4;
    // Nozzle and payment kind are passed by reference and could be changed by an answer. This
    // simulator has no "answerArgs", so the second command must still carry 2 and 4.
    uint8_t nozzle = 2;
    ASSERT_TRUE(LockTrk(server, 2, 10));
    Variant request(VariantArray{"GetParamVedom", kKey, 20.5});
    Variant order = GetPaymentValue(server, paymentKind, request);
    EXPECT_EQ(order, Variant(VariantArray{"ORD", int32_t{17}}));
    Variant dose(20.5);
    CommandTrkEx2(server, 10, 2, nozzle, 9, paymentKind, 0, dose, 0, order);
    Variant empty;
    UnLockTrk(server, 2, 10, empty);
    // The stop order carries integer zeros where the start carries dose and order.
    ASSERT_TRUE(LockTrk(server, 2, 10));
    // Dose and order are both by-reference arguments, so each needs a variable of its own.
    Variant zero(int32_t{0});
    Variant noOrder(int32_t{0});
    CommandTrkEx2(server, 10, 2, nozzle, 10, paymentKind, 0, zero, 0, noOrder);
    UnLockTrk(server, 2, 10, empty);

    std::vector<Json> asked;
    // A braced list of a string and an array becomes a JSON array here, not an object: the library
    // makes an object only when each element is itself a pair that begins with a string.
    for (const Json& entry : sim.Journal()) asked.push_back({entry["method"], entry["args"]});
    EXPECT_EQ(Json(asked), R"([
        ["LockTrk", [2, 10]],
        ["GetPaymentValue", [4, ["GetParamVedom", "00000A1B2C3D4E5F", 20.5]]],
        ["CommandTrkEx2", [10, 2, 2, 9, 4, 0, 20.5, 0, ["ORD", 17]]],
        ["UnLockTrk", [2, 10, null]],
        ["LockTrk", [2, 10]],
        ["CommandTrkEx2", [10, 2, 2, 10, 4, 0, 0, 0, 0]],
        ["UnLockTrk", [2, 10, null]]
    ])"_json);
    // One connection carried them all.
    for (const Json& entry : sim.Journal()) EXPECT_EQ(entry["conn"], sim.Journal()[0]["conn"]);
}

// "answerArgs" is keyed by the argument's position from 0. For CommandTrkEx2, 2 is the nozzle, 4
// the payment kind, 6 the dose and 8 the order; for GetParamVedom, 0 is the payment kind and 1 the
// request array itself.
TEST_F(StationServerTest, ByReferenceArgumentsComeBackAsTheServerLeftThem) {
    test::StationSim sim(With(Station(), R"({"answerArgs": {
        "GetParamVedom": {"0": 9, "1": ["GetParamVedom", "изменено"]},
        "UnLockTrk": {"2": "готово"},
        "CommandTrkEx2": {"2": 3, "4": 11, "6": 19.5, "8": ["x", null]}
    }})"_json));
    StationConnection server(root_.Log());

    int32_t paymentKind = 4;
    Variant request(VariantArray{"GetParamVedom", kKey, 20.5});
    GetPaymentValue(server, paymentKind, request);
    EXPECT_EQ(paymentKind, 9);
    EXPECT_EQ(request, Variant(VariantArray{"GetParamVedom", Text("изменено"_cp)}));

    ASSERT_TRUE(LockTrk(server, 0, 10));
    Variant empty;
    UnLockTrk(server, 0, 10, empty);
    EXPECT_EQ(empty, Text("готово"_cp));

    // Succeeds only because the UnLockTrk above released the dispenser; a second lock on a held
    // one is refused.
    ASSERT_TRUE(LockTrk(server, 0, 10));
    uint8_t nozzle = 1;
    // The first call left 9 here. Setting 4 again makes sure that the 11 expected below comes from
    // this command's answer.
    paymentKind = 4;
    Variant dose(20.0);
    Variant order(VariantArray{int32_t{1}});
    CommandTrkEx2(server, 10, 0, nozzle, 9, paymentKind, 0, dose, 0, order);
    EXPECT_EQ(nozzle, 3);
    EXPECT_EQ(paymentKind, 11);
    EXPECT_EQ(dose, Variant(19.5));
    EXPECT_EQ(order, Variant(VariantArray{"x", Variant()}));
}

// The nozzle is an 8-bit number, so 300 does not fit (the largest is 255). The payment kind 11 in
// the same answer would fit, yet it must not be taken over either: the arguments change together
// or not at all.
TEST_F(StationServerTest, ANozzleNumberBeyondEightBitsFailsTheCallAndChangesNothing) {
    test::StationSim sim(
        With(Station(), R"({"answerArgs": {"CommandTrkEx2": {"2": 300, "4": 11}}})"_json));
    StationConnection server(root_.Log());
    ASSERT_TRUE(LockTrk(server, 0, 10));
    uint8_t nozzle = 1;
    int32_t paymentKind = 4;
    Variant dose(20.0);
    Variant order;
    const std::string message =
        MessageOf([&] { CommandTrkEx2(server, 10, 0, nozzle, 9, paymentKind, 0, dose, 0, order); });
    // Only the method name in front is fixed here; the full wording is streamed out if the check
    // fails.
    EXPECT_TRUE(StartsWith(message, "CommandTrkEx2: ")) << message;
    EXPECT_EQ(nozzle, 1);
    EXPECT_EQ(paymentKind, 4);
}

// Pins down the positions callers read by number: fuels at 2, dispensers at 3, payment kinds at
// 10.
TEST_F(StationServerTest, StationConfigurationArrivesInItsLayout) {
    test::StationSim sim(Station());
    StationConnection server(root_.Log());
    const Variant config = GetAZSConfig(server);
    const VariantArray& fuels = config.At(2).AsArray();
    // The fuel list is three entries longer than the two configured fuels, so its size is not the
    // number of fuels. Fuel entries have the code at 0 and the name at 4.
    ASSERT_EQ(fuels.size(), 2u + 3u);
    EXPECT_EQ(fuels[1].At(0).AsString(), "2");
    EXPECT_EQ(fuels[1].At(4).AsString(), std::string("ДТ"_cp));
    const Variant& dispensers = config.At(3);
    ASSERT_EQ(dispensers.AsArray().size(), 3u);
    // Nozzle n stands at index n, which is why two nozzles give a list of three. Nozzle 2 refers
    // to its fuel by code "2", and the 1.5 configured for nozzle 1 is found at its index 2.
    const Variant& nozzles = dispensers.At(0).At(4);
    ASSERT_EQ(nozzles.AsArray().size(), 3u);  // nozzles at 1..2
    EXPECT_EQ(nozzles.At(2).At(0).AsString(), "2");
    EXPECT_EQ(nozzles.At(1).At(2).AsDouble(), 1.5);
    const Variant& kind = config.At(10).At(0).At(0);
    EXPECT_EQ(kind.At(0).AsInteger(), 4);
    EXPECT_EQ(kind.At(1).AsInteger(), 4);
    EXPECT_EQ(kind.At(2).At(0).At(0).AsString(), std::string("Ведомость"_cp));
}

// A refused lock is an ordinary false and not an exception. The lock is not counted: the same
// caller, 10, asking again is refused too, and a single unlock frees the dispenser.
TEST_F(StationServerTest, DispenserLockedByTheStationOrAlreadyHeldIsRefused) {
    test::StationSim sim(Station());
    StationConnection server(root_.Log());
    EXPECT_FALSE(LockTrk(server, 1, 10));  // locked by the station
    EXPECT_TRUE(LockTrk(server, 0, 10));
    EXPECT_FALSE(LockTrk(server, 0, 10));  // still held
    Variant empty;
    UnLockTrk(server, 0, 10, empty);
    EXPECT_TRUE(LockTrk(server, 0, 10));
}

// The codes callers have to tell apart. A key check gives the account number, -2 for a wrong PIN
// and -1 for an unknown key; a limit gives the amount, 2000000 for an unlimited account and -1 for
// an exhausted one. All of these are answers and not failures, so nothing is logged.
TEST_F(StationServerTest, KeyPinAndLimitAnswers) {
    test::StationSim sim(Station());
    StationConnection server(root_.Log());
    EXPECT_EQ(CheckButton(server, 4, kKey, "1234"), 12);
    EXPECT_EQ(CheckButton(server, 4, kKey, "4321"), -2);
    EXPECT_EQ(CheckButton(server, 4, "FFFFFFFFFFFFFFFF", "1234"), -1);
    EXPECT_EQ(QueryLimit(server, 4, kKey, std::string("ДТ"_cp)), 500);
    EXPECT_EQ(QueryLimit(server, 4, kKey, std::string("АИ-95"_cp)), 300);
    EXPECT_EQ(QueryLimit(server, 4, kUnlimitedKey, std::string("ДТ"_cp)), 2000000);
    EXPECT_EQ(QueryLimit(server, 4, kExhaustedKey, std::string("ДТ"_cp)), -1);
    EXPECT_EQ(Log(), "");

    // The simulator finds calls by the request name inside the arguments; on the wire both key
    // checks and limits are GetPaymentValue. Four limits were asked above, so four calls are
    // expected.
    const auto asked = sim.Calls("GetVedomLimit");
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0]["args"], Json::parse(R"([4, ["GetVedomLimit", "00000A1B2C3D4E5F", "ДТ"]])"));
}

TEST_F(StationServerTest, ErrorAnswerBecomesAnExceptionWithTheServersText) {
    test::StationSim sim(
        With(Station(), R"({"faults": {"error": {"LockTrk": "ТРК неисправна"}}})"_json));
    // An error answer is a proper reply to the request, so it raises EStationServerError with the
    // server's own text, without the method name that link failures carry in front.
    StationConnection server(root_.Log());
    try {
        LockTrk(server, 0, 10);
        FAIL() << "no exception";
    } catch (const EStationServerError& e) {
        EXPECT_EQ(std::string(e.what()), std::string("ТРК неисправна"_cp));
    }
    // The line is fine after an error answer: the next call uses the same connection.
    EXPECT_TRUE(server.Connected());
    Variant empty;
    // Any call would do here; it only has to reach the server, so that its connection number can
    // be compared with that of the failed one.
    UnLockTrk(server, 0, 10, empty);
    const auto journal = sim.Journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0]["conn"], journal[1]["conn"]);
}

// No simulator is started, so there is no socket to connect to. A direct connect reports the bare
// reason, while a call that tries to connect on its own puts the method name in front.
TEST_F(StationServerTest, DeadServerFailsClearly) {
    StationConnection server(root_.Log());
    const std::string message = MessageUtf8Of([&] { server.SetConnected(true); });
    EXPECT_EQ(message, "сервер АЗС недоступен по адресу " + StationServerAddress() +
                           ": сервер не запущен (нет сокета)");
    EXPECT_FALSE(server.Connected());

    std::vector<Variant> args;
    EXPECT_TRUE(StartsWith(MessageUtf8Of([&] { server.Call("GetAZSConfig", args); }),
                           "GetAZSConfig: сервер АЗС недоступен по адресу "));

    StationLinkWatch watch(root_.Log());
    // A failed connect still returns a connection object, only not a connected one, and the reason
    // goes to the log. Callers must therefore look at Connected() and not at the pointer.
    auto connection = ConnectStationServer(watch);
    ASSERT_NE(connection, nullptr);
    EXPECT_FALSE(connection->Connected());
    EXPECT_NE(Log().find("ошибка создания DCOM: сервер АЗС недоступен по адресу "),
              std::string::npos)
        << Log();
    DisconnectStationServer(connection);
    EXPECT_EQ(connection, nullptr);
}

// JSON has no form for NaN, so the arguments are checked before the first byte is written. As
// nothing went out, the server is not left in the middle of a request and the connection can stay
// open.
TEST_F(StationServerTest, UnsendableArgumentFailsBeforeAnythingIsSent) {
    test::StationSim sim(Station());
    StationConnection server(root_.Log());
    // Connected beforehand, so that Connected() below tells whether the failed call closed the
    // link and not merely whether it was ever opened.
    server.SetConnected(true);
    std::vector<Variant> args{Variant(std::numeric_limits<double>::quiet_NaN())};
    EXPECT_EQ(MessageUtf8Of([&] { server.Call("CommandTrkEx2", args); }),
              "CommandTrkEx2: бесконечное или нечисловое вещественное не отправить");
    EXPECT_TRUE(server.Connected());
    EXPECT_TRUE(sim.Journal().empty());
}

TEST_F(StationServerTest, ConnectAndDisconnect) {
    test::StationSim sim(Station());
    StationLinkWatch watch(root_.Log());
    auto server = ConnectStationServer(watch);
    EXPECT_TRUE(server->Connected());
    server->SetConnected(false);
    EXPECT_FALSE(server->Connected());
    // A call connects again, as the platform's component does.
    EXPECT_TRUE(LockTrk(*server, 0, 10));
    EXPECT_TRUE(server->Connected());
    DisconnectStationServer(server);
    EXPECT_EQ(server, nullptr);
    std::unique_ptr<StationConnection> none;
    // Disconnecting an empty pointer does nothing, so a caller may do it twice or without having
    // connected.
    DisconnectStationServer(none);
    EXPECT_EQ(Log(), "");
}

TEST_F(StationServerTest, ServerThatNeverAnswersFailsWithinTheTimeout) {
    test::StationSim sim(With(Station(), R"({"faults": {"hang": ["LockTrk"]}})"_json));
    StationConnection server(root_.Log());
    // A short limit keeps the test quick. The 10 s bound below is deliberately loose: it separates
    // "gives up" from "waits forever" without depending on the machine's speed.
    server.SetCallTimeout(200ms);
    const auto start = std::chrono::steady_clock::now();
    const std::string message = MessageUtf8Of([&] { LockTrk(server, 0, 10); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(message, "LockTrk: нет ответа сервера АЗС за 200 мс");
    // After a time-out the connection is closed, because the answer may still come and would then
    // stand in front of the next call's.
    EXPECT_FALSE(server.Connected());
    // The next call works, on a connection of its own.
    Variant empty;
    UnLockTrk(server, 0, 10, empty);
    const auto journal = sim.Journal();
    // The unanswered LockTrk is in the journal too: the request did reach the server and only its
    // answer was missing. A caller cannot conclude from a time-out that nothing was done.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_NE(journal[0]["conn"], journal[1]["conn"]);
}

// The two answers differ on purpose: if the late key answer were taken for the limit, the second
// call would give 12 and not 500.
TEST_F(StationServerTest, LateAnswerIsNotTakenForTheNextCall) {
    test::StationSim sim(
        With(Station(), R"({"faults": {"delayMs": {"GetVedomiButton": 1500}}})"_json));
    StationConnection server(root_.Log());
    server.SetCallTimeout(100ms);
    EXPECT_EQ(CheckButton(server, 4, kKey, "1234"), std::nullopt);  // too late
    // Long enough that the second call cannot time out as well and so hide which answer it was
    // given.
    server.SetCallTimeout(20s);
    EXPECT_EQ(QueryLimit(server, 4, kKey, std::string("ДТ"_cp)), 500);
}

// One way of spoiling the answer to LockTrk, given as the JSON text of the whole "faults" object.
struct LinkFault {
    const char* fault;    // faults entry for LockTrk
    const char* message;  // what follows "LockTrk: "
    bool dropped;         // the connection is closed afterwards
};

// Separates a broken line from an unsuitable value. If the answer is not JSON, has two lines,
// returns the wrong number of arguments or does not come at all, the link is closed; if a
// well-formed answer merely holds the wrong type, only the call fails. LockTrk sends two
// arguments, so the "args" of its answer must have two as well, and [1] is refused.
TEST_F(StationServerTest, BrokenAnswersFailNamingTheMethod) {
    const LinkFault cases[] = {
        {R"({"raw": {"LockTrk": "not json"}})", "искажённый ответ сервера АЗС: не JSON", true},
        {R"({"raw": {"LockTrk": "{\"result\":true}\n{\"result\":true}"}})",
         "сервер АЗС прислал больше одной строки ответа", true},
        {R"({"raw": {"LockTrk": "{\"result\":true,\"args\":[1]}"}})",
         "искажённый ответ сервера АЗС: \"args\" не массив из 2 аргументов", true},
        {R"({"close": ["LockTrk"]})", "сервер АЗС закрыл соединение, не ответив", true},
        // Well formed, but no Boolean: the line itself is fine.
        {R"({"raw": {"LockTrk": "{\"result\":\"maybe\"}"}})",
         "Could not convert variant of type (String) into type (Boolean): 'maybe'", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // A simulator and a connection for each case, so that a link dropped in one case does not
        // affect the next. The double braces make the object {"faults": ...}.
        test::StationSim sim(With(Station(), Json{{"faults", Json::parse(c.fault)}}));
        StationConnection server(root_.Log());
        const std::string message = MessageUtf8Of([&] { LockTrk(server, 0, 10); });
        EXPECT_TRUE(StartsWith(message, std::string("LockTrk: ") + c.message)) << message;
        EXPECT_EQ(server.Connected(), !c.dropped);
    }
}

// A failure comes back as an empty optional, which cannot be mistaken for the codes -1 and -2. The
// 7 passed as payment kind turns up in the log text, where the two messages space it differently:
// "ВО7" for the key and "ВО 7" for the limit.
TEST_F(StationServerTest, KeyAndLimitFailuresAreLoggedAndNeverPassForAnAnswer) {
    test::StationSim sim(With(Station(), R"({"faults": {"error": {
        "GetVedomiButton": "нет связи с базой", "GetVedomLimit": "ведомость закрыта"}}})"_json));
    StationConnection server(root_.Log());
    EXPECT_EQ(CheckButton(server, 7, kKey, "1234"), std::nullopt);
    EXPECT_EQ(QueryLimit(server, 7, kKey, std::string("ДТ"_cp)), std::nullopt);
    const std::string log = Log();
    // The line end is part of the search, which proves that the record stops right after the
    // server's text.
    EXPECT_NE(log.find(" - ошибка получения ключа по ВО7 : нет связи с базой\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" - ошибка получения лимита по ВО 7 : ведомость закрыта\r\n"),
              std::string::npos)
        << log;
}

// A limit is converted leniently and cut towards zero: 150.7 gives 150 where rounding would give
// 151, and -0.5 gives 0. Text may use a decimal comma, true counts as -1 and null as 0. Text that
// is no number, or an array, gives no limit and one log line. Key checks are stricter, see
// AKeyCheckCountsOnlyWithAWholeNumber.
TEST_F(StationServerTest, KeyAndLimitResultsAreConvertedToIntegers) {
    struct Case {
        const char* answer;
        std::optional<int32_t> expected;  // nothing: no limit to act on
        const char* logged;               // nullptr: nothing
    };
    const Case cases[] = {
        {R"({"result":12.5})", 12, nullptr},
        // Never rounded up: what is left of a limit is all there is.
        {R"({"result":150.7})", 150, nullptr},
        {R"({"result":"150,7"})", 150, nullptr},
        {R"({"result":999999.99})", 999999, nullptr},
        {R"({"result":-0.5})", 0, nullptr},
        {R"({"result":"250"})", 250, nullptr},
        {R"({"result":true})", -1, nullptr},
        {R"({"result":null})", 0, nullptr},
        {R"({"result":"много"})", std::nullopt,
         "ошибка получения лимита по ВО 4 : Could not convert variant of type (String) into type "
         "(Double): 'много'"},
        {R"({"result":[1]})", std::nullopt, "into type (Double)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // "raw" sends the text as it stands, so the answer has no id. It is accepted because this
        // connection is new and has not seen an id echoed.
        test::StationSim sim(
            With(Station(), Json{{"faults", {{"raw", {{"GetVedomLimit", c.answer}}}}}}));
        StationConnection server(root_.Log());
        // Removed before each case, so that the log checked below holds only what this case wrote.
        std::filesystem::remove(root_.LogPath());
        EXPECT_EQ(QueryLimit(server, 4, kKey, std::string("ДТ"_cp)), c.expected);
        if (c.logged == nullptr)
            EXPECT_EQ(Log(), "");
        else
            EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }
}

// The link's fault is the outage's line, not the customer's: a key check that
// could not reach the server leaves one line, however many customers try.
TEST_F(StationServerTest, KeyChecksWithNoServerAreLoggedOnceAsTheOutage) {
    // Three calls fail here, two key checks and a limit, and share one line. It names
    // GetPaymentValue, the method all three use on the wire.
    StationConnection server(root_.Log());
    EXPECT_EQ(CheckButton(server, 4, kKey, "1234"), std::nullopt);
    EXPECT_EQ(CheckButton(server, 4, kKey, "1234"), std::nullopt);
    EXPECT_EQ(QueryLimit(server, 4, kKey, std::string("ДТ"_cp)), std::nullopt);
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "Нет связи с сервером АЗС: GetPaymentValue: сервер АЗС "
                              "недоступен по адресу " +
                              StationServerAddress() + ": сервер не запущен (нет сокета)"});
}

// The station server restarted at noon: one line when it goes, a summary every
// ten minutes while it stays away, one line when it is back, with the customers
// sent away meanwhile. Time is the watch's clock, moved by the test.
TEST_F(StationServerTest, TheServerDownAndBackIsOneLineEach) {
    test::RecordingLog log;
    // Read by the watch through a reference, so moving it is all it takes to let time pass; the
    // test does not sleep. Declared before the watch, which keeps using it.
    std::chrono::steady_clock::time_point now{};
    StationLinkWatch watch(log, [&] { return now; });
    auto sim = std::make_unique<test::StationSim>(Station());
    StationConnection server(StationServerName::ClassId, watch);
    EXPECT_EQ(CheckButton(server, 4, kKey, "1234"), 12);
    // The client still holds its end of the old connection, so it learns of the loss only at the
    // next call.
    sim->Stop();
    sim.reset();

    // What a line does for a customer it has to turn away: a failed check, then a report to the
    // watch, which counts refusals for the line written at the end of the outage.
    const auto customer = [&] {
        EXPECT_EQ(CheckButton(server, 4, kKey, "1234"), std::nullopt);
        watch.CustomerRefused();
    };
    customer();  // the connection it had is found closed
    // The outage began at minute 0 with the call above. These fail at minutes 4, 8 and 12; the
    // third is the first past ten minutes, so it brings the summary "3 times in 12 min". Two
    // minutes later the server is back: 14 min are the 840 s in the last line, and 1 + 3 customers
    // are its 4 refusals.
    for (int k = 0; k < 3; ++k) {
        now += 4min;
        customer();  // no server to connect to
    }
    EXPECT_TRUE(watch.Down());
    now += 2min;
    sim = std::make_unique<test::StationSim>(Station());
    // The first answered call ends the outage; the restored line is written at this point.
    EXPECT_EQ(QueryLimit(server, 4, kKey, std::string("ДТ"_cp)), 500);
    EXPECT_FALSE(watch.Down());
    // A refusal with the link up is the server's own, not the outage's.
    watch.CustomerRefused();
    EXPECT_EQ(log.Utf8Lines(),
              (std::vector<std::string>{
                  "Нет связи с сервером АЗС: GetPaymentValue: сервер АЗС закрыл соединение",
                  "Нет связи с сервером АЗС: повторилось 3 раза за 12 мин",
                  "Связь с сервером АЗС восстановлена, перерыв 840 с, отказано "
                  "покупателям: 4"}));
    EXPECT_EQ(Log(), "");  // no customer's line of its own
}

// A server that takes connections but answers no call: every customer's
// connection is made again and fails again. The outage lasts until a call is
// answered, one line for its start and one for its end with every refusal.
TEST_F(StationServerTest, AnOutageEndsAtTheFirstAnsweredCallNotAtAConnection) {
    test::RecordingLog log;
    std::chrono::steady_clock::time_point now{};
    StationLinkWatch watch(log, [&] { return now; });
    test::StationSim sim(With(Station(), R"({"faults": {"close": ["GetVedomiButton"]}})"_json));
    StationConnection server(StationServerName::ClassId, watch);
    // Customers fail at 0, 20 and 40 s and the clock ends at 60 s, which gives the 60 s and 3
    // refusals of the closing line. The connects in between succeed and must write nothing, or the
    // log would show an end and a new start for every customer.
    for (int customer = 0; customer < 3; ++customer) {
        server.SetConnected(true);  // as a line does before each customer's call
        EXPECT_TRUE(server.Connected());
        EXPECT_EQ(CheckButton(server, 4, kKey, "1234"), std::nullopt);
        watch.CustomerRefused();
        EXPECT_TRUE(watch.Down());
        now += 20s;
    }
    // Replaces the running simulator's configuration and so removes the fault without closing its
    // socket.
    sim.Configure(Station());
    server.SetConnected(true);
    EXPECT_TRUE(watch.Down());
    EXPECT_EQ(CheckButton(server, 4, kKey, "1234"), 12);
    EXPECT_FALSE(watch.Down());
    EXPECT_EQ(log.Utf8Lines(),
              (std::vector<std::string>{
                  "Нет связи с сервером АЗС: GetPaymentValue: сервер АЗС закрыл соединение, "
                  "не ответив",
                  "Связь с сервером АЗС восстановлена, перерыв 60 с, отказано покупателям: 3"}));
}

// Odd rounds send the right PIN and expect 12, even ones a wrong PIN and expect -2, so an answer
// that strayed to another thread would be likely to show as a miscount.
TEST_F(StationServerTest, EveryThreadWithItsOwnConnection) {
    test::StationSim sim(Station());
    constexpr int kThreads = 4;
    constexpr int kCalls = 25;
    std::vector<int> good(kThreads, 0);
    {
        // The threads join when this block ends, so the counts and the journal are read only after
        // the last call. Each thread writes just its own element of the vector, which needs no
        // lock.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([this, &good, t] {
                StationConnection server(root_.Log());
                for (int i = 0; i < kCalls; ++i)
                    good[t] +=
                        CheckButton(server, t, kKey, i % 2 ? "1234" : "0000") == (i % 2 ? 12 : -2);
            });
        }
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kCalls);
    std::set<int> connections;
    for (const Json& entry : sim.Journal()) connections.insert(entry["conn"].get<int>());
    // Exactly as many connections as threads: none was shared, and none was dropped and made again
    // on the way.
    EXPECT_EQ(connections.size(), static_cast<std::size_t>(kThreads));
    EXPECT_EQ(Log(), "");
}

// Each thread closes the shared connection after its rounds 0, 7 and 14, while the others are
// calling. All 3 x 20 calls must still get 500, so a close must not cut into a call in progress,
// and the next call has to connect again by itself.
TEST_F(StationServerTest, ASharedConnectionServesItsThreadsOneAtATime) {
    test::StationSim sim(Station());
    StationConnection server(root_.Log());
    // Atomic because three threads add to it; a correct answer adds 1, a wrong or missing one 0.
    std::atomic<int> good{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 20; ++i) {
                    good += QueryLimit(server, 4, kKey, std::string("ДТ"_cp)) == 500;
                    if (i % 7 == 0) server.SetConnected(false);
                }
            });
        }
    }
    EXPECT_EQ(good, 60);
}

// Answers in step with their requests.

constexpr const char* kOutOfStep = "ответ сервера АЗС не на свой запрос, соединение закрыто: ";

// Counts the places where the part begins and moves on by one character, so overlapping matches
// would count separately. For line ends this is simply their number.
std::size_t Count(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The stray "accepted" waits on the link when the next key check would go out:
// that check is refused before its request leaves, so the wrong PIN can never
// be answered by it.
TEST_F(StationServerTest, ALineWaitingBeforeARequestFailsTheCallUnsent) {
    // A server that knows nothing of ids: its answers are taken as they come.
    test::ScriptedServer serverSide(
        [](const std::string&) { return std::string(R"({"result":-2})") + "\n"; });
    StationConnection server(root_.Log());
    // This exchange shows the connection that the server does not echo ids: request 1 got an
    // answer without one. A waiting line therefore cannot be recognised as an old copy, and the
    // call below has to fail.
    ASSERT_EQ(CheckButton(server, 4, kKey, "4321"), -2);
    ASSERT_EQ(serverSide.Requests().size(), 1u);
    EXPECT_EQ(Json::parse(serverSide.Requests()[0])["id"], 1);

    // Already in the client's receive queue when this returns, so the next call is certain to find
    // it before it sends.
    serverSide.SendNow(std::string(R"({"result":0})") + "\n");
    EXPECT_EQ(CheckButton(server, 4, kKey, "4321"), std::nullopt);
    EXPECT_EQ(serverSide.Requests().size(), 1u);  // the second request never left
    EXPECT_FALSE(server.Connected());
    EXPECT_NE(Log().find(std::string(kOutOfStep) +
                         "GetPaymentValue: сервер АЗС прислал строку, о которой не просили"),
              std::string::npos)
        << Log();

    // The next call starts on a connection of its own and gets the true answer.
    EXPECT_EQ(CheckButton(server, 4, kKey, "4321"), -2);
    // The refused check closed the first connection and the last one opened the second. Ending the
    // link is what gets rid of the stray line for good.
    EXPECT_EQ(serverSide.Connections(), 2);
}

// Whatever shape the stray line takes (no id, the next request's id, the
// answered request's id again), a wrong PIN never passes and a right one is
// never answered with anything but its own account.
TEST_F(StationServerTest, AStrayAnswerLineNeverTurnsARefusedPinIntoAnAcceptedOne) {
    const char* strays[] = {R"({"result":0})", R"({"id":2,"result":0})",
                            R"({"id":1,"result":0,"args":[4,["GetVedomiButton","x","y"]]})"};
    for (const char* stray : strays) {
        SCOPED_TRACE(stray);
        test::StationSim sim(
            With(Station(), Json{{"faults", {{"extra", {{"GetVedomiButton", stray}}}}}}));
        std::filesystem::remove(root_.LogPath());
        StationConnection server(root_.Log());
        // Right and wrong PINs alternate, so answers shifted by one request would show at once:
        // the wrong PIN would get 12. A check may fail outright, but it must not give the other
        // one's result.
        for (int round = 0; round < 4; ++round) {
            const auto right = CheckButton(server, 4, kKey, "1234");
            // The value is read for the message only when the check fails, and an empty optional
            // passes it, so there is something to read whenever that happens.
            EXPECT_TRUE(right == std::nullopt || right == 12) << *right;
            const auto wrong = CheckButton(server, 4, kKey, "4321");
            EXPECT_TRUE(wrong == std::nullopt || wrong == -2) << *wrong;
        }
        EXPECT_NE(Log().find(kOutOfStep), std::string::npos) << Log();
    }
}

// A server that sends a good answer twice, 50 ms apart: the copy either waits
// on the link when the next request goes out or comes just before that
// request's answer. Either way it is dropped, the calls go through on the
// connection they have, and the log names the copy once.
TEST_F(StationServerTest, AnAnswerSentTwiceIsDroppedAndTheCallsGoOn) {
    test::StationSim sim(
        With(Station(), R"({"faults": {"twiceMs": {"GetVedomiButton": 50}}})"_json));
    test::RecordingLog log;
    StationLinkWatch watch(log);
    StationConnection server(StationServerName::ClassId, watch);
    // Each of the six key checks is answered twice, with other calls directly behind them so that
    // a copy can turn up at different moments. The unlock at the end of a round lets the next
    // round's LockTrk succeed.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(CheckButton(server, 4, kKey, "1234"), 12);
        // Asked at once: its answer comes behind the copy.
        EXPECT_EQ(QueryLimit(server, 4, kKey, std::string("ДТ"_cp)), 500);
        EXPECT_EQ(CheckButton(server, 4, kKey, "4321"), -2);
        EXPECT_TRUE(LockTrk(server, 0, 10));
        Variant empty;
        UnLockTrk(server, 0, 10, empty);
    }
    EXPECT_FALSE(watch.Down());
    EXPECT_TRUE(server.Connected());
    const auto journal = sim.Journal();
    ASSERT_FALSE(journal.empty());
    // A single connection number throughout shows that dropping the copies did not cost a
    // reconnect.
    for (const auto& entry : journal) EXPECT_EQ(entry["conn"], journal.front()["conn"]) << entry;
    const auto lines = log.Utf8Lines();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(StartsWith(lines[0], "Лишняя строка от сервера АЗС отброшена: {")) << lines[0];
}

// The copy certainly waiting before the next request: dropped unsent, the
// request goes out on the same connection. A server that never echoed an id
// gets no such trust (ALineWaitingBeforeARequestFailsTheCallUnsent).
TEST_F(StationServerTest, AnEarlierAnswerWaitingBeforeARequestIsDropped) {
    // Echoes the request's id and judges the PIN, which is the third item of the request array:
    // args[1] is ["GetVedomiButton", key, PIN].
    test::ScriptedServer serverSide([](const std::string& request) {
        const Json r = Json::parse(request);
        const bool rightPin = r["args"][1][2] == "1234";
        return Json{{"id", r["id"]}, {"result", rightPin ? 12 : -2}}.dump() + "\n";
    });
    test::RecordingLog log;
    StationLinkWatch watch(log);
    StationConnection server(StationServerName::ClassId, watch);
    ASSERT_EQ(CheckButton(server, 4, kKey, "1234"), 12);
    // A copy of the answer to request 1, while the next check is request 2. Its id shows that it
    // is old; taken by mistake, it would turn the wrong PIN below into 12.
    serverSide.SendNow(R"({"id":1,"result":12})"
                       "\n");
    EXPECT_EQ(CheckButton(server, 4, kKey, "4321"), -2);
    // Both requests arrived, so the second was sent after the old line had been dropped, where a
    // server without ids would not have received it.
    EXPECT_EQ(serverSide.Requests().size(), 2u);
    EXPECT_EQ(serverSide.Connections(), 1);
    EXPECT_EQ(log.Utf8Lines(),
              std::vector<std::string>{
                  R"(Лишняя строка от сервера АЗС отброшена: {"id":1,"result":12})"});
}

// The copy right behind the answer, in the same read: dropped as well, once the
// server has shown that it echoes ids.
TEST_F(StationServerTest, ACopyRightBehindTheAnswerIsDropped) {
    // Used on the server's thread only. Declared before the server, whose destructor joins that
    // thread, so the counter is still there for the last request.
    int requests = 0;
    test::ScriptedServer serverSide([&requests](const std::string& request) {
        const Json r = Json::parse(request);
        const std::string answer =
            Json{{"id", r["id"]}, {"result", r["args"][1][2] == "1234" ? 12 : -2}}.dump() + "\n";
        // The first answer goes out once, which lets the client see an echoed id; only then do the
        // doubled answers begin.
        return ++requests == 1 ? answer : answer + answer;
    });
    test::RecordingLog log;
    StationLinkWatch watch(log);
    StationConnection server(StationServerName::ClassId, watch);
    EXPECT_EQ(CheckButton(server, 4, kKey, "1234"), 12);
    EXPECT_EQ(CheckButton(server, 4, kKey, "4321"), -2);
    EXPECT_EQ(CheckButton(server, 4, kKey, "1234"), 12);
    EXPECT_EQ(serverSide.Connections(), 1);
    const auto lines = log.Utf8Lines();
    // Answers 2 and 3 were both doubled, yet one line is expected: the first copy is named, and
    // the later one adds nothing.
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], R"(Лишняя строка от сервера АЗС отброшена: {"id":2,"result":-2})");
}

TEST_F(StationServerTest, AnAnswerForAnotherRequestIsRefused) {
    struct Case {
        const char* fault;   // faults entry for GetVedomiButton
        bool idsSeenBefore;  // an earlier call on the connection had its id echoed
        std::optional<int32_t> expected;
    };
    // A wrong id is refused whether or not ids were seen before. A missing id is refused only
    // after an earlier answer on the same connection had one; in the fourth case LockTrk leaves it
    // out too, so the key check passes.
    const Case cases[] = {
        {R"({"wrongId": ["GetVedomiButton"]})", false, std::nullopt},
        {R"({"wrongId": ["GetVedomiButton"]})", true, std::nullopt},
        {R"({"noId": ["GetVedomiButton"]})", true, std::nullopt},
        // A server that never echoes ids is served as it always was.
        {R"({"noId": ["GetVedomiButton", "LockTrk"]})", true, 12},
        {R"({"noId": ["GetVedomiButton"]})", false, 12},
    };
    test::StationSim sim(Station());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + (c.idsSeenBefore ? " after ids" : ""));
        sim.Configure(With(Station(), Json{{"faults", Json::parse(c.fault)}}));
        std::filesystem::remove(root_.LogPath());
        // What the client knows about ids belongs to the connection, so each case needs a new one
        // to start from nothing.
        StationConnection server(root_.Log());
        if (c.idsSeenBefore) {
            // Dispenser 0 is not unlocked here, yet later cases lock it again; they rely on the
            // hold being gone after a new configuration and a new connection.
            ASSERT_TRUE(LockTrk(server, 0, 10));
        }
        EXPECT_EQ(CheckButton(server, 4, kKey, "1234"), c.expected);
        EXPECT_EQ(Log().find(kOutOfStep) != std::string::npos, !c.expected.has_value()) << Log();
    }
}

// A result of 0 would let the customer through, so nothing may become 0 by conversion. Null, which
// counts as 0 for a limit, is no answer here, and -0.4 is refused because cutting it would give 0.
// Whole numbers pass in any notation, such as 7.0 or "12"; 1e12 is whole but beyond the 32-bit
// maximum of 2147483647.
TEST_F(StationServerTest, AKeyCheckCountsOnlyWithAWholeNumber) {
    struct Case {
        const char* answer;
        std::optional<int32_t> expected;
        const char* logged;  // part of the log; nullptr: nothing logged
    };
    const Case cases[] = {
        {R"({"result":0})", 0, nullptr},
        {R"({"result":12})", 12, nullptr},
        {R"({"result":-2})", -2, nullptr},
        {R"({"result":7.0})", 7, nullptr},
        {R"({"result":"12"})", 12, nullptr},
        {R"({"result":null})", std::nullopt,
         "ошибка получения ключа по ВО4 : сервер не дал ответа о ключе"},
        {R"({"result":""})", std::nullopt, "ошибка получения ключа по ВО4 : "},
        {R"({"result":"нет"})", std::nullopt, "ошибка получения ключа по ВО4 : "},
        {R"({"result":true})", std::nullopt, "ответ о ключе не число"},
        {R"({"result":[0]})", std::nullopt, "ответ о ключе не число"},
        {R"({"result":-0.4})", std::nullopt, "ответ о ключе не целое число"},
        {R"({"result":0.5})", std::nullopt, "ответ о ключе не целое число"},
        {R"({"result":1e12})", std::nullopt, "ответ о ключе вне пределов 32 бит: 1000000000000"},
        {R"({"error":"нет связи с базой"})", std::nullopt, "ВО4 : нет связи с базой"},
    };
    test::StationSim sim(Station());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        sim.Configure(
            With(Station(), Json{{"faults", {{"raw", {{"GetVedomiButton", c.answer}}}}}}));
        std::filesystem::remove(root_.LogPath());
        // New for each case: the raw answers have no id and are taken only on a connection that
        // has not seen one.
        StationConnection server(root_.Log());
        EXPECT_EQ(CheckButton(server, 4, kKey, "1234"), c.expected);
        if (c.logged == nullptr)
            EXPECT_EQ(Log(), "");
        else
            EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }
}

// Nested(3) gives "[[[]]]"; the 50000 levels used below make 100000 characters.
std::string Nested(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// The nesting stands once in the result and once in the returned arguments. In the second answer
// the result 0 is fine in itself, but an answer is accepted or refused as a whole, so the check
// gives nothing.
TEST_F(StationServerTest, AHundredKilobyteNestedAnswerIsRefusedWithoutACrash) {
    const std::string deep = Nested(50000);
    test::StationSim sim(
        With(Station(), Json{{"faults",
                              {{"raw",
                                {
                                    {"GetAZSConfig", R"({"result":)" + deep + "}"},
                                    {"GetVedomiButton", R"({"result":0,"args":[4,)" + deep + "]}"},
                                }}}}}));
    StationConnection server(root_.Log());
    EXPECT_EQ(MessageUtf8Of([&] { GetAZSConfig(server); }),
              "GetAZSConfig: искажённый ответ сервера АЗС: массивы вложены глубже 32 уровней");
    EXPECT_EQ(CheckButton(server, 4, kKey, "1234"), std::nullopt);
    // The server is still usable for answers of a sane depth.
    EXPECT_TRUE(LockTrk(server, 0, 10));
    const auto messages = Messages();
    // Three calls, two lines: the refused configuration begins the outage, the failed key check
    // only prolongs it, and the answered LockTrk ends it.
    ASSERT_EQ(messages.size(), 2u) << Log();
    EXPECT_EQ(messages[0],
              "Нет связи с сервером АЗС: GetAZSConfig: искажённый ответ сервера АЗС: массивы "
              "вложены глубже 32 уровней");
    EXPECT_TRUE(StartsWith(messages[1], "Связь с сервером АЗС восстановлена, перерыв "))
        << messages[1];
}

TEST_F(StationServerTest, AnErrorTextWithLineBreaksMakesOneLogRecord) {
    // Written to the log as it is, this text would start a second line that looks like a genuine
    // record with its own time stamp.
    const Json forged = "нет связи\r\n14.12.2026 9:05:17 - ключ принят\x7f";
    test::StationSim sim(With(
        Station(),
        Json{{"faults",
              {{"error",
                {{"GetVedomiButton", forged}, {"GetVedomLimit", forged}, {"LockTrk", forged}}}}}}));
    StationConnection server(root_.Log());
    EXPECT_EQ(CheckButton(server, 4, kKey, "1234"), std::nullopt);
    EXPECT_EQ(QueryLimit(server, 4, kKey, std::string("ДТ"_cp)), std::nullopt);
    const std::string log = Log();
    // Two failed calls, two records. Counting "\n" alone as well proves that no bare line feed got
    // through outside the record ends.
    EXPECT_EQ(Count(log, "\r\n"), 2u) << log;
    EXPECT_EQ(Count(log, "\n"), 2u) << log;
    // Each control character becomes one question mark, so "\r\n" gives two and the closing 0x7F a
    // third.
    EXPECT_NE(log.find("ВО4 : нет связи??14.12.2026 9:05:17 - ключ принят?\r\n"), std::string::npos)
        << log;
    // What reaches other callers' log lines through the exception is masked too.
    EXPECT_EQ(MessageOf([&] { LockTrk(server, 0, 10); }),
              std::string("нет связи??14.12.2026 9:05:17 - ключ принят?"_cp));
}

TEST_F(StationServerTest, AnOverlongAnswerLineFailsTheCall) {
    // The first line is 2 MiB of text that is not JSON; the second is a valid answer only slightly
    // above 1 MiB (1048576 bytes). Both get the same message, so the length decides before the
    // content is looked at.
    const std::string lines[] = {
        std::string(2u << 20, 'x'),
        R"({"result":")" + std::string((1u << 20) + 16, 'a') + R"("})",
    };
    for (const std::string& line : lines) {
        test::StationSim sim(With(Station(), Json{{"faults", {{"raw", {{"LockTrk", line}}}}}}));
        StationConnection server(root_.Log());
        EXPECT_EQ(MessageUtf8Of([&] { LockTrk(server, 0, 10); }),
                  "LockTrk: строка ответа сервера АЗС длиннее 1 МиБ");
        // The connection is closed, because what is left of the line would otherwise be read as
        // the answer to the next call.
        EXPECT_FALSE(server.Connected());
    }
}

// Here something keeps arriving, so a time-out restarted by each piece received would not run out.
// The limit has to cover the whole call, from its start to the complete line.
TEST_F(StationServerTest, AnAnswerThatTricklesWithoutEndFailsAtTheDeadline) {
    test::StationSim sim(With(Station(), R"({"faults": {"trickleMs": {"LockTrk": 1}}})"_json));
    StationConnection server(root_.Log());
    server.SetCallTimeout(300ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MessageUtf8Of([&] { LockTrk(server, 0, 10); }),
              "LockTrk: нет ответа сервера АЗС за 300 мс");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_FALSE(server.Connected());
}

}  // namespace
}  // namespace ormisto
