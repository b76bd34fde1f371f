// The simulator other suites rely on: it must refuse bad requests without
// dying, keep several clients apart, and end cleanly.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/errors.h"
#include "station/station_server.h"
#include "station/station_transport.h"
#include "station_sim_runner.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// One dispenser makes 0 the single valid index, so the tests can count on 7 and -1 being refused.
// The account key is the one the order number test asks with.
Json Station() {
    return R"({
        "accounts": [{"key": "0000000000000001", "pin": "1234"}],
        "fuels": [{"code": "1", "name": "ДТ"}],
        "dispensers": [{"nozzles": [{"fuel": "1"}]}]
    })"_json;
}

// merge_patch merges objects key by key but replaces an array whole, and a null in `extra` removes
// the key. `config` is a copy, so the caller's stays as it was.
Json With(Json config, const Json& extra) {
    config.merge_patch(extra);
    return config;
}

// One raw line on a connection of its own; the answer parsed.
Json Ask(const std::string& line) {
    // No address is passed, so a StationSim has to be running already. The link is dropped on
    // return: what carries over from one Ask to the next is the simulator's state.
    auto link = OpenStationTransport(std::chrono::steady_clock::now() + 20s);
    const auto answer = link->Exchange(line, std::chrono::steady_clock::now() + 20s);
    if (!answer) throw Exception("no answer to " + line);
    return Json::parse(*answer);
}

class StationSimTest : public ::testing::Test {
  protected:
    test::TempRoot root_;
};

TEST_F(StationSimTest, MalformedRequestsGetErrorAnswersAndTheSimulatorLivesOn) {
    test::StationSim sim(Station());
    struct Case {
        std::string line;
        const char* error;  // part of the answer's error text
    };
    // Ordered from the outside in: no JSON or the wrong shape, then the method, the number, type
    // and range of its arguments, then the request nested in GetPaymentValue. The CommandTrkEx2
    // line fails on state, as nothing has locked dispenser 0. "garbage" has to stay first, since
    // the journal check below expects it in entry 0.
    const Case cases[] = {
        {"garbage", "malformed request"},
        {"", "malformed request"},
        {"\xff\xfe{", "malformed request"},
        {"[]", "malformed request"},
        {R"({"method":5,"args":[]})", "malformed request"},
        {R"({"method":"LockTrk","args":5})", "malformed request"},
        {R"({"method":"Nope","args":[]})", "unknown method Nope"},
        {R"({"method":"LockTrk","args":[1]})", "LockTrk: expected 2 arguments, got 1"},
        {R"({"method":"LockTrk","args":["a",10]})", "LockTrk: argument 0 must be an integer"},
        {R"({"method":"LockTrk","args":[7,10]})", "no dispenser with index 7"},
        {R"({"method":"LockTrk","args":[-1,10]})", "no dispenser with index -1"},
        {R"({"method":"GetAZSConfig","args":[1]})", "GetAZSConfig: expected 0 arguments"},
        {R"({"method":"GetPaymentValue","args":[4,[]]})", "no request name"},
        {R"({"method":"GetPaymentValue","args":[4,["Nope"]]})", "unknown request Nope"},
        {R"({"method":"GetPaymentValue","args":[4,["GetVedomiButton","1"]]})",
         "GetVedomiButton: expected 3 arguments"},
        {R"({"method":"GetPaymentValue","args":[4,["SetManualSelect",1]]})",
         "SetManualSelect: argument 1 must be true or false"},
        {R"({"method":"CommandTrkEx2","args":[10,0,1,9,4,0,20.5,0,null]})",
         "dispenser 0 is not locked"},
        {R"({"method":"Sim.Configure","args":[{"acounts":[]}]})", "unknown key \"acounts\""},
    };
    for (const auto& c : cases) {
        const Json answer = Ask(c.line);
        // ASSERT ends the test here: `answer` is const, and operator[] on a missing key of a const
        // object is undefined.
        ASSERT_TRUE(answer.contains("error")) << c.line << " -> " << answer;
        EXPECT_NE(answer["error"].get<std::string>().find(c.error), std::string::npos)
            << c.line << " -> " << answer;
    }
    EXPECT_TRUE(sim.Running());
    // The refused LockTrk lines must have locked nothing, so dispenser 0 is still free.
    EXPECT_EQ(Ask(R"({"method":"LockTrk","args":[0,10]})")["result"], true);

    // Bad requests are journaled too, for tests that look at what was sent.
    const auto journal = sim.Journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal[0]["malformed"], "garbage");
    EXPECT_EQ(sim.Stop(), 0) << sim.Output();
}

TEST_F(StationSimTest, OverlongRequestIsRefusedAndTheConnectionGoesOn) {
    test::StationSim sim(Station());
    auto link = OpenStationTransport(std::chrono::steady_clock::now() + 20s);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // 2u << 20 is 2,097,152 characters, twice the 1 MiB limit.
    const auto refused = link->Exchange(std::string(2u << 20, 'x'), deadline);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(Json::parse(*refused)["error"], "request line longer than 1 MiB");
    // Sent on the same link: if the tail of the long line were taken for another request, its
    // error would arrive here in place of this answer.
    const auto next = link->Exchange(
        R"({"method":"GetPaymentValue","args":[4,["SetManualSelect",false]]})", deadline);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(Json::parse(*next)["result"], nullptr);
    EXPECT_TRUE(sim.Running());
}

TEST_F(StationSimTest, ARequestThatNeverGetsAnAnswerHoldsUpNoOtherClient) {
    test::StationSim sim(Station());
    sim.Configure(R"({"dispensers": [{}], "faults": {"hang": ["GetAZSConfig"]}})"_json);
    StationConnection stuck(root_.Log());
    // Long enough that Stop, not the call's own deadline, ends the wait.
    stuck.SetCallTimeout(60s);
    // Declared after `stuck` and `sim`, so its destructor joins the thread before either goes
    // away. An exception leaving the thread function would terminate the process, hence the catch.
    std::jthread waiting([&stuck] {
        try {
            GetAZSConfig(stuck);
        } catch (const Exception&) {
        }
    });
    // Without this wait the second client could be served before the first call hangs, and the
    // test would prove nothing.
    ASSERT_TRUE(sim.WaitForCalls("GetAZSConfig", 1));
    StationConnection other(root_.Log());
    EXPECT_TRUE(LockTrk(other, 0, 10));
    // Ending the simulator ends the stuck call too.
    EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(StationSimTest, EndsCleanlyAndRemovesItsSocket) {
    test::StationSim sim(Station());
    const std::filesystem::path socket = sim.Address();
    EXPECT_EQ(socket, std::filesystem::path(StationServerAddress()));
    ASSERT_TRUE(std::filesystem::exists(socket));
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_FALSE(sim.Running());
}

TEST_F(StationSimTest, RefusesABadConfigurationAtStart) {
    try {
        test::StationSim sim(R"({"accounts": [{"key": "12", "pin": "1"}]})"_json);
        FAIL() << "started";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("accounts[0]: \"key\" must be 16 hex digits"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(StationSimTest, GivesARawStationConfigurationAsItIs) {
    // The last element is an object, which VariantFromJson refuses, so the answer is compared as
    // JSON through Ask rather than read by a StationConnection.
    const Json raw = R"([0, 1, [], [], 4, 5, 6, 7, 8, 9, "not an array", {"x": 1}])"_json;
    test::StationSim sim(Json{{"azsConfig", raw}});
    EXPECT_EQ(Ask(R"({"method":"GetAZSConfig","args":[]})")["result"], raw);
}

TEST_F(StationSimTest, ReconfiguringResetsTheStation) {
    test::StationSim sim(Station());
    EXPECT_EQ(Ask(R"({"method":"LockTrk","args":[0,10]})")["result"], true);
    Json locked = Station();
    locked["dispensers"][0]["lockedByStation"] = true;
    sim.Configure(locked);
    EXPECT_EQ(Ask(R"({"method":"LockTrk","args":[0,10]})")["result"], false);
    // The lock taken by the first call was never released, so success after this shows that
    // configuring drops old locks too.
    sim.Configure(Station());
    EXPECT_EQ(Ask(R"({"method":"LockTrk","args":[0,10]})")["result"], true);
    EXPECT_THROW(sim.Configure(R"({"fuels": 5})"_json), std::runtime_error);
    // Control calls are not the station's business: only the three LockTrk calls are journaled.
    EXPECT_EQ(sim.Journal().size(), 3u);
}

// A lost answer is a call carried out; a closed connection is one left undone.
TEST_F(StationSimTest, ALostAnswerIsACallCarriedOut) {
    for (const char* fault : {"lose", "close"}) {
        SCOPED_TRACE(fault);
        test::StationSim sim(With(Station(), Json{{"faults", {{fault, {"UnLockTrk"}}}}}));
        EXPECT_EQ(Ask(R"({"method":"LockTrk","args":[0,10]})")["result"], true);
        EXPECT_THROW(Ask(R"({"method":"UnLockTrk","args":[0,10,null]})"), Exception);
        EXPECT_EQ(Ask(R"({"method":"LockTrk","args":[0,10]})")["result"],
                  std::string(fault) == "lose");
    }
}

TEST_F(StationSimTest, FaultsOnceHitTheFirstCallOnly) {
    test::StationSim sim(With(Station(), R"({"faults": {"error": {"LockTrk": "занято"},
        "lose": ["UnLockTrk"], "once": ["LockTrk"]}})"_json));
    EXPECT_EQ(Ask(R"({"method":"LockTrk","args":[0,10]})")["error"], "занято");
    EXPECT_EQ(Ask(R"({"method":"LockTrk","args":[0,10]})")["result"], true);
    EXPECT_THROW(Ask(R"({"method":"UnLockTrk","args":[0,10,null]})"), Exception);
    EXPECT_THROW(Ask(R"({"method":"UnLockTrk","args":[0,10,null]})"), Exception);
}

TEST_F(StationSimTest, OrderNumbersCountUpByDefault) {
    test::StationSim sim(Station());
    const std::string ask =
        R"({"method":"GetPaymentValue","args":[4,["GetParamVedom","0000000000000001",20.5]]})";
    // Each Ask has its own connection, so the count is kept by the simulator: the same request
    // gives 1, then 2.
    EXPECT_EQ(Ask(ask)["result"], Json::array({1}));
    EXPECT_EQ(Ask(ask)["result"], Json::array({2}));
}

TEST_F(StationSimTest, EchoesTheRequestsIdInEveryKindOfAnswer) {
    // The raw fault text has no id of its own, yet request 7 expects one: the id is added to
    // prepared answers too.
    test::StationSim sim(With(Station(), R"({"faults": {"error": {"UnLockTrk": "занято"},
        "raw": {"GetAZSConfig": "{\"result\":[]}"}}})"_json));
    EXPECT_EQ(Ask(R"({"id":5,"method":"LockTrk","args":[0,10]})"),
              R"({"id":5,"result":true,"args":[0,10]})"_json);
    EXPECT_EQ(Ask(R"({"id":6,"method":"UnLockTrk","args":[0,10,null]})"),
              R"({"id":6,"error":"занято"})"_json);
    EXPECT_EQ(Ask(R"({"id":7,"method":"GetAZSConfig","args":[]})"), R"({"id":7,"result":[]})"_json);
    EXPECT_EQ(Ask(R"({"id":8,"method":"Nope","args":[]})")["id"], 8);
    // A request without an id gets an answer without one, as before.
    EXPECT_FALSE(Ask(R"({"method":"GetAZSConfig","args":[]})").contains("id"));
}

}  // namespace
}  // namespace ormisto
