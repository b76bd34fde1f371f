// What a line's dialogue asks for, done against a station server played in
// memory (FakeStationClient) and a host callback of the test's: the order of
// the remote calls around the host's answer, what a failure logs, the
// connection taken up again after a lost link, answers stamped when they came.
#include "session/station_actions.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "fake_station_client.h"
#include "recording_log.h"
#include "station/host_callback.h"
#include "station/host_program.h"
#include "station/station_link.h"
#include "station/station_server.h"
#include "temp_root.h"

// GCC 12 under AddressSanitizer takes the move of a Variant holding an array
// inside std::variant for a read of uninitialised memory (a known false
// report of its -Wmaybe-uninitialized); the tests below only build answers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace ormisto::test {
namespace {

using Answer = FakeStationClient::Answer;
using namespace std::chrono_literals;

constexpr std::size_t kHostRecordDispenser = 56;

class StationActionsTest : public ::testing::Test {
  protected:
    StationActionsTest() { dispenserStart_ = BindHostMethod(host_); }

    std::vector<std::string> CallNames() const {
        std::vector<std::string> names;
        for (const auto& call : fake_->Calls()) names.push_back(call.name);
        return names;
    }

    bool LogHas(const std::string& text) const { return log_.Holds(text); }

    // Dispenser 2 (index 1 on the server), nozzle 3, payment kind 7.
    const DispenserOrder start_{2, 3, 7, "00000A1B2C3D4E5F", 20.5};
    const DispenserOrder stop_{2, 3, 7, "00000A1B2C3D4E5F", 0};

    TempRoot root_;
    RecordingLog log_;  // the actions' own lines
    // The link's lines (and the connection's); a watch of the test's, so that
    // a lost link here leaves the process's own watch as it was.
    RecordingLog linkLog_;
    StationLinkWatch watch_{linkLog_, [] { return std::chrono::steady_clock::time_point{}; }};
    std::shared_ptr<FakeStationClient> fake_ = std::make_shared<FakeStationClient>();
    SessionTime now_{};
    // The host: what it saw when asked, and its answer.
    std::vector<std::string> callsWhenHostAsked_;
    uint8_t hostSawDispenser_ = 0;
    bool hostAllows_ = true;
    std::function<bool(void*)> host_ = [this](void* record) {
        callsWhenHostAsked_ = CallNames();
        hostSawDispenser_ = static_cast<uint8_t*>(record)[kHostRecordDispenser];
        now_ += 5s;  // the host takes its time
        return hostAllows_;
    };
    HostCallback dispenserStart_;
    StationActions actions_{std::make_unique<StationConnection>(fake_->Client(), watch_),
                            dispenserStart_, [this] { return now_; }, log_};
};

TEST_F(StationActionsTest, StartOrderGoesUnderTheLockOnceTheHostAllowedIt) {
    fake_->Reply("LockTrk", Answer::Result(Variant(true)));
    const Replied<bool> started = actions_.Start(start_);
    EXPECT_TRUE(started.value);
    EXPECT_EQ(started.at, SessionTime{} + 5s) << "the answer's time is after the host's";
    EXPECT_EQ(callsWhenHostAsked_, std::vector<std::string>{"LockTrk"});
    EXPECT_EQ(hostSawDispenser_, 2);
    EXPECT_EQ(CallNames(),
              (std::vector<std::string>{"LockTrk", "GetParamVedom", "CommandTrkEx2", "UnLockTrk"}));
    const auto command = fake_->Calls("CommandTrkEx2").at(0).args;
    EXPECT_EQ(command.at(1).AsInteger(), 1);  // the dispenser's index
    EXPECT_EQ(command.at(2).AsInteger(), 3);  // the nozzle
    EXPECT_EQ(command.at(3).AsInteger(), 9);  // start
    EXPECT_EQ(command.at(4).AsInteger(), 7);
    EXPECT_EQ(command.at(6).AsDouble(), 20.5);
}

// Every failed start is logged with its reason and leaves the dispenser
// unlocked when it was locked.
TEST_F(StationActionsTest, FailedStartsAreLoggedAndUnlock) {
    struct Case {
        const char* name;
        bool locked;
        bool hostAllows;
        std::optional<Answer> command;
        std::vector<std::string> calls;
        std::string logged;  // UTF-8
    } cases[] = {
        {"dispenser busy", false, true, {}, {"LockTrk"}, "ТРК занята!"},
        {"host refuses",
         true,
         false,
         {},
         {"LockTrk", "UnLockTrk"},
         "запуск отклонён программой АЗС"},
        {"start command fails",
         true,
         true,
         Answer::Error(Utf8ToCp1251("колонка не отвечает")),
         {"LockTrk", "GetParamVedom", "CommandTrkEx2", "UnLockTrk"},
         "колонка не отвечает"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ = std::make_shared<FakeStationClient>();
        StationActions actions(
            std::make_unique<StationConnection>(fake_->Client(), watch_), dispenserStart_,
            [this] { return now_; }, log_);
        fake_->Reply("LockTrk", Answer::Result(Variant(c.locked)));
        if (c.command) fake_->Reply("CommandTrkEx2", *c.command);
        hostAllows_ = c.hostAllows;
        EXPECT_FALSE(actions.Start(start_).value);
        EXPECT_EQ(CallNames(), c.calls);
        EXPECT_TRUE(LogHas("ошибка старта отлива колонка 2 Вид опл 7 : " + c.logged));
    }
}

// Once the start order has left, only the server's own answer refuses it: an
// answer that could not be had, or an unlock that failed after it, leaves the
// sale started, said in one line.
TEST_F(StationActionsTest, FailuresAfterTheStartOrderLeaveTheSaleStarted) {
    struct Case {
        const char* name;
        Answer command;
        Answer unlock;
        std::string logged;  // UTF-8
    } cases[] = {
        {"answer lost", Answer::LinkFailure(Utf8ToCp1251("разрыв")), Answer::Result(Variant()),
         "нет ответа на запуск отлива колонка 2 Вид опл 7 : CommandTrkEx2: разрыв; отпуск "
         "считается начатым"},
        {"no answer in time", Answer::Silence(), Answer::Result(Variant()),
         "нет ответа на запуск отлива колонка 2 Вид опл 7 : CommandTrkEx2: нет ответа сервера "
         "АЗС за 30000 мс; отпуск считается начатым"},
        {"unlock refused", Answer::Result(Variant()),
         Answer::Error(Utf8ToCp1251("колонка занята оператором")),
         "ошибка разблокировки после запуска отлива колонка 2 Вид опл 7 : колонка занята "
         "оператором; отпуск считается начатым"},
        {"unlock lost", Answer::Result(Variant()), Answer::LinkFailure(Utf8ToCp1251("разрыв")),
         "ошибка разблокировки после запуска отлива колонка 2 Вид опл 7 : UnLockTrk: разрыв; "
         "отпуск считается начатым"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ = std::make_shared<FakeStationClient>();
        RecordingLog log;
        StationActions actions(
            std::make_unique<StationConnection>(fake_->Client(), watch_), dispenserStart_,
            [this] { return now_; }, log);
        fake_->Reply("LockTrk", Answer::Result(Variant(true)));
        fake_->Reply("CommandTrkEx2", c.command);
        fake_->Reply("UnLockTrk", c.unlock);
        EXPECT_TRUE(actions.Start(start_).value);
        EXPECT_EQ(CallNames(), (std::vector<std::string>{"LockTrk", "GetParamVedom",
                                                         "CommandTrkEx2", "UnLockTrk"}));
        EXPECT_EQ(log.Utf8Lines(), std::vector<std::string>{c.logged});
    }
}

// A dispenser whose unlock failed may still be locked for us: the stop that
// follows finds it so and sends its order, and its unlock frees it.
TEST_F(StationActionsTest, StopAfterAFailedUnlockTakesTheLockAsOurs) {
    fake_->Reply("LockTrk", Answer::Result(Variant(true)));
    fake_->Reply("LockTrk", Answer::Result(Variant(false)));
    fake_->Reply("UnLockTrk", Answer::Error(Utf8ToCp1251("занято")));
    fake_->Reply("UnLockTrk", Answer::Result(Variant()));
    EXPECT_TRUE(actions_.Start(start_).value);
    EXPECT_TRUE(actions_.Stop(stop_).value);
    EXPECT_EQ(fake_->Calls("CommandTrkEx2").size(), 2u);
    EXPECT_EQ(fake_->Calls("CommandTrkEx2").at(1).args.at(3).AsInteger(), 10);
    // Unlocked now: a busy dispenser is busy again.
    EXPECT_FALSE(actions_.Stop(stop_).value);
    EXPECT_TRUE(LogHas("ошибка старта отлива колонка 2 Вид опл 7 : ТРК занята!"));
}

// Once the line is being stopped no start order leaves: the start is given up
// at the next step, the dispenser unlocked when it was locked.
TEST_F(StationActionsTest, NoStartOrderLeavesOnceTheLineStops) {
    struct Case {
        const char* name;
        int stopAtCall;  // the stop begins when this many calls were made; 0: before
        bool stopInCallback;
        std::vector<std::string> calls;
    } cases[] = {
        {"before the start", 0, false, {}},
        {"during the host's answer", -1, true, {"LockTrk", "UnLockTrk"}},
        {"during the order data", 2, false, {"LockTrk", "GetParamVedom", "UnLockTrk"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ = std::make_shared<FakeStationClient>();
        fake_->Reply("LockTrk", Answer::Result(Variant(true)));
        bool stopping = c.stopAtCall == 0;
        host_ = [&](void*) {
            if (c.stopInCallback) stopping = true;
            return true;
        };
        RecordingLog log;
        StationActions actions(
            std::make_unique<StationConnection>(fake_->Client(), watch_), dispenserStart_,
            [this] { return now_; }, log, nullptr,
            [&] {
                if (c.stopAtCall > 0 && fake_->Calls().size() >= std::size_t(c.stopAtCall))
                    stopping = true;
                return stopping;
            });
        EXPECT_FALSE(actions.Start(start_).value);
        EXPECT_EQ(CallNames(), c.calls);
        EXPECT_TRUE(
            log.Holds("ошибка старта отлива колонка 2 Вид опл 7 : пульты "
                      "останавливаются, команда запуска не отправлена"));
    }
}

TEST_F(StationActionsTest, StopOrderGoesUnderTheLockWithoutTheHost) {
    fake_->Reply("LockTrk", Answer::Result(Variant(true)));
    EXPECT_TRUE(actions_.Stop(stop_).value);
    EXPECT_TRUE(callsWhenHostAsked_.empty()) << "the host is not asked for a stop";
    EXPECT_EQ(CallNames(),
              (std::vector<std::string>{"LockTrk", "GetParamVedom", "CommandTrkEx2", "UnLockTrk"}));
    const auto command = fake_->Calls("CommandTrkEx2").at(0).args;
    EXPECT_EQ(command.at(3).AsInteger(), 10);  // stop
    EXPECT_EQ(command.at(6).AsInteger(), 0);
}

TEST_F(StationActionsTest, StopThatFailsIsLoggedAndUnlocks) {
    fake_->Reply("LockTrk", Answer::Result(Variant(true)));
    fake_->Reply("CommandTrkEx2", Answer::Error(Utf8ToCp1251("колонка не отвечает")));
    EXPECT_FALSE(actions_.Stop(stop_).value);
    EXPECT_EQ(CallNames().back(), "UnLockTrk");
    EXPECT_TRUE(LogHas("ошибка старта отлива колонка 2 Вид опл 7 : колонка не отвечает"));
}

// A lost link closes the connection; the next question connects again. The
// customer sent away meanwhile is counted in the link's return.
TEST_F(StationActionsTest, KeyCheckAfterALostLinkConnectsAgain) {
    fake_->Reply("GetVedomiButton", Answer::LinkFailure("разрыв"));
    fake_->Reply("GetVedomiButton", Answer::Result(Variant(4)));
    EXPECT_EQ(actions_.CheckKey({7, "00000A1B2C3D4E5F", "1234"}).value, std::nullopt);
    EXPECT_EQ(actions_.CheckKey({7, "00000A1B2C3D4E5F", "1234"}).value, 4);
    EXPECT_EQ(fake_->Connects(), 2);
    const auto linkLines = linkLog_.Utf8Lines();
    ASSERT_EQ(linkLines.size(), 2u);
    EXPECT_NE(linkLines[1].find("отказано покупателям: 1"), std::string::npos) << linkLines[1];
    const auto request = fake_->Calls("GetVedomiButton").at(1).args.at(1).AsArray();
    EXPECT_EQ(request.at(1).AsString(), "00000A1B2C3D4E5F");
    EXPECT_EQ(request.at(2).AsString(), "1234");
}

TEST_F(StationActionsTest, LimitIsAskedForTheFuelByName) {
    fake_->Reply("GetVedomLimit", Answer::Result(Variant(150)));
    const std::string fuel = Utf8ToCp1251("АИ-95");
    EXPECT_EQ(actions_.QueryLimit({7, "00000A1B2C3D4E5F", fuel}).value, 150);
    const auto request = fake_->Calls("GetVedomLimit").at(0).args.at(1).AsArray();
    EXPECT_EQ(request.at(2).AsString(), fuel);
}

}  // namespace
}  // namespace ormisto::test
