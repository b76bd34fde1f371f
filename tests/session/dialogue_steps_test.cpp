// The dialogue's contract with whoever runs it: a visit comes back as steps,
// each with the lines logged before its one request; a reply goes on where
// the visit asked, the answer's remaining keys still to apply; a visit while
// a request is out keeps its keys for the reply; what does not fit the
// contract is refused without touching the console.
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "base/text.h"
#include "model/console_table.h"
#include "model/frame.h"
#include "model/key_queue.h"
#include "one_console_table.h"
#include "recording_log.h"
#include "session/dialogue.h"

namespace ormisto::test {
namespace {

using namespace std::chrono_literals;

const std::string kKey = "00000A1B2C3D4E5F";

class DialogueSteps : public ::testing::Test {
  protected:
    Console& C() { return console_; }
    const ConsoleSession& S() { return dialogue_.Session(0); }

    // A visit whose answer carried these keys (and the presented key), taken
    // up to its first step.
    DialogueStep Visit(std::initializer_list<int32_t> keys = {},
                       const std::string& presented = {}) {
        now_ += 100ms;
        dialogue_.BeginExchange(0, now_);
        return dialogue_.TakeVisit(0, Answer(keys, presented));
    }

    VisitInput Answer(std::initializer_list<int32_t> keys, const std::string& presented = {}) {
        VisitInput visit{true, now_, {}};
        if (!presented.empty()) visit.keys.push_back(KeyEvent::IButton(presented));
        for (const int32_t k : keys) visit.keys.push_back(KeyEvent::Key(k));
        return visit;
    }

    // Opened at the PIN, its screen shown, so that the next answer's keys
    // count under it.
    void OpenAtThePin() {
        C().AskPin = true;
        const DialogueStep opened = Visit({}, kKey);
        ASSERT_FALSE(opened.request);
        Visit();
        Visit();
        ASSERT_EQ(S().State, ssPin);
    }

    Reply KeyPasses() { return Reply{KeyCheck::Answer{0}, now_}; }

    RecordingLog log_;
    ConsoleTable table_{log_};
    Console& console_ = AddTestConsole(table_);
    SessionTime now_{};
    Dialogue dialogue_{table_};
};

TEST_F(DialogueSteps, VisitThatNeedsNoServerIsOneStepWithoutARequest) {
    C().AskPin = true;
    const DialogueStep step = Visit({}, kKey);
    EXPECT_FALSE(step.request);
    ASSERT_EQ(step.log.size(), 1u);
    EXPECT_EQ(Cp1251ToUtf8(step.log[0]), "Подключен iButton: " + kKey);
    EXPECT_EQ(S().State, ssPin);
    EXPECT_FALSE(Visit({1}).request);
}

// The key opens the session at the dose: the line logged first comes out with
// the key check, before it.
TEST_F(DialogueSteps, LinesComeOutWithTheRequestTheyPreceded) {
    const DialogueStep step = Visit({}, kKey);
    ASSERT_EQ(step.log.size(), 1u);
    EXPECT_EQ(Cp1251ToUtf8(step.log[0]), "Подключен iButton: " + kKey);
    ASSERT_TRUE(step.request);
    EXPECT_TRUE(std::holds_alternative<KeyCheck>(*step.request));
    const DialogueStep next = dialogue_.TakeReply(0, KeyPasses());
    EXPECT_TRUE(next.log.empty());
    ASSERT_TRUE(next.request);
    EXPECT_TRUE(std::holds_alternative<LimitQuery>(*next.request));
}

// Four digits, "Ввод" and "Отмена" in one answer: the PIN is checked, then
// key and limit are asked for the dose, and only then does the "Отмена" of
// the same answer take the customer back to the PIN.
TEST_F(DialogueSteps, PinAndCancelInOneAnswerAskInOrderThenTheCancelApplies) {
    OpenAtThePin();
    DialogueStep step = Visit({1, 2, 3, 4, kEnter, kCancel});
    ASSERT_TRUE(step.request);
    const auto* pinCheck = std::get_if<KeyCheck>(&*step.request);
    ASSERT_NE(pinCheck, nullptr);
    EXPECT_EQ(pinCheck->key, kKey);
    EXPECT_EQ(pinCheck->pin, "1234");
    EXPECT_EQ(S().State, ssPin) << "nothing moves before the answer";

    step = dialogue_.TakeReply(0, KeyPasses());
    ASSERT_TRUE(step.request);
    ASSERT_TRUE(std::holds_alternative<KeyCheck>(*step.request));
    step = dialogue_.TakeReply(0, KeyPasses());
    ASSERT_TRUE(step.request);
    const auto* limit = std::get_if<LimitQuery>(&*step.request);
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(Cp1251ToUtf8(limit->fuel), "АИ-95");

    step = dialogue_.TakeReply(0, Reply{LimitQuery::Answer{100}, now_ + 2s});
    EXPECT_FALSE(step.request);
    EXPECT_DOUBLE_EQ(S().Limit, 100);
    EXPECT_EQ(S().State, ssPin) << "the answer's Отмена went back from the dose";
    EXPECT_EQ(S().Pin, "");
}

TEST_F(DialogueSteps, ReplyOfAnotherKindOrForAnotherConsoleIsRefusedAndTheVisitWaits) {
    OpenAtThePin();
    const DialogueStep asked = Visit({1, 2, 3, 5, kEnter});
    ASSERT_TRUE(asked.request);
    const std::string shown = S().Display;
    EXPECT_THROW(dialogue_.TakeReply(0, Reply{LimitQuery::Answer{100}, now_}), std::exception);
    EXPECT_THROW(dialogue_.TakeReply(0, Reply{StartOrder::Answer{true}, now_}), std::exception);
    EXPECT_THROW(dialogue_.TakeReply(1, KeyPasses()), std::exception);
    // The line goes on visiting the waiting console: its frame is what the
    // customer last saw, its answer's keys wait for the reply.
    EXPECT_EQ(dialogue_.BeginExchange(0, now_).frame.text, shown);
    EXPECT_FALSE(dialogue_.TakeVisit(0, Answer({kCancel})).request);
    EXPECT_TRUE(dialogue_.AwaitsReply(0));
    EXPECT_EQ(S().State, ssPin);
    EXPECT_EQ(S().Pin, "1235");
    EXPECT_EQ(S().Display, shown);

    const DialogueStep done = dialogue_.TakeReply(0, Reply{KeyCheck::Answer{-2}, now_});
    EXPECT_FALSE(done.request);
    EXPECT_EQ(S().State, ssMessage);
    EXPECT_EQ(Cp1251ToUtf8(S().Display), "  Неверный ПИН-код  \r");
}

// Two consoles of the line wait at once; each reply goes to its own console
// whatever the order they come in.
TEST_F(DialogueSteps, TwoConsolesWaitAtOnceEachForItsOwnReply) {
    Console& second = AddTestConsole(table_);
    second.Num = 2;
    const auto visitWithKey = [&](int32_t i) {
        now_ += 100ms;
        dialogue_.BeginExchange(i, now_);
        return dialogue_.TakeVisit(i, Answer({}, kKey));
    };
    ASSERT_TRUE(visitWithKey(0).request);
    ASSERT_TRUE(visitWithKey(1).request);
    EXPECT_TRUE(dialogue_.AwaitsReply(0));
    EXPECT_TRUE(dialogue_.AwaitsReply(1));

    const DialogueStep limit = dialogue_.TakeReply(1, KeyPasses());
    ASSERT_TRUE(limit.request);
    EXPECT_TRUE(std::holds_alternative<LimitQuery>(*limit.request));
    EXPECT_FALSE(dialogue_.TakeReply(0, Reply{KeyCheck::Answer{-1}, now_}).request);
    EXPECT_EQ(dialogue_.Session(0).State, ssMessage);
    EXPECT_FALSE(dialogue_.AwaitsReply(0));
    EXPECT_TRUE(dialogue_.AwaitsReply(1));
    EXPECT_FALSE(dialogue_.TakeReply(1, Reply{LimitQuery::Answer{100}, now_}).request);
    EXPECT_EQ(dialogue_.Session(1).State, ssDose);
    EXPECT_DOUBLE_EQ(dialogue_.Session(1).Limit, 100);
}

TEST_F(DialogueSteps, ReplyWithNoRequestWaitingIsRefused) {
    EXPECT_THROW(dialogue_.TakeReply(0, KeyPasses()), std::exception);
    OpenAtThePin();
    EXPECT_THROW(dialogue_.TakeReply(0, KeyPasses()), std::exception);
    EXPECT_EQ(S().State, ssPin);
    EXPECT_FALSE(Visit({1}).request);
    EXPECT_EQ(S().Pin, "1");
}

// A request abandoned (it will never be answered) is taken as failed, and
// leaves the dialogue ready for the next visit.
TEST_F(DialogueSteps, AbandonedVisitLetsTheNextOneStart) {
    ASSERT_TRUE(Visit({}, kKey).request);
    const DialogueStep abandoned = dialogue_.AbandonRequest(0, false);
    EXPECT_FALSE(abandoned.request);
    EXPECT_FALSE(dialogue_.AwaitsReply(0));
    EXPECT_EQ(Cp1251ToUtf8(S().Display), "Нет связи с сервером\r  Попробуйте позже  ");
    EXPECT_THROW(dialogue_.TakeReply(0, KeyPasses()), std::exception);
    EXPECT_THROW(dialogue_.AbandonRequest(0, false), std::exception);
    EXPECT_FALSE(Visit().request);
}

// Under AddressSanitizer: a dialogue whose console waits for a reply, keys
// kept for it, is freed whole.
TEST_F(DialogueSteps, DialogueDestroyedWhileAVisitWaitsFreesIt) {
    OpenAtThePin();
    {
        Dialogue other(table_);
        for (const VisitInput& shown : {Answer({}, kKey), Answer({}), Answer({})}) {
            other.BeginExchange(0, now_);
            ASSERT_FALSE(other.TakeVisit(0, shown).request);
        }
        other.BeginExchange(0, now_);
        const DialogueStep asked = other.TakeVisit(0, Answer({1, 2, 3, 4}));
        ASSERT_TRUE(asked.request);
        EXPECT_TRUE(std::holds_alternative<KeyCheck>(*asked.request));
        other.TakeVisit(0, Answer({5, 6, kEnter}));
        EXPECT_TRUE(other.AwaitsReply(0));
    }
    EXPECT_EQ(S().State, ssPin);
}

}  // namespace
}  // namespace ormisto::test
