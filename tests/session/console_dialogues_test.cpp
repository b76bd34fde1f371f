// The line's dialogues with several consoles asking at once: a console with a
// request out keeps its screen and its keys while the others go on, a reply
// of the wrong kind is refused, and a request abandoned goes on as its
// failure would.
#include "session/console_dialogues.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "model/console_table.h"
#include "model/key_queue.h"
#include "one_console_table.h"
#include "recording_log.h"

namespace ormisto::test {
namespace {

using namespace std::chrono_literals;

const std::string kKey = "00000A1B2C3D4E5F";

class ConsoleDialoguesTest : public ::testing::Test {
  protected:
    ConsoleDialoguesTest() {
        Console& first = AddTestConsole(table_);
        first.AskPin = first.AskNozzle = true;
        AddTestConsole(table_).Num = 2;
    }

    Console& C(int32_t i) { return table_.Items.at(static_cast<std::size_t>(i)); }

    // One visit of console i whose answer carried these events.
    DialogueStep Visit(int32_t i, std::vector<KeyEvent> events = {}) {
        now_ += 100ms;
        dialogues_->BeginExchange(i, now_);
        return dialogues_->TakeVisit(i, VisitInput{true, now_, std::move(events)});
    }
    // Console i's visits until it shows its current screen, then these keys.
    DialogueStep Keys(int32_t i, std::vector<int32_t> codes) {
        Visit(i);
        Visit(i);
        std::vector<KeyEvent> events;
        for (int32_t code : codes) events.push_back(KeyEvent::Key(code));
        return Visit(i, events);
    }
    Reply At(AnyAnswer answer) { return Reply{std::move(answer), now_}; }

    // Console 0 opened at the PIN, its PIN submitted: its key check is out.
    void CheckOut() {
        ASSERT_FALSE(Visit(0, {KeyEvent::IButton(kKey)}).request);
        const DialogueStep step = Keys(0, {1, 2, 3, 4, kEnter});
        ASSERT_TRUE(step.request && std::holds_alternative<KeyCheck>(*step.request));
        ASSERT_TRUE(dialogues_->AwaitsReply(0));
    }

    // Console 1's key checks and limits, answered as an account's with 100 l.
    DialogueStep PassKeyAndLimit(DialogueStep step) {
        while (step.request && !std::holds_alternative<StartOrder>(*step.request))
            step = std::holds_alternative<KeyCheck>(*step.request)
                       ? dialogues_->TakeReply(1, At(KeyCheck::Answer{0}))
                       : dialogues_->TakeReply(1, At(LimitQuery::Answer{100}));
        return step;
    }

    // Console 1 (straight to the dose) up to its start order.
    void StartOut() {
        DialogueStep step = PassKeyAndLimit(Visit(1, {KeyEvent::IButton(kKey)}));
        ASSERT_FALSE(step.request);
        ASSERT_EQ(C(1).State, ssDose);
        Keys(1, {1, 0});
        // The Enter under the dose the display showed.
        step = PassKeyAndLimit(Keys(1, {kEnter}));
        ASSERT_TRUE(step.request && std::holds_alternative<StartOrder>(*step.request));
    }

    RecordingLog log_;
    ConsoleTable table_{log_};
    SessionPacing pacing_{.clock = [this] { return now_; }};
    std::unique_ptr<ConsoleDialogues> dialogues_ =
        std::make_unique<ConsoleDialogues>(table_, pacing_);
    SessionTime now_{};
};

TEST_F(ConsoleDialoguesTest, AConsoleAskingKeepsItsScreenAndKeysWhileTheOtherAsksToo) {
    ASSERT_NO_FATAL_FAILURE(CheckOut());
    const std::string shown = dialogues_->BeginExchange(0, now_).frame.text;
    EXPECT_FALSE(Visit(0, {KeyEvent::Key(kCancel)}).request);
    EXPECT_EQ(dialogues_->BeginExchange(0, now_).frame.text, shown);
    EXPECT_NE(C(0).Keys->Queue.back(), KeyEvent::Key(kCancel));
    ASSERT_NO_FATAL_FAILURE(StartOut());
    EXPECT_TRUE(dialogues_->AwaitsReply(0));
    EXPECT_TRUE(dialogues_->AwaitsReply(1));
    EXPECT_FALSE(dialogues_->TakeReply(0, At(KeyCheck::Answer{0})).request);
    EXPECT_EQ(C(0).State, ssNozzle);
    // The "Отмена" typed meanwhile waits for the next visit, which takes it.
    ASSERT_EQ(C(0).Keys->Queue.size(), 1u);
    Visit(0);
    EXPECT_EQ(C(0).State, ssPin);
}

TEST_F(ConsoleDialoguesTest, AReplyOfTheWrongKindOrWithNothingOutIsRefused) {
    EXPECT_THROW(dialogues_->TakeReply(0, At(KeyCheck::Answer{0})), Exception);
    ASSERT_NO_FATAL_FAILURE(CheckOut());
    EXPECT_THROW(dialogues_->TakeReply(0, At(LimitQuery::Answer{5})), Exception);
    EXPECT_TRUE(dialogues_->AwaitsReply(0));
    EXPECT_EQ(C(0).State, ssPin);
}

TEST_F(ConsoleDialoguesTest, AnAbandonedRequestGoesOnAsItsFailure) {
    struct Case {
        const char* name;
        bool start;
        bool orderLeft;
        uint8_t state;
    } cases[] = {
        {"key check", false, false, ssMessage},
        {"start order that never left", true, false, ssMessage},
        {"start order that left", true, true, ssDispense},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogues_ = std::make_unique<ConsoleDialogues>(table_, pacing_);
        for (Console& console : table_.Items) {
            console.State = ssGreeting;
            console.Keys->Clear();
        }
        const int32_t i = c.start ? 1 : 0;
        if (c.start)
            ASSERT_NO_FATAL_FAILURE(StartOut());
        else
            ASSERT_NO_FATAL_FAILURE(CheckOut());
        EXPECT_FALSE(dialogues_->AbandonRequest(i, c.orderLeft).request);
        EXPECT_FALSE(dialogues_->AwaitsReply(i));
        EXPECT_EQ(C(i).State, c.state);
    }
}

}  // namespace
}  // namespace ormisto::test
