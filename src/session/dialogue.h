#pragma once
// The dialogue a console conducts with a customer, from the greeting to a
// confirmed order and the dispensing that follows. It runs on the exchange
// thread of the console's line, one console and one step at a time.

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/task.h"
#include "model/console_table.h"
#include "session/pacing.h"
#include "session/screen_history.h"

namespace ormisto {

// A confirmation must have been on the display this long before the "Ввод"
// that confirms it was pressed: no customer reads a line in less.
inline constexpr std::chrono::milliseconds kConfirmReadingTime{500};

// What the dialogue asks the station server about a customer. Each question
// names the answer it takes.
struct KeyCheck {
    int32_t paymentKind = 0;
    std::string key;
    std::string pin;
    // The server's answer on key and PIN; nothing when it could not be had.
    struct Answer {
        std::optional<int32_t> result;
    };
};

struct LimitQuery {
    int32_t paymentKind = 0;
    std::string key;
    std::string fuel;
    // The limit in whole litres; nothing when it could not be had.
    struct Answer {
        std::optional<int32_t> litres;
    };
};

// A start or stop of a dispenser for a customer's order.
struct DispenserOrder {
    uint8_t dispenser = 0;
    uint8_t nozzle = 0;
    int32_t paymentKind = 0;
    std::string key;
    double dose = 0;  // 0 for a stop
};

struct StartOrder {
    DispenserOrder order;
    // True when the sale counts as started: the start order went out (the
    // host allowed it, the line was not being stopped) and the server did not
    // refuse it. An order whose answer was lost counts as started.
    struct Answer {
        bool sent;
    };
};

struct StopOrder {
    DispenserOrder order;
    // True when the stop order went out.
    struct Answer {
        bool sent;
    };
};

// What a visit needs from outside the dialogue before it can go on.
using Request = std::variant<KeyCheck, LimitQuery, StartOrder, StopOrder>;

template <typename>
struct AnswersTo;
template <typename... Question>
struct AnswersTo<std::variant<Question...>> {
    using type = std::variant<typename Question::Answer...>;
};
// An answer to any request, of the same place in its variant.
using AnyAnswer = AnswersTo<Request>::type;

// An answer and the time it came in: a remote call may take seconds, and the
// customer's times run on from the answer, not from the visit.
template <typename T>
struct Replied {
    T value;
    SessionTime at;
};

using Reply = Replied<AnyAnswer>;

// A visit's way through the dialogue, up to the next thing only the outside
// can do. Whoever runs the dialogue writes the lines, then does the request
// and hands its reply to Dialogue::TakeReply, which gives the next step. A
// step without a request ends the visit.
struct DialogueStep {
    // For the operator's log, in the order written; all before the request.
    std::vector<std::string> log;
    std::optional<Request> request;
};

// What a visit's frame puts on the console's display.
struct DisplayFrame {
    std::string text;
    uint8_t cursor = 0;
};

// Before a visit's exchange: its frame, and the lines for the operator's log
// written while it was made.
struct ExchangeStart {
    DisplayFrame frame;
    std::vector<std::string> log;
};

// What a visit brought: whether the console answered this visit's frame (its
// keys and a presented key are then in the console's queue) and when.
struct VisitInput {
    bool answered = false;
    SessionTime now{};
    // The answer's keys and iButtons in order, as the link decoded them.
    std::vector<KeyEvent> keys = {};
};

// The dialogue's state is in the consoles' records and in what it keeps
// beside them; it owns no connection, no clock and no log, and calls nothing
// outside: time comes in with each visit and each reply, and what it needs
// done or logged goes out in its steps.
//
// A visit is a coroutine, so that a question asked deep in a key's handling
// (a PIN submitted, then the limit asked) resumes right there, the answer's
// remaining keys still to apply. One visit at a time: the line visits one
// console at a time.
class Dialogue {
  public:
    // The table's consoles must not change while the dialogue lives.
    // `pacing` gives the customer's times (its clock is not read here).
    explicit Dialogue(ConsoleTable& table, const SessionPacing& pacing = {});
    // A visit still waiting for its reply is dropped.
    ~Dialogue();
    Dialogue(const Dialogue&) = delete;
    Dialogue& operator=(const Dialogue&) = delete;

    // Before a visit's exchange: takes over an end of transaction the host
    // reported; answers what the frame about to go out shows, cut to the
    // display.
    ExchangeStart BeginExchange(int32_t i, SessionTime now);
    // After the exchange, its answer taken into the console's queue: opens a
    // session for a presented key, advances the session by one step and
    // applies the keys, up to the first request.
    DialogueStep TakeVisit(int32_t i, const VisitInput& visit);
    // The reply to the last step's request: the visit goes on from where it
    // asked. A reply with no request waiting, for another console or of
    // another kind is refused (throws) and the visit keeps waiting.
    DialogueStep TakeReply(int32_t i, Reply reply);
    // Drops the visit that waits for a reply, when none can be had (whoever
    // was to get it failed): the next visit starts afresh.
    void AbandonVisit();
    // The lines a visit wrote before it threw, which no step carried out.
    std::vector<std::string> TakeLog() { return std::exchange(log_, {}); }

  private:
    // What the dialogue keeps about a console beside its record.
    struct Watch {
        ScreenHistory screens;
        SessionTime dispensingSince;
        SessionTime lastKeyAt;  // or the session's opening
        std::optional<SessionTime> messageSince;
        // When the first frame of the confirmation went out, while it is up.
        std::optional<SessionTime> confirmationSentAt;
        // When this visit's answer came in.
        SessionTime answeredAt;
        // A "Стоп" that sent no stop order is told until then.
        std::optional<SessionTime> stopFailedUntil;
        // The chosen nozzle was typed by its number, not reached by the arrows.
        bool nozzleByNumber = false;
    };

    // Awaited by the visit: suspends it until TakeReply brings the answer in.
    template <typename Question>
    struct Asking {
        Dialogue& dialogue;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> visit) noexcept { dialogue.asking_ = visit; }
        typename Question::Answer await_resume() {
            return std::get<typename Question::Answer>(dialogue.TakeAnswer());
        }
    };
    // Hands `question` out with the step. A named question, never one built
    // in the await itself: GCC 12 frees the strings of a temporary there
    // wrongly across the suspension.
    template <typename Question>
    Asking<Question> Ask(const Question& question) {
        asked_ = Request(question);
        return Asking<Question>{*this};
    }
    // The answer handed in; the dialogue's time moves on to its coming in.
    AnyAnswer TakeAnswer();

    Console& ConsoleAt(int32_t i) { return table_.Items.at(static_cast<std::size_t>(i)); }
    Watch& WatchOf(int32_t i);
    void Log(std::string line) { log_.push_back(std::move(line)); }
    void RefuseWhileAsking() const;
    // Runs the visit on from `from` (from its start when null) up to its next
    // request or its end.
    DialogueStep Resume(std::coroutine_handle<> from);
    Task<std::optional<int32_t>> CheckKey(const Console& c);
    Task<std::optional<double>> QueryLimitFor(int32_t i, const Console& c);
    DispenserOrder OrderOf(const Console& c, double dose) const;

    void EndExchange(int32_t i, bool answered);
    Task<> Visit(int32_t i, VisitInput visit);
    // At the greeting, a presented key opens a session.
    Task<> OpenSession(int32_t i, const std::string& key);
    Task<> ResetSession(int32_t i);
    Task<> SetState(int32_t i, uint8_t next);
    Task<> UpdateSession(int32_t i);
    Task<> ProcessKeys(int32_t i);

    // Each asks the server and, on a refusal, closes the session with its
    // text; true when the session may go on.
    Task<bool> CheckPinOrClose(int32_t i, Console& c);
    Task<bool> CheckDoseOrClose(int32_t i, Console& c);
    Task<bool> LoadLimitOrClose(int32_t i, Console& c);

    // Puts the current state's screen into the display text; `choice` is the
    // nozzle or dose it shows, for the Enter that takes it.
    void Draw(int32_t i, Console& c, std::string text, std::string choice = {});
    // Ends the session with a closing text (state ssMessage).
    void Close(int32_t i, Console& c, std::string_view text);

    // An end of transaction the host reported since the last visit.
    void TakeEndOfTransaction(int32_t i, Console& c);
    void DropEndOfTransaction(Console& c, std::string_view when);
    void TimeOutWaiting(int32_t i, Console& c);
    Task<> DrawScreen(int32_t i, Console& c);
    void DrawPin(int32_t i, Console& c);
    void DrawNozzleChoice(int32_t i, Console& c);
    void DrawDose(int32_t i, Console& c);
    void DrawConfirm(int32_t i, Console& c);
    void DrawDispensing(int32_t i, Console& c);
    Task<> CountDownMessage(int32_t i, Console& c);
    void GiveUpDispensingAfterBound(int32_t i, Console& c);

    // Whether the "Ввод" at keys[k] of one answer counts.
    bool EnterCounts(int32_t i, const Console& c, const std::vector<int32_t>& keys,
                     std::size_t k) const;
    // The chosen nozzle as its screen shows it, for the Enter that takes it.
    static std::string NozzleChoice(const Console& c);
    bool StartsDispensing(const Console& c) const;
    Task<> ApplyKey(int32_t i, Console& c, int32_t code);
    void PinKey(int32_t i, Console& c, int32_t code);
    Task<> NozzleKey(int32_t i, Console& c, int32_t code);
    Task<> DoseKey(int32_t i, Console& c, int32_t code);
    Task<> EnterKey(int32_t i, Console& c);
    Task<> StopKey(int32_t i, Console& c);
    Task<> SubmitPin(int32_t i, Console& c);

    Task<bool> StartDispensing(int32_t i, Console& c);
    // Claims the console's dispenser for its sale; when another console's
    // sale holds it, closes the session with its text. True when claimed.
    bool ClaimDispenser(int32_t i, Console& c);
    // The console's sale is over, whichever way it ended.
    void ReleaseDispenser(int32_t i, const Console& c);

    // A key locked out after wrong PINs closes the session with its text, the
    // server not asked. True when it did.
    bool RefuseLockedOutKey(int32_t i, Console& c, const std::string& key);
    // A PIN the server found wrong is counted for the key; the session closes
    // with `wrongPin`, or with the lockout's text when this one locks it out.
    void CloseWrongPin(int32_t i, Console& c, std::string_view wrongPin);

    ConsoleTable& table_;
    const SessionPacing pacing_;
    // The time of the visit, or of the last answer taken in during it.
    SessionTime now_{};
    std::vector<Watch> watches_;
    // Written since the last step handed lines out.
    std::vector<std::string> log_;
    // The visit under way, while it waits for a reply: its console, the
    // coroutine that asked and what it asked.
    std::optional<Task<>> visit_;
    int32_t visiting_ = -1;
    std::coroutine_handle<> asking_;
    std::optional<Request> asked_;
    // The reply handed in, until the visit takes it.
    std::optional<Reply> reply_;
};

// The codes of the keys in a console's queue that have a use, in order:
// unlisted codes and presented iButtons are left out.
std::vector<int32_t> ListedKeys(const std::vector<KeyEvent>& events);

// The display text and cursor cut to what the console's 2 x 20 display shows.
void FitToDisplay(std::string& text, uint8_t& cursor);

// The dose text as a number, "." as the decimal point; 0 when it is not one.
double DoseValue(std::string_view dose);
// The pattern "#.00": two decimals, no integer digit below 1 (0 gives ".00").
std::string FormatLimit(double limit);

}  // namespace ormisto
