// The connection's rules and the typed operations over a station played in
// memory (FakeStationClient): what each kind of failure does to the call, the
// connection and the link watch, and what the by-reference arguments become.

#include <gtest/gtest.h>

#include <memory>

// GCC 12 under AddressSanitizer takes the move of a Variant holding an array
// inside std::variant for a read of uninitialised memory (a known false
// report of its -Wmaybe-uninitialized); the tests below only build answers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "base/text.h"
#include "exception_message.h"
#include "fake_station_client.h"
#include "recording_log.h"
#include "station/station_server.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using namespace text_literals;
using namespace std::chrono_literals;
using test::FakeStationClient;
using test::MessageUtf8Of;
using Answer = FakeStationClient::Answer;

class StationConnectionTest : public ::testing::Test {
  protected:
    StationConnection& Server() {
        if (!server_) server_ = std::make_unique<StationConnection>(fake_->Client(), watch_);
        return *server_;
    }

    test::TempRoot root_;
    test::RecordingLog log_;  // the watch's, and so the connection's
    StationLinkWatch watch_{log_, [] { return std::chrono::steady_clock::time_point{}; }};
    std::shared_ptr<FakeStationClient> fake_ = std::make_shared<FakeStationClient>();
    std::unique_ptr<StationConnection> server_;
};

TEST_F(StationConnectionTest, EachKindOfFailureFailsTheCallAsItShould) {
    struct Case {
        const char* name;
        Answer answer;
        const char* message;  // UTF-8
        bool serverError;     // EStationServerError rather than EStationLinkError
        bool dropped;         // the connection is closed, the watch told
    };
    const Case cases[] = {
        {"link fails", Answer::LinkFailure(std::string("сервер АЗС закрыл соединение"_cp)),
         "LockTrk: сервер АЗС закрыл соединение", false, true},
        {"no answer", Answer::Silence(), "LockTrk: нет ответа сервера АЗС за 250 мс", false, true},
        {"error answer", Answer::Error(std::string("ТРК неисправна"_cp)), "ТРК неисправна", true,
         false},
        {"no Boolean", Answer::Result("maybe"),
         "LockTrk: Could not convert variant of type (String) into type (Boolean): 'maybe'", false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ = std::make_shared<FakeStationClient>();
        server_.reset();
        log_.Clear();
        fake_->Reply("LockTrk", c.answer);
        fake_->Reply("LockTrk", Answer::Result(true));
        Server().SetCallTimeout(250ms);

        bool serverError = false;
        const std::string message = MessageUtf8Of([&] {
            try {
                LockTrk(Server(), 0, 10);
            } catch (const EStationServerError&) {
                serverError = true;
                throw;
            }
        });
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(serverError, c.serverError);
        EXPECT_EQ(Server().Connected(), !c.dropped);
        EXPECT_EQ(watch_.Down(), c.dropped);
        EXPECT_EQ(log_.Lines().size(), c.dropped ? 1u : 0u);

        // The next call works, on a connection of its own after a drop.
        EXPECT_TRUE(LockTrk(Server(), 0, 10));
        EXPECT_EQ(fake_->Connects(), c.dropped ? 2 : 1);
        EXPECT_FALSE(watch_.Down());
    }
}

TEST_F(StationConnectionTest, ByReferenceArgumentsComeBackAndAnUnfitOneChangesNone) {
    const std::vector<Variant> sent{10, 2, 2, 9, 4, 0, 20.5, 0, VariantArray{"ORD", 17}};
    std::vector<Variant> back = sent;
    back[2] = 3;
    back[4] = 11;
    back[6] = 19.5;
    back[8] = VariantArray{"x", Variant()};
    fake_->Reply("CommandTrkEx2", Answer::Result(Variant(), back));
    std::vector<Variant> unfit = back;
    unfit[2] = 300;
    fake_->Reply("CommandTrkEx2", Answer::Result(Variant(), unfit));

    uint8_t nozzle = 2;
    int32_t paymentKind = 4;
    Variant dose(20.5);
    Variant order(VariantArray{"ORD", 17});
    CommandTrkEx2(Server(), 10, 2, nozzle, 9, paymentKind, 0, dose, 0, order);
    ASSERT_EQ(fake_->Calls().size(), 1u);
    EXPECT_EQ(fake_->Calls()[0].args, sent);
    EXPECT_EQ(nozzle, 3);
    EXPECT_EQ(paymentKind, 11);
    EXPECT_EQ(dose, Variant(19.5));
    EXPECT_EQ(order, back[8]);

    EXPECT_EQ(MessageUtf8Of([&] {
                  CommandTrkEx2(Server(), 10, 2, nozzle, 9, paymentKind, 0, dose, 0, order);
              }),
              "CommandTrkEx2: номер пистолета 300 вернулся за пределами 8 бит");
    EXPECT_EQ(nozzle, 3);
    EXPECT_EQ(paymentKind, 11);
    EXPECT_EQ(dose, Variant(19.5));
    EXPECT_EQ(order, back[8]);
}

TEST_F(StationConnectionTest, KeyCheckAndLimitAskByTheirRequestsAndKeepThePaymentKind) {
    const std::string key = "00000A1B2C3D4E5F";
    const std::string fuel("ДТ"_cp);
    fake_->Reply("GetVedomiButton", Answer::Result(12, {99, Variant()}));
    fake_->Reply("GetVedomLimit", Answer::Result(150.7));
    EXPECT_EQ(CheckButton(Server(), 4, key, "1234"), 12);
    EXPECT_EQ(QueryLimit(Server(), 4, key, fuel), 150);

    const auto calls = fake_->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "GetPaymentValue");
    EXPECT_EQ(calls[0].args,
              (std::vector<Variant>{4, VariantArray{"GetVedomiButton", key, "1234"}}));
    // The payment kind the server wrote back into the first call is not the next call's.
    EXPECT_EQ(calls[1].args, (std::vector<Variant>{4, VariantArray{"GetVedomLimit", key, fuel}}));
    EXPECT_EQ(root_.LogMessages(), std::vector<std::string>{});
}

TEST_F(StationConnectionTest, AServerThatCannotBeReachedIsTheWatchsLineOnly) {
    fake_->RefuseConnections(std::string("сервер АЗС недоступен"_cp));
    EXPECT_EQ(MessageUtf8Of([&] { Server().SetConnected(true); }), "сервер АЗС недоступен");
    EXPECT_FALSE(Server().Connected());
    EXPECT_EQ(CheckButton(Server(), 4, "00000A1B2C3D4E5F", "1234"), std::nullopt);
    EXPECT_TRUE(fake_->Calls().empty());
    EXPECT_EQ(log_.Utf8Lines(),
              std::vector<std::string>{"Нет связи с сервером АЗС: сервер АЗС недоступен"});
    EXPECT_EQ(root_.LogMessages(), std::vector<std::string>{});

    fake_->RefuseConnections(std::nullopt);
    fake_->Reply("GetVedomiButton", Answer::Result(12));
    EXPECT_EQ(CheckButton(Server(), 4, "00000A1B2C3D4E5F", "1234"), 12);
    EXPECT_FALSE(watch_.Down());
}

}  // namespace
}  // namespace ormisto
