// The dialogue's contract with whoever runs it: a visit comes back as steps,
// each with the lines logged before its one request; a reply resumes the
// visit where it asked, the answer's remaining keys still to apply; what does
// not fit the contract is refused without touching the console.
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

    // A visit whose answer carried these keys (and the presented key), taken
    // up to its first step.
    DialogueStep Visit(std::initializer_list<int32_t> keys = {},
                       const std::string& presented = {}) {
        now_ += 100ms;
        dialogue_.BeginExchange(0, now_);
        KeyQueue& q = *C().Keys;
        if (q.Status != KeyQueue::kClosed) {
            q.Status = KeyQueue::kTakenIn;
            if (!presented.empty()) q.AddIButton(presented);
            for (const int32_t k : keys) q.AddKey(k);
        }
        return dialogue_.TakeVisit(0, VisitInput{true, now_});
    }

    // Opened at the PIN, its screen shown, so that the next answer's keys
    // count under it.
    void OpenAtThePin() {
        C().AskPin = true;
        const DialogueStep opened = Visit({}, kKey);
        ASSERT_FALSE(opened.request);
        Visit();
        Visit();
        ASSERT_EQ(C().State, ssPin);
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
    EXPECT_EQ(C().State, ssPin);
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
    EXPECT_EQ(C().State, ssPin) << "nothing moves before the answer";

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
    EXPECT_DOUBLE_EQ(C().Limit, 100);
    EXPECT_EQ(C().State, ssPin) << "the answer's Отмена went back from the dose";
    EXPECT_EQ(C().Pin, "");
}

TEST_F(DialogueSteps, ReplyOfAnotherKindOrForAnotherConsoleIsRefusedAndTheVisitWaits) {
    OpenAtThePin();
    const DialogueStep asked = Visit({1, 2, 3, 5, kEnter});
    ASSERT_TRUE(asked.request);
    EXPECT_THROW(dialogue_.TakeReply(0, Reply{LimitQuery::Answer{100}, now_}), std::exception);
    EXPECT_THROW(dialogue_.TakeReply(0, Reply{StartOrder::Answer{true}, now_}), std::exception);
    EXPECT_THROW(dialogue_.TakeReply(1, KeyPasses()), std::exception);
    EXPECT_THROW(dialogue_.TakeVisit(0, VisitInput{true, now_}), std::exception);
    EXPECT_THROW(dialogue_.BeginExchange(0, now_), std::exception);
    EXPECT_EQ(C().State, ssPin);
    EXPECT_EQ(C().Pin, "1235");

    const DialogueStep done = dialogue_.TakeReply(0, Reply{KeyCheck::Answer{-2}, now_});
    EXPECT_FALSE(done.request);
    EXPECT_EQ(C().State, ssMessage);
    EXPECT_EQ(Cp1251ToUtf8(C().Display), "  Неверный ПИН-код  \r");
}

TEST_F(DialogueSteps, ReplyWithNoRequestWaitingIsRefused) {
    EXPECT_THROW(dialogue_.TakeReply(0, KeyPasses()), std::exception);
    OpenAtThePin();
    EXPECT_THROW(dialogue_.TakeReply(0, KeyPasses()), std::exception);
    EXPECT_EQ(C().State, ssPin);
    EXPECT_FALSE(Visit({1}).request);
    EXPECT_EQ(C().Pin, "1");
}

// A visit dropped while it waits (its request failed) leaves the dialogue
// ready for the next one.
TEST_F(DialogueSteps, AbandonedVisitLetsTheNextOneStart) {
    ASSERT_TRUE(Visit({}, kKey).request);
    dialogue_.AbandonVisit();
    EXPECT_THROW(dialogue_.TakeReply(0, KeyPasses()), std::exception);
    EXPECT_FALSE(Visit().request);
}

// Under AddressSanitizer: the visit's coroutines, suspended several deep
// (the PIN's screen submitting four digits, the key check under it), are
// freed with the dialogue.
TEST_F(DialogueSteps, DialogueDestroyedWhileAVisitWaitsFreesIt) {
    OpenAtThePin();
    C().Pin = "1234";
    {
        Dialogue other(table_);
        other.BeginExchange(0, now_);
        const DialogueStep step = other.TakeVisit(0, VisitInput{false, now_});
        ASSERT_TRUE(step.request);
        EXPECT_TRUE(std::holds_alternative<KeyCheck>(*step.request));
    }
    EXPECT_EQ(C().State, ssPin);
}

}  // namespace
}  // namespace ormisto::test
