// The dialogue as tables of visits: each row is one visit of the console (the
// time since the one before, what its answer carried, how the questions it
// raises are answered) and what must show after it (the display, the state,
// every question asked and line logged during it). No line, no server, no
// file: the answers come from the table.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/text.h"
#include "model/console_table.h"
#include "model/frame.h"
#include "model/key_queue.h"
#include "one_console_table.h"
#include "recording_log.h"
#include "scripted_actions.h"
#include "session/dialogue.h"
#include "session/dialogue_actions.h"

namespace ormisto::test {
namespace {

using namespace text_literals;
using std::chrono::milliseconds;
using Reply = ScriptedActions::Reply;

const std::string kKey = "00000A1B2C3D4E5F";

// Screens (UTF-8).
constexpr const char* kGreeting = "   Здравствуйте!   \r  Поднесите  ключ";
constexpr const char* kPin = "  Введите ПИН-код   \r  \x10 ";
constexpr const char* kDose0 = "Ваш лимит: 100.00 л.\rНАБЕРИТЕ ДОЗУ 0";
constexpr const char* kDose2 = "Ваш лимит: 100.00 л.\rНАБЕРИТЕ ДОЗУ 2";
constexpr const char* kDose5 = "Ваш лимит: 100.00 л.\rНАБЕРИТЕ ДОЗУ 5";
constexpr const char* kConfirm2 = "   АИ-95: 2 л.\r Подтвердите (ввод) ";
constexpr const char* kDispense = " Произведите отпуск \r";
constexpr const char* kStopFailed = "Остановка не удалась\r Повесьте пистолет ";
constexpr const char* kStopping = " ОСТАНОВКА ОТЛИВА! \r ПОВЕСЬТЕ ПИСТОЛЕТ ";
constexpr const char* kOutage = "Нет связи с сервером\r  Попробуйте позже  ";
constexpr const char* kStartFailed = "   Ошибка запуска\r       колонки";
constexpr const char* kWrongPin = "  Неверный ПИН-код  \r";
constexpr const char* kCancelled = "     Отменено!     \r ";
constexpr const char* kEnded = "   ОТПУСК ЗАВЕРШЕН  \r  Счастливого пути! ";
constexpr const char* kTimeOut = "  Превышено время   \r      ОЖИДАНИЯ   ";
constexpr const char* kNozzle1 = "  ВЫБЕРИТЕ ВИД ГСМ  \r    \x1b  АИ-95  \x1a  ";
constexpr const char* kNozzle2 = "  ВЫБЕРИТЕ ВИД ГСМ  \r    \x1b  ДТ  \x1a  ";
constexpr const char* kHangUp = " ПОВЕСЬТЕ ПИСТОЛЕТ \r ";
constexpr const char* kUnlimited = "Ваш лимит НЕОГРАНИЧ.\rНАБЕРИТЕ ДОЗУ 0";
constexpr const char* kKeyRefused = "  Неверный эл. ключ  \r    либо PIN-код";

// What is done (UTF-8).
const std::string kOpened = "Log Подключен iButton: " + kKey;
// The entry ends in a space because the PIN after it is empty: these sessions never asked for one.
// The check is made on the way into the dose and again, with the limit query, at the Enter that
// leaves it, so it appears twice in a plain order.
const std::string kKeyChecked = "CheckKey " + kKey + " ";
const std::string kLimitAsked = "QueryLimit " + kKey + " АИ-95";
// With a PIN the key is checked when the digits are submitted, and once more with the limit query
// when the session reaches the dose.
const std::string kPinChecked = "CheckKey " + kKey + " 1234";
// The common tail of two log lines, for an end reported while the customer is still ordering and
// for one that arrives before the start is answered. In both the session goes on; only an end that
// comes during dispensing closes it.
const std::string kEarlierSale = ": отнесено к прежней продаже, сеанс пульта продолжается";

struct Row {
    milliseconds after{100};  // since the visit before
    std::vector<int32_t> keys = {};
    std::string presented = {};  // an iButton read in this answer
    std::vector<Reply> replies = {};
    bool answered = true;
    bool endReported = false;  // by the host, before this visit
    // After the visit; unset: not looked at.
    const char* display = nullptr;
    std::optional<uint8_t> state = {};
    // Asked and logged during the visit, in order.
    std::vector<std::string> done = {};
    // The session's fields after the visit; unset: not looked at.
    std::optional<std::string> pin = {};
    std::optional<uint8_t> nozzle = {};
    std::optional<std::string> dose = {};
    std::optional<uint8_t> cursor = {};
};

struct Asks {
    bool pin = false;
    bool nozzle = false;
    bool confirmation = false;
};

struct Scenario {
    const char* name;
    Asks asks;
    std::vector<Row> rows;
    // Nozzle slot 3 holds nozzle 3, "Газ".
    bool thirdNozzle = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing parameter.
void PrintTo(const Scenario& scenario, std::ostream* os) {
    *os << scenario.name;
}

// The key presented on a console that asks for nothing before the dose.
std::vector<Row> OpenedAtTheDose() {
    // These three visits take the clock to 200 ms, so the first row a scenario adds falls at 300
    // ms unless it sets its own time.
    return {
        {.after = milliseconds(0),
         .presented = kKey,
         .state = ssDose,
         .done = {kOpened, kKeyChecked, kLimitAsked}},
        // The dose screen is drawn once an answer is taken in, and goes out
        // with the next frame; keys count from the answer after it.
        {.display = kDose0},
        {.display = kDose0},
    };
}

// The key presented on a console that asks for the PIN first.
std::vector<Row> OpenedAtThePin() {
    // One visit shorter than the other openings: the PIN screen is already drawn by the visit that
    // reads the key, so the second visit sends it and keys count from the third. The server is not
    // asked until a PIN is submitted.
    return {
        {.after = milliseconds(0),
         .presented = kKey,
         .display = kPin,
         .state = ssPin,
         .done = {kOpened}},
        {.display = kPin},
    };
}

// The key presented on a console that asks for the nozzle first.
std::vector<Row> OpenedAtTheNozzle() {
    return {
        {.after = milliseconds(0), .presented = kKey, .state = ssNozzle, .done = {kOpened}},
        {.display = kNozzle1},
        {.display = kNozzle1},
    };
}

// Then 5 litres typed, on the display for the answer after the next: an
// Enter ordering the dose at once counts from there.
std::vector<Row> DoseFiveShown() {
    std::vector<Row> rows = OpenedAtTheDose();
    rows.push_back({.keys = {5}, .display = kDose5});
    rows.push_back({.display = kDose5});
    rows.push_back({.display = kDose5});
    return rows;
}

// Then 5 litres ordered without a confirmation: dispensing.
std::vector<Row> Dispensing() {
    std::vector<Row> rows = DoseFiveShown();
    rows.push_back(
        {.keys = {kEnter}, .state = ssDispense, .done = {kKeyChecked, kLimitAsked, "Start 1/1 5"}});
    rows.push_back({.display = kDispense});
    return rows;
}

// The opening rows are taken by value, so each scenario extends its own copy.
std::vector<Row> Then(std::vector<Row> rows, std::initializer_list<Row> more) {
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

class DialogueVisits : public ::testing::TestWithParam<Scenario> {
  protected:
    Console& C() { return console_; }
    const ConsoleSession& S() { return dialogue_.Session(0); }

    // The visit as the line makes it: the frame goes out, the answer's events
    // come back, the dialogue takes them.
    void Run(const Row& row) {
        now_ += row.after;
        for (const Reply& reply : row.replies) actions_.Script(reply);
        if (row.endReported) C().EndPending = true;
        OpenExchange(dialogue_, 0, now_, actions_);
        VisitInput visit{row.answered, now_, {}};
        if (row.answered) {
            if (!row.presented.empty()) visit.keys.push_back(KeyEvent::IButton(row.presented));
            for (const int32_t k : row.keys) visit.keys.push_back(KeyEvent::Key(k));
        }
        RunVisit(dialogue_, 0, visit, actions_);
    }

    RecordingLog log_;
    ConsoleTable table_{log_};
    Console& console_ = AddTestConsole(table_);
    SessionTime now_{};
    // The host ends a transaction on the console's dispenser and first nozzle.
    ScriptedActions actions_{now_, [this] { return table_.PostEndOfTransaction(1, 1); }};
    Dialogue dialogue_{table_};
};

TEST_P(DialogueVisits, ShowAndDoWhatTheTableSays) {
    const Scenario& s = GetParam();
    C().AskPin = s.asks.pin;
    C().AskNozzle = s.asks.nozzle;
    C().AskConfirmation = s.asks.confirmation;
    if (s.thirdNozzle) C().Nozzles[2] = Nozzle{3, std::string("Газ"_cp)};
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        const Row& row = s.rows[r];
        Run(row);
        EXPECT_EQ(actions_.TakeDone(), row.done);
        EXPECT_EQ(actions_.Unused(), 0u) << "a scripted answer no question took";
        if (row.display) {
            EXPECT_EQ(Cp1251ToUtf8(S().Display), row.display);
        }
        if (row.state) {
            EXPECT_EQ(+S().State, +*row.state);
        }
        if (row.pin) {
            EXPECT_EQ(S().Pin, *row.pin);
        }
        if (row.nozzle) {
            EXPECT_EQ(+S().ChosenNozzle, +*row.nozzle);
        }
        if (row.dose) {
            EXPECT_EQ(S().Dose, *row.dose);
        }
        if (row.cursor) {
            EXPECT_EQ(+S().Cursor, +*row.cursor);
        }
    }
}

const Scenario kScenarios[] = {
    {"StartOrderOnlyOnceTheConfirmationWasReadable",
     {.confirmation = true},
     Then(OpenedAtTheDose(),
          {
              // A key shows on the next frame.
              {.keys = {2}, .display = kDose2},
              {.keys = {kEnter},
               .display = kConfirm2,
               .state = ssConfirm,
               .done = {kKeyChecked, kLimitAsked}},
              // The confirmation's first frame goes out with this visit; an
              // Enter pressed under the dose screen comes in late: no order.
              {.keys = {kEnter}, .display = kConfirm2, .state = ssConfirm},
              // Too soon after the confirmation's first frame: no order.
              {.keys = {kEnter}, .state = ssConfirm},
              {.after = kConfirmReadingTime - milliseconds(101),
               .keys = {kEnter},
               .state = ssConfirm},
              {.after = milliseconds(1),
               .keys = {kEnter},
               .state = ssDispense,
               .done = {"Start 1/1 2"}},
              {.display = kDispense},
          })},
    {"EnterTwiceInOneAnswerStartsOnce",
     {},
     Then(DoseFiveShown(),
          {
              {.keys = {kEnter, kEnter},
               .state = ssDispense,
               .done = {kKeyChecked, kLimitAsked, "Start 1/1 5"}},
              {.keys = {kEnter}, .display = kDispense, .state = ssDispense},
          })},
    {"StopAfterEnterInOneAnswerVoidsTheStart",
     {},
     Then(DoseFiveShown(),
          {
              {.keys = {kEnter, kStop}, .state = ssMessage},
              {.display = kCancelled},
          })},
    {"KeyCheckThatGetsNoAnswerTellsOfTheOutageFromTheAnswersTime",
     {},
     {
         {.after = milliseconds(0),
          .presented = kKey,
          .replies = {{Reply::kCheckKey, std::nullopt, milliseconds(30000)}},
          .display = kOutage,
          .state = ssMessage,
          .done = {kOpened, kKeyChecked}},
         // The text stays its time from its first frame, after the answer.
         {.display = kOutage, .state = ssMessage},
         {.after = milliseconds(2999), .state = ssMessage},
         {.after = milliseconds(1), .display = kGreeting, .state = ssGreeting},
         {.display = kGreeting},
     }},
    // The order did not go out, or the server refused it.
    {"StartNotMadeFails",
     {},
     Then(DoseFiveShown(),
          {
              {.keys = {kEnter},
               .replies = {{Reply::kStart, 0, milliseconds(30000)}},
               .state = ssMessage,
               .done = {kKeyChecked, kLimitAsked, "Start 1/1 5"}},
              {.display = kStartFailed},
          })},
    // A dose ordered by the Enter itself counts once the display showed it:
    // the frame after the digit still shows the dose before it, and the keys
    // of an answer were pressed under the frame before the one they answer.
    {"DoseOrderedAtOnceOnlyOnceTheDisplayShowedIt",
     {},
     Then(OpenedAtTheDose(),
          {
              // The "5" shows on the next frame; the Enter behind it was
              // pressed under "0", and so is the one of the next answer.
              {.keys = {5, kEnter}, .display = kDose5, .state = ssDose},
              {.keys = {kEnter}, .display = kDose5, .state = ssDose},
              {.keys = {kEnter},
               .state = ssDispense,
               .done = {kKeyChecked, kLimitAsked, "Start 1/1 5"}},
          })},
    // The same for a nozzle reached by the arrows; the limit is asked for the
    // nozzle the customer saw.
    {"NozzleByArrowOnlyOnceTheDisplayShowedIt",
     {.nozzle = true},
     Then(OpenedAtTheNozzle(),
          {
              {.keys = {kRight}, .display = kNozzle2, .nozzle = 2},
              {.keys = {kEnter}, .display = kNozzle2, .state = ssNozzle},
              {.keys = {kEnter},
               .state = ssDose,
               .done = {kKeyChecked, "QueryLimit " + kKey + " ДТ"},
               .nozzle = 2},
          })},
    // A nozzle typed by its number needs no display to be taken.
    {"NozzleByNumberIsTakenAtOnce",
     {.nozzle = true},
     Then(OpenedAtTheNozzle(),
          {
              {.keys = {2, kEnter},
               .state = ssDose,
               .done = {kKeyChecked, "QueryLimit " + kKey + " ДТ"},
               .nozzle = 2},
          })},
    // From the start on, "Отмена" stops the dispenser as "Стоп" does.
    {"CancelWhileDispensingStops",
     {},
     Then(Dispensing(),
          {
              {.keys = {kCancel}, .display = kStopping, .state = ssHangUp, .done = {"Stop 1/1"}},
              {.keys = {kCancel}, .display = kHangUp, .state = ssHangUp},
          })},
    {"StopThatFailsIsToldThenTriedAgain",
     {},
     Then(Dispensing(),
          {
              {.keys = {kStop},
               .replies = {{Reply::kStop, 0}},
               .display = kStopFailed,
               .state = ssDispense,
               .done = {"Stop 1/1"}},
              {.display = kStopFailed},
              {.after = milliseconds(2899), .display = kStopFailed},
              {.after = milliseconds(1), .display = kDispense},
              {.keys = {kStop}, .display = kStopping, .state = ssHangUp, .done = {"Stop 1/1"}},
              {.display = kStopping, .state = ssHangUp},
          })},
    {"EndWhileOrderingIsAnEarlierSales",
     {},
     Then(OpenedAtTheDose(),
          {
              {.endReported = true,
               .display = kDose0,
               .state = ssDose,
               .done = {"Log завершение отпуска колонка 1 пришло во время заказа на пульте" +
                        kEarlierSale}},
          })},
    {"EndBeforeTheStartWasAnsweredIsAnEarlierSales",
     {},
     Then(DoseFiveShown(),
          {
              {.keys = {kEnter},
               .replies = {{Reply::kStart, 1, milliseconds(0), true}},
               .state = ssDispense,
               .done = {kKeyChecked, kLimitAsked, "Start 1/1 5",
                        "Log завершение отпуска колонка 1 пришло до ответа на запуск отпуска" +
                            kEarlierSale}},
              {.display = kDispense, .state = ssDispense},
          })},
    {"EndWhileDispensingClosesTheSession",
     {},
     Then(Dispensing(),
          {
              {.endReported = true, .display = kEnded, .state = ssMessage},
          })},
    {"DispensingWithoutAnEndIsGivenUpAfterTheBound",
     {},
     Then(Dispensing(),
          {
              {.after = std::chrono::hours(1) - milliseconds(101), .state = ssDispense},
              {.after = milliseconds(1),
               .display = kTimeOut,
               .state = ssMessage,
               .done = {"Log нет завершения отпуска колонка 1 за 3600 с, пульт освобождён"}},
          })},
    {"WrongPinIsTheServersRefusal",
     {.pin = true},
     Then(OpenedAtThePin(),
          {
              // Four digits submit at once: the next frame tells the answer.
              {.keys = {1, 2, 3, 5},
               .replies = {{Reply::kCheckKey, -2}},
               .display = kWrongPin,
               .state = ssMessage,
               .done = {"CheckKey " + kKey + " 1235"}},
          })},
    {"FourPinDigitsSubmitWithoutEnter",
     {.pin = true, .nozzle = true},
     Then(OpenedAtThePin(),
          {
              {.keys = {1}, .state = ssPin, .pin = "1"},
              {.keys = {2}, .state = ssPin, .pin = "12"},
              {.keys = {3}, .state = ssPin, .pin = "123"},
              {.keys = {4}, .state = ssNozzle, .done = {kPinChecked}, .pin = "1234"},
              {.display = kNozzle1, .state = ssNozzle, .pin = "1234"},
          })},
    {"FiveDigitsBetweenTwoVisitsAreAWrongPin",
     {.pin = true},
     Then(OpenedAtThePin(),
          {
              {.keys = {1, 2, 3, 4, 5}, .display = kWrongPin, .state = ssMessage},
              {.display = kWrongPin, .state = ssMessage},
          })},
    {"CancelErasesThePinThenCancels",
     {.pin = true},
     Then(OpenedAtThePin(),
          {
              {.keys = {1, 2}, .pin = "12"},
              {.keys = {kCancel}, .state = ssPin, .pin = ""},
              {.keys = {kCancel}, .display = kCancelled, .state = ssMessage},
          })},
    {"NozzleChoiceWrapsAndIgnoresUnknownDigits",
     {.nozzle = true},
     Then(OpenedAtTheNozzle(),
          {
              {.keys = {kRight}, .state = ssNozzle, .nozzle = 2},
              {.keys = {kRight}, .nozzle = 3},
              {.keys = {kRight}, .nozzle = 1},
              {.keys = {7}, .nozzle = 1},
              {.keys = {kLeft}, .nozzle = 3},
          }),
     true},
    {"EnterWithDoseZeroChangesNothing",
     {.confirmation = true},
     Then(OpenedAtTheDose(),
          {
              {.keys = {kEnter}, .state = ssDose},
              // The Enter closed nothing: the next answer's keys act.
              {.keys = {5}, .state = ssDose, .dose = "5"},
          })},
    {"DoseEndingWithPointIsCompleted",
     {.confirmation = true},
     Then(OpenedAtTheDose(),
          {
              {.keys = {1}},
              {.keys = {2}},
              {.keys = {kLeft}, .dose = "12."},
              {.keys = {kEnter}, .done = {kKeyChecked, kLimitAsked}},
              {.state = ssConfirm, .dose = "12.0"},
              {},
              {},
              {.keys = {kCancel}, .state = ssDose, .done = {kKeyChecked, kLimitAsked}},
          })},
    {"UnlimitedLimit",
     {},
     {
         {.after = milliseconds(0),
          .presented = kKey,
          .replies = {{Reply::kQueryLimit, 2000000}},
          .done = {kOpened, kKeyChecked, kLimitAsked}},
         {.display = kUnlimited, .cursor = 35},
     }},
    {"UnknownKeyIsRefused",
     {},
     {
         {.after = milliseconds(0),
          .presented = kKey,
          .replies = {{Reply::kCheckKey, -1}},
          .display = kKeyRefused,
          .state = ssMessage,
          .done = {kOpened, kKeyChecked}},
     }},
    // A key gives the customer their 20 s again, however late in them it comes.
    {"EveryKeyGivesTheCustomerTheirTimeAgain",
     {.pin = true},
     Then(OpenedAtThePin(),
          {
              {.after = milliseconds(19000), .state = ssPin},
              {.keys = {1}, .state = ssPin},
              {.after = milliseconds(19800), .state = ssPin},
              {.after = milliseconds(300), .display = kTimeOut, .state = ssMessage},
          })},
    // The time a reply took is not the customer's: their 20 s start afresh
    // when it comes.
    {"ReplyGivesTheCustomerTheirTimeAfresh",
     {.pin = true, .nozzle = true},
     Then(OpenedAtThePin(),
          {
              {.keys = {1, 2, 3, 4},
               .replies = {{Reply::kCheckKey, 0, milliseconds(25000)}},
               .display = kNozzle1,
               .state = ssNozzle,
               .done = {kPinChecked}},
              {.after = milliseconds(19900), .state = ssNozzle},
              {.after = milliseconds(100), .display = kTimeOut, .state = ssMessage},
          })},
    // Going back from the dose and from the nozzle asks the server nothing.
    {"BackFromDoseAsksNothing",
     {.pin = true, .nozzle = true},
     Then(OpenedAtThePin(),
          {
              {.keys = {1, 2, 3, 4}, .done = {kPinChecked}},
              {.state = ssNozzle},
              {},
              {},
              {.keys = {kEnter}, .state = ssDose, .done = {kPinChecked, kLimitAsked}},
              {},
              {},
              {.keys = {kCancel}, .state = ssNozzle},
              {},
              {},
              {.keys = {kCancel}, .state = ssPin},
          })},
    // Keys of an answer that did not come are not taken; the dialogue goes on.
    {"UnansweredVisitTakesNoKeys",
     {},
     Then(OpenedAtTheDose(),
          {
              {.keys = {5}, .answered = false, .display = kDose0},
              {.display = kDose0},
          })},
};

INSTANTIATE_TEST_SUITE_P(Tables, DialogueVisits, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& scenario) {
                             // GoogleTest needs these names to be unique within the suite and made
                             // of letters, digits and underscores, so a scenario's name can hold
                             // no spaces or punctuation.
                             return std::string(scenario.param.name);
                         });

}  // namespace
}  // namespace ormisto::test
