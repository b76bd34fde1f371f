// The dialogue step by step, visit by visit, without a line: the keys a
// console would report are put into its queue directly, and its questions go
// through StationActions to the accounts station in this process. The cases
// that read as rows of visits are tables in dialogue_visits_test.cpp.
#include "session/dialogue.h"

#include "session/station_actions.h"
#include "station/host_callback.h"

#include <gtest/gtest.h>

#include "accounts_station.h"
#include "base/ini_file.h"
#include "session_fixture.h"
#include "station/station_server.h"

namespace ormisto::test {
namespace {

TEST(DialogueFormat, LimitPatternHasNoIntegerDigitBelowOne) {
    EXPECT_EQ(FormatLimit(150), "150.00");
    EXPECT_EQ(FormatLimit(0), ".00");
    EXPECT_EQ(FormatLimit(0.5), ".50");
    EXPECT_EQ(FormatLimit(999999), "999999.00");
}

TEST(DialogueFormat, DoseTextAsNumber) {
    EXPECT_EQ(DoseValue("20.5"), 20.5);
    EXPECT_EQ(DoseValue("12."), 12.0);
    EXPECT_EQ(DoseValue("0."), 0.0);
    EXPECT_EQ(DoseValue("0.0"), 0.0);
    EXPECT_EQ(DoseValue("00"), 0.0);
    EXPECT_EQ(DoseValue(""), 0.0);
}

// The keys of an answer were pressed under the frames sent since the console's
// previous answer; frames of two states leave them without a screen.
TEST(ScreenHistoryTest, KeysBelongToTheFramesSinceThePreviousAnswer) {
    constexpr uint8_t kNone = ScreenHistory::kUnknown;
    struct Exchange {
        uint8_t drawn;  // the state whose screen the frame carries
        bool answered;
        uint8_t keysUnder;
    };
    struct Case {
        const char* name;
        std::vector<Exchange> exchanges;
    } cases[] = {
        {"every frame answered", {{1, true, kNone}, {1, true, 1}, {2, true, 1}, {2, true, 2}}},
        {"unanswered frame of another state",
         {{1, true, kNone}, {2, false, kNone}, {2, true, kNone}, {2, true, 2}}},
        {"unanswered frame of the same state", {{1, true, kNone}, {1, false, kNone}, {1, true, 1}}},
    };
    for (const auto& c : cases) {
        ScreenHistory history;
        for (std::size_t k = 0; k < c.exchanges.size(); ++k) {
            const Exchange& e = c.exchanges[k];
            history.Drawn(e.drawn);
            history.FrameSent();
            history.ExchangeEnded(e.answered);
            EXPECT_EQ(history.KeysPressedUnder(), e.keysUnder) << c.name << ", exchange " << k;
        }
    }
}

// The choice a screen showed (a nozzle, a dose) is followed the same way: an
// Enter takes only the choice on the display the whole time it was pressed.
TEST(ScreenHistoryTest, ChoiceIsTheOneShownSinceThePreviousAnswer) {
    using Shown = std::optional<std::string>;
    struct Exchange {
        const char* drawn;  // the choice the frame carries
        bool answered;
        Shown choiceUnder;
    };
    struct Case {
        const char* name;
        std::vector<Exchange> exchanges;
    } cases[] = {
        {"every frame answered",
         {{"1", true, std::nullopt}, {"2", true, "1"}, {"2", true, "2"}, {"3", true, "2"}}},
        {"unanswered frame of another choice",
         {{"1", true, std::nullopt},
          {"2", false, std::nullopt},
          {"2", true, std::nullopt},
          {"2", true, "2"}}},
        {"unanswered frame of the same choice",
         {{"1", true, std::nullopt}, {"1", false, std::nullopt}, {"1", true, "1"}}},
    };
    for (const auto& c : cases) {
        ScreenHistory history;
        for (std::size_t k = 0; k < c.exchanges.size(); ++k) {
            const Exchange& e = c.exchanges[k];
            history.Drawn(ssNozzle, e.drawn);
            history.FrameSent();
            history.ExchangeEnded(e.answered);
            EXPECT_EQ(history.ChoicePressedUnder(), e.choiceUnder) << c.name << ", exchange " << k;
        }
    }
}

class DialogueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A console without a port: the table is loaded but no line runs.
        ConsoleSetup setup;
        std::string ini = CnfIni({setup});
        ini.replace(ini.find("LU0_com=1"), 9, "LU0_com=0");
        table_.LoadConfig([&] { return IniFile::FromBytes(ini); });
        actions_.Connection().SetConnected(true);
    }

    Console& C() { return table_.Items[0]; }
    const ConsoleSession& S() { return dialogue_.Session(0); }

    // One visit whose answer carried these keys, pressed while the display
    // showed the frame of the visit before; the visit takes `pace`.
    void Visit(std::initializer_list<int32_t> keys = {},
               std::chrono::milliseconds pace = kVisitPace, const std::string& presented = {}) {
        now_ += pace;
        OpenExchange(dialogue_, 0, now_, actions_);
        VisitInput visit{true, now_, {}};
        if (!presented.empty()) visit.keys.push_back(KeyEvent::IButton(presented));
        for (auto k : keys) visit.keys.push_back(KeyEvent::Key(k));
        RunVisit(dialogue_, 0, visit, actions_);
    }

    // A session of its own: a customer still in one leaves it with "Стоп"
    // and waits for the greeting; the key is presented in an answer that
    // comes at once.
    void Open(bool qpi, bool qnp, bool qcf, const std::string& key = kKey1) {
        C().AskPin = qpi;
        C().AskNozzle = qnp;
        C().AskConfirmation = qcf;
        if (S().State != ssGreeting) Visit({kStop});
        for (int visits = 0; S().State != ssGreeting && visits < 100; ++visits) Visit();
        ASSERT_EQ(S().State, ssGreeting);
        Visit({}, std::chrono::milliseconds(0), key);
        ShowScreen();
    }

    // The current state's screen is drawn on one visit and sent on the next;
    // only keys pressed after that count in that state.
    void ShowScreen() {
        Visit();
        Visit();
    }

    std::string Display() { return Cp1251ToUtf8(S().Display); }

    static constexpr std::chrono::milliseconds kVisitPace{100};

    // The log only: the dialogue's table and station live in this process.
    TempRoot root_;
    std::unique_ptr<AccountsStation> station_ = std::make_unique<AccountsStation>();
    ConsoleTable table_{root_.Log()};
    SessionTime now_{};
    HostCallback dispenserStart_;
    StationActions actions_{std::make_unique<StationConnection>(std::move(station_), root_.Log()),
                            dispenserStart_, [this] { return now_; }, root_.Log()};
    Dialogue dialogue_{table_};
};

// Until its first visit a console shows what it showed while the table was
// loaded, with no session behind it.
TEST_F(DialogueTest, GivesEveryConsoleItsInitialSession) {
    EXPECT_EQ(Display(), "   Инициализация    \r");
    EXPECT_EQ(S().State, ssGreeting);
    EXPECT_EQ(S().Cursor, 255);
    EXPECT_TRUE(S().Key.empty() && S().Pin.empty() && S().Dose.empty());
    EXPECT_EQ(S().ChosenNozzle, 0);
    EXPECT_EQ(S().Limit, 0.0);
}

// The end the host posts is taken over once, by the exchange that follows.
TEST_F(DialogueTest, EndOfTransactionAppliedOnceWhenPosted) {
    ExchangeStart start = dialogue_.BeginExchange(0, now_);
    EXPECT_EQ(Cp1251ToUtf8(start.frame.text), "   Инициализация    \r");
    EXPECT_EQ(S().State, ssGreeting);

    C().EndPending = true;
    start = dialogue_.BeginExchange(0, now_);
    EXPECT_EQ(S().State, ssMessage);
    EXPECT_EQ(Cp1251ToUtf8(start.frame.text), "   ОТПУСК ЗАВЕРШЕН  \r  Счастливого пути! ");
    EXPECT_FALSE(C().EndPending);
}

TEST_F(DialogueTest, DoseKeys) {
    struct Case {
        std::vector<int32_t> keys;
        std::string dose;
    } cases[] = {
        {{1, 2, 3, 4}, "123.4"}, {{11}, "0."},   {{11, 5}, "0.5"}, {{11, 10}, "0."},
        {{12, 12, 3}, "0.3"},    {{5, 14}, "0"}, {{10, 10}, "0"},  {{9, 10, 10, 10}, "900.0"},
    };
    for (const auto& c : cases) {
        Open(false, false, false);
        ASSERT_EQ(S().State, ssDose);
        for (auto k : c.keys) Visit({k});
        EXPECT_EQ(S().Dose, c.dose) << ::testing::PrintToString(c.keys);
    }
}

TEST_F(DialogueTest, ClosingTextStaysThreeSecondsThenGreetingWithFreshSession) {
    Open(true, false, false);
    Visit({13});
    ASSERT_EQ(S().State, ssMessage);
    int visits = 0;
    while (S().State == ssMessage && visits < 100) {
        Visit();
        ++visits;
    }
    // Counted from the visit that first shows it.
    EXPECT_EQ(visits, 3000 / kVisitPace.count() + 1);
    EXPECT_EQ(S().ChosenNozzle, 1);
    EXPECT_EQ(S().Dose, "0");
}

// The customer's 20 s and the closing text's 3 s are wall time, on a line
// that visits every 10 ms as on one that visits every 1.2 s.
TEST_F(DialogueTest, TimeOutsCountWallTimeWhateverTheLinePace) {
    using std::chrono::milliseconds;
    for (const milliseconds pace : {milliseconds(10), milliseconds(1200)}) {
        SCOPED_TRACE(pace.count());
        const SessionTime opened = now_;
        Open(true, false, false);
        while (S().State == ssPin && now_ - opened < std::chrono::minutes(1)) Visit({}, pace);
        ASSERT_EQ(Display(), "  Превышено время   \r      ОЖИДАНИЯ   ");
        EXPECT_GE(now_ - opened, std::chrono::seconds(20));
        EXPECT_LT(now_ - opened, std::chrono::seconds(20) + pace);
        const SessionTime closed = now_;
        while (S().State == ssMessage && now_ - closed < std::chrono::minutes(1)) Visit({}, pace);
        EXPECT_EQ(S().State, ssGreeting);
        EXPECT_GE(now_ - closed, std::chrono::seconds(3));
        EXPECT_LE(now_ - closed, std::chrono::seconds(3) + 2 * pace);
    }
}

}  // namespace
}  // namespace ormisto::test
