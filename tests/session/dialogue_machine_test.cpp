// The dialogue's machine as a table of transitions: a console brought into a
// state by a route of events, then one event (a visit's answer, a reply, a
// request given up), and what it gives: the request it asks (if any), whether
// the console then waits for a reply, and the state it is in. The rows of
// visits that show the screens are in dialogue_visits_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "model/console_table.h"
#include "model/key_queue.h"
#include "model/pin_tries.h"
#include "one_console_table.h"
#include "recording_log.h"
#include "session/dialogue.h"

namespace ormisto::test {
namespace {

using namespace std::chrono_literals;

const std::string kKey = "00000A1B2C3D4E5F";

struct Event {
    enum Kind { kVisit, kReply, kAbandon, kAbandonAfterTheOrderLeft } kind = kVisit;
    std::vector<int32_t> keys = {};
    bool presents = false;
    // A reply's answer: key check result, limit, or non-zero for an order
    // that went out; nothing: no answer could be had.
    std::optional<int32_t> answer = {};
};

Event Visit(std::vector<int32_t> keys = {}) {
    return {Event::kVisit, std::move(keys)};
}
Event Presented() {
    return {Event::kVisit, {}, true};
}
Event Replied(std::optional<int32_t> answer) {
    return {Event::kReply, {}, false, answer};
}
const Event kAbandoned{Event::kAbandon};
const Event kLostAfterTheOrderLeft{Event::kAbandonAfterTheOrderLeft};

enum class Asks { kNothing, kKeyCheck, kLimit, kStart, kStop };

struct Transition {
    const char* name;
    ConsoleConfig asks;
    std::vector<Event> route;  // into the state the row starts from
    uint8_t from;
    bool fromWaiting;
    Event event;
    Asks request;
    bool waits;
    uint8_t to;
    // What the table's other consoles did before (their sales, wrong PINs).
    void (*before)(ConsoleTable&) = nullptr;
};

void AnotherConsoleSellsOnDispenser1(ConsoleTable& table) {
    table.Sales().Claim(1, 5, 1);
}

void ThreeWrongPinsForTheKey(ConsoleTable& table) {
    for (int k = 0; k < kWrongPinsBeforeLockout; ++k) table.Pins().Wrong(kKey, SessionTime{});
}

void PrintTo(const Transition& t, std::ostream* os) {
    *os << t.name;
}

ConsoleConfig Asking(bool pin, bool nozzle, bool confirmation) {
    ConsoleConfig c;
    c.AskPin = pin;
    c.AskNozzle = nozzle;
    c.AskConfirmation = confirmation;
    return c;
}

const ConsoleConfig kNothingAsked = Asking(false, false, false);
const ConsoleConfig kPinAndNozzle = Asking(true, true, false);
const ConsoleConfig kConfirms = Asking(false, false, true);

// Routes: each ends with the state's screen shown, so that the next answer's
// keys count under it.
std::vector<Event> Then(std::vector<Event> route, std::initializer_list<Event> more) {
    route.insert(route.end(), more.begin(), more.end());
    return route;
}
const std::vector<Event> kAtThePin = {Presented(), Visit(), Visit()};
const std::vector<Event> kPinChecking = Then(kAtThePin, {Visit({1, 2, 3, 4})});
const std::vector<Event> kAtTheNozzle = Then(kPinChecking, {Replied(0), Visit(), Visit()});
const std::vector<Event> kAtTheDose = {Presented(), Replied(0), Replied(100), Visit(), Visit()};
// An Enter that orders at once counts only for the dose the display showed.
const std::vector<Event> kDoseShown = Then(kAtTheDose, {Visit({5}), Visit()});
const std::vector<Event> kDoseChecking = Then(kDoseShown, {Visit({kEnter})});
const std::vector<Event> kStarting = Then(kDoseChecking, {Replied(0), Replied(100)});
const std::vector<Event> kDispensing = Then(kStarting, {Replied(1), Visit(), Visit()});
const std::vector<Event> kStopping = Then(kDispensing, {Visit({kStop})});
const std::vector<Event> kAtTheConfirmation =
    Then(kDoseChecking, {Replied(0), Replied(100), Visit(), Visit()});

const Transition kTransitions[] = {
    // The greeting.
    {"PresentedKeyOpensAtThePin",
     kPinAndNozzle,
     {},
     ssGreeting,
     false,
     Presented(),
     Asks::kNothing,
     false,
     ssPin},
    {"PresentedKeyOpensAtTheDoseAskingTheKey",
     kNothingAsked,
     {},
     ssGreeting,
     false,
     Presented(),
     Asks::kKeyCheck,
     true,
     ssGreeting},
    {"KeysAtTheGreetingDoNothing",
     kNothingAsked,
     {},
     ssGreeting,
     false,
     Visit({1, kEnter}),
     Asks::kNothing,
     false,
     ssGreeting},
    {"KeyPassedAsksTheLimit",
     kNothingAsked,
     {Presented()},
     ssGreeting,
     true,
     Replied(0),
     Asks::kLimit,
     true,
     ssGreeting},
    {"KeyRefusedCloses",
     kNothingAsked,
     {Presented()},
     ssGreeting,
     true,
     Replied(-1),
     Asks::kNothing,
     false,
     ssMessage},
    {"LimitGivenEntersTheDose",
     kNothingAsked,
     {Presented(), Replied(0)},
     ssGreeting,
     true,
     Replied(100),
     Asks::kNothing,
     false,
     ssDose},
    {"LimitNotHadCloses",
     kNothingAsked,
     {Presented(), Replied(0)},
     ssGreeting,
     true,
     Replied(std::nullopt),
     Asks::kNothing,
     false,
     ssMessage},
    {"LockedOutKeyIsRefused",
     kPinAndNozzle,
     {},
     ssGreeting,
     false,
     Presented(),
     Asks::kNothing,
     false,
     ssMessage,
     ThreeWrongPinsForTheKey},
    // The PIN.
    {"FourDigitsAskThePin", kPinAndNozzle, kAtThePin, ssPin, false, Visit({1, 2, 3, 4}),
     Asks::kKeyCheck, true, ssPin},
    {"ThreeDigitsAskNothing", kPinAndNozzle, kAtThePin, ssPin, false, Visit({1, 2, 3}),
     Asks::kNothing, false, ssPin},
    {"PinPassedEntersTheNozzle", kPinAndNozzle, kPinChecking, ssPin, true, Replied(0),
     Asks::kNothing, false, ssNozzle},
    {"PinRefusedCloses", kPinAndNozzle, kPinChecking, ssPin, true, Replied(-2), Asks::kNothing,
     false, ssMessage},
    {"PinCheckGivenUpCloses", kPinAndNozzle, kPinChecking, ssPin, true, kAbandoned, Asks::kNothing,
     false, ssMessage},
    {"KeysWhileThePinIsCheckedWait", kPinAndNozzle, kPinChecking, ssPin, true, Visit({kCancel}),
     Asks::kNothing, true, ssPin},
    // The "Отмена" kept while the PIN was checked takes the customer back.
    {"KeptCancelActsAfterThePin", kPinAndNozzle, Then(kPinChecking, {Visit({kCancel})}), ssPin,
     true, Replied(0), Asks::kNothing, false, ssPin},
    // The nozzle.
    {"EnterOnTheNozzleAsksTheKey", kPinAndNozzle, kAtTheNozzle, ssNozzle, false, Visit({kEnter}),
     Asks::kKeyCheck, true, ssNozzle},
    {"ArrowOnTheNozzleAsksNothing", kPinAndNozzle, kAtTheNozzle, ssNozzle, false, Visit({kRight}),
     Asks::kNothing, false, ssNozzle},
    {"CancelOnTheNozzleGoesBackToThePin", kPinAndNozzle, kAtTheNozzle, ssNozzle, false,
     Visit({kCancel}), Asks::kNothing, false, ssPin},
    // The dose.
    {"EnterWithTheShownDoseAsksTheKey", kNothingAsked, kDoseShown, ssDose, false, Visit({kEnter}),
     Asks::kKeyCheck, true, ssDose},
    {"EnterBehindADoseNotShownAsksNothing", kNothingAsked, kAtTheDose, ssDose, false,
     Visit({5, kEnter}), Asks::kNothing, false, ssDose},
    {"EnterWithDoseZeroAsksNothing", kNothingAsked, kAtTheDose, ssDose, false, Visit({kEnter}),
     Asks::kNothing, false, ssDose},
    {"StopOnTheDoseCloses", kNothingAsked, kAtTheDose, ssDose, false, Visit({kStop}),
     Asks::kNothing, false, ssMessage},
    {"DoseWithinTheLimitStarts", kNothingAsked, Then(kDoseChecking, {Replied(0)}), ssDose, true,
     Replied(100), Asks::kStart, true, ssDose},
    {"DoseAboveTheLimitCloses", kNothingAsked, Then(kDoseChecking, {Replied(0)}), ssDose, true,
     Replied(2), Asks::kNothing, false, ssMessage},
    {"DoseWithConfirmationConfirms", kConfirms, Then(kDoseChecking, {Replied(0)}), ssDose, true,
     Replied(100), Asks::kNothing, false, ssConfirm},
    {"DispenserHeldByAnotherConsoleCloses", kNothingAsked, Then(kDoseChecking, {Replied(0)}),
     ssDose, true, Replied(100), Asks::kNothing, false, ssMessage, AnotherConsoleSellsOnDispenser1},
    // The start.
    {"StartSentDispenses", kNothingAsked, kStarting, ssDose, true, Replied(1), Asks::kNothing,
     false, ssDispense},
    {"StartNotSentCloses", kNothingAsked, kStarting, ssDose, true, Replied(0), Asks::kNothing,
     false, ssMessage},
    {"StartGivenUpCloses", kNothingAsked, kStarting, ssDose, true, kAbandoned, Asks::kNothing,
     false, ssMessage},
    {"StartLostAfterTheOrderLeftDispenses", kNothingAsked, kStarting, ssDose, true,
     kLostAfterTheOrderLeft, Asks::kNothing, false, ssDispense},
    // The confirmation.
    {"CancelOnTheConfirmationAsksTheKey", kConfirms, kAtTheConfirmation, ssConfirm, false,
     Visit({kCancel}), Asks::kKeyCheck, true, ssConfirm},
    {"StopOnTheConfirmationCloses", kConfirms, kAtTheConfirmation, ssConfirm, false, Visit({kStop}),
     Asks::kNothing, false, ssMessage},
    // The dispensing.
    {"StopWhileDispensingAsksTheStop", kNothingAsked, kDispensing, ssDispense, false,
     Visit({kStop}), Asks::kStop, true, ssDispense},
    {"DigitWhileDispensingDoesNothing", kNothingAsked, kDispensing, ssDispense, false, Visit({5}),
     Asks::kNothing, false, ssDispense},
    {"StopSentHangsUp", kNothingAsked, kStopping, ssDispense, true, Replied(1), Asks::kNothing,
     false, ssHangUp},
    {"StopNotSentKeepsDispensing", kNothingAsked, kStopping, ssDispense, true, Replied(0),
     Asks::kNothing, false, ssDispense},
    {"StopGivenUpKeepsDispensing", kNothingAsked, kStopping, ssDispense, true, kAbandoned,
     Asks::kNothing, false, ssDispense},
    {"StopAfterTheStopAsksNothing", kNothingAsked, Then(kStopping, {Replied(1), Visit()}), ssHangUp,
     false, Visit({kStop}), Asks::kNothing, false, ssHangUp},
    // The closing text.
    {"KeysUnderTheClosingTextDoNothing", kNothingAsked, Then(kAtTheDose, {Visit({kStop})}),
     ssMessage, false, Visit({kStop, 1, kEnter}), Asks::kNothing, false, ssMessage},
};

Asks AsksOf(const DialogueStep& step) {
    if (!step.request) return Asks::kNothing;
    if (std::holds_alternative<KeyCheck>(*step.request)) return Asks::kKeyCheck;
    if (std::holds_alternative<LimitQuery>(*step.request)) return Asks::kLimit;
    if (std::holds_alternative<StartOrder>(*step.request)) return Asks::kStart;
    return Asks::kStop;
}

class DialogueMachine : public ::testing::TestWithParam<Transition> {
  protected:
    // The reply to what the console asked last, with `answer` in it.
    Reply ReplyTo(const Request& asked, std::optional<int32_t> answer) {
        const bool sent = answer.value_or(0) != 0;
        if (std::holds_alternative<KeyCheck>(asked)) return {KeyCheck::Answer{answer}, now_};
        if (std::holds_alternative<LimitQuery>(asked)) return {LimitQuery::Answer{answer}, now_};
        if (std::holds_alternative<StartOrder>(asked)) return {StartOrder::Answer{sent}, now_};
        return {StopOrder::Answer{sent}, now_};
    }

    DialogueStep Take(const Event& event) {
        now_ += 100ms;
        switch (event.kind) {
            case Event::kVisit: {
                dialogue_.BeginExchange(0, now_);
                VisitInput visit{true, now_, {}};
                if (event.presents) visit.keys.push_back(KeyEvent::IButton(kKey));
                for (const int32_t k : event.keys) visit.keys.push_back(KeyEvent::Key(k));
                return Remember(dialogue_.TakeVisit(0, visit));
            }
            case Event::kReply:
                return Remember(dialogue_.TakeReply(0, ReplyTo(asked_.value(), event.answer)));
            case Event::kAbandon:
                return Remember(dialogue_.AbandonRequest(0, false));
            case Event::kAbandonAfterTheOrderLeft:
                return Remember(dialogue_.AbandonRequest(0, true));
        }
        return {};
    }

    DialogueStep Remember(DialogueStep step) {
        if (step.request) asked_ = step.request;
        return step;
    }

    RecordingLog log_;
    ConsoleTable table_{log_};
    Console& console_ = AddTestConsole(table_);
    SessionTime now_{};
    Dialogue dialogue_{table_};
    std::optional<Request> asked_;
};

TEST_P(DialogueMachine, StateAndEventGiveTheActionsAndTheNextState) {
    const Transition& t = GetParam();
    console_.AskPin = t.asks.AskPin;
    console_.AskNozzle = t.asks.AskNozzle;
    console_.AskConfirmation = t.asks.AskConfirmation;
    if (t.before) t.before(table_);
    for (std::size_t e = 0; e < t.route.size(); ++e) {
        SCOPED_TRACE("route event " + std::to_string(e));
        ASSERT_NO_THROW(Take(t.route[e]));
    }
    ASSERT_EQ(+dialogue_.Session(0).State, +t.from);
    ASSERT_EQ(dialogue_.AwaitsReply(0), t.fromWaiting);

    const DialogueStep step = Take(t.event);
    EXPECT_EQ(AsksOf(step), t.request);
    EXPECT_EQ(dialogue_.AwaitsReply(0), t.waits);
    EXPECT_EQ(+dialogue_.Session(0).State, +t.to);
}

INSTANTIATE_TEST_SUITE_P(Transitions, DialogueMachine, ::testing::ValuesIn(kTransitions),
                         [](const ::testing::TestParamInfo<Transition>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace ormisto::test
