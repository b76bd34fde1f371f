#pragma once
// The dialogue a console conducts with a customer, from the greeting to a
// confirmed order and the dispensing that follows. It runs on the exchange
// thread of the console's line, one event at a time.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/console_table.h"
#include "model/frame.h"
#include "model/key_queue.h"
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
    double dose = 0;       // 0 for a stop
    int32_t console = -1;  // whose sale it is, by table index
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

// What a visit brought: whether the console answered this visit's frame,
// when, and the answer's events in the order they came (keys, and an iButton
// presented).
struct VisitInput {
    bool answered = false;
    SessionTime now{};
    std::vector<KeyEvent> keys{};
};

// A console's session, the dialogue's alone: its state and screen, and the
// customer's entries so far. The console's configuration is the table's and
// the link's toggle the driver's.
struct ConsoleSession {
    uint8_t State = ssGreeting;
    std::string Display;
    uint8_t Cursor = kNoCursor;
    std::string Key;
    std::string Pin;
    uint8_t ChosenNozzle = 0;
    double Limit = 0;
    std::string Dose;
};

// What a console's session waits for from the outside, besides the customer.
enum class Awaiting : uint8_t {
    kNothing,
    kPinCheck,  // key and PIN, before the session may leave the PIN entry
    kKeyCheck,  // key and PIN again, before the limit is asked
    kLimit,     // the limit for the chosen nozzle's fuel
    kStart,     // the answer to the start order
    kStop,      // the answer to the stop order
};

// The dialogue as a machine per console. A console's machine is its session
// (state and entries), what it waits for (Awaiting, and the state the move
// under way heads for) and the answers' keys still to apply. Events are a
// visit's answer, a reply, and the time each brings; an end of transaction
// is taken over at the start of an exchange. Each event runs the machine on
// until it waits for a reply or has nothing left to do, and gives the actions
// for the outside: lines to log and at most one request.
//
// It owns no connection, no clock and no log and calls nothing outside. One
// thread only (the line's); any number of its consoles may wait at once, one
// request each.
class Dialogue {
  public:
    // The table's consoles must not change while the dialogue lives.
    // `pacing` gives the customer's times (its clock is not read here).
    explicit Dialogue(ConsoleTable& table, const SessionPacing& pacing = {});
    Dialogue(const Dialogue&) = delete;
    Dialogue& operator=(const Dialogue&) = delete;

    // Before a visit's exchange: takes over an end of transaction the host
    // reported; answers what the frame about to go out shows, cut to the
    // display.
    ExchangeStart BeginExchange(int32_t i, SessionTime now);
    // After the exchange: opens a session for a presented key, applies the
    // answer's keys, then draws the screen the next frame shows. While the
    // console waits for a reply its keys are kept for it and its display is
    // left as it is; the step then carries no request.
    DialogueStep TakeVisit(int32_t i, const VisitInput& visit);
    // The reply to console i's request: the move that asked goes on, then the
    // keys kept meanwhile. A reply for a console that waits for none, or of
    // another kind, is refused (throws) and changes nothing.
    DialogueStep TakeReply(int32_t i, Reply reply);
    // Console i's request will never be answered: taken as its failure (a key
    // check or limit that could not be had, a stop that did not go out). A
    // start order is a start when it had left (`orderLeft`), else refused.
    DialogueStep AbandonRequest(int32_t i, bool orderLeft);
    bool AwaitsReply(int32_t i) const;

    // Console i's session as it stands.
    const ConsoleSession& Session(int32_t i) { return MachineOf(i).session; }
    // The lines an event wrote before it threw, which no step carried out.
    std::vector<std::string> TakeLog() { return std::exchange(log_, {}); }

  private:
    // The keys of one answer, from the first still to apply.
    struct KeptAnswer {
        std::vector<int32_t> keys;
        std::size_t next = 0;
        // The state whose screen they were pressed under, and the choice
        // (nozzle, dose) it showed.
        uint8_t screen = ScreenHistory::kUnknown;
        std::optional<std::string> choice;
        SessionTime answeredAt;
    };

    // A console's machine.
    struct Machine {
        ConsoleSession session;
        Awaiting awaiting = Awaiting::kNothing;
        // The state the move under way heads for.
        uint8_t moveTo = ssGreeting;
        std::optional<Request> asked;
        std::deque<KeptAnswer> kept;
        ScreenHistory screens;
        SessionTime dispensingSince;
        SessionTime lastKeyAt;  // or the session's opening, or the last reply
        // When the closing text's first frame went out, while it is up.
        std::optional<SessionTime> messageSince;
        // When the first frame of the confirmation went out, while it is up.
        std::optional<SessionTime> confirmationSentAt;
        // A "Стоп" that sent no stop order is told until then.
        std::optional<SessionTime> stopFailedUntil;
        // The chosen nozzle was typed by its number, not reached by the arrows.
        bool nozzleByNumber = false;
    };

    Console& ConsoleAt(int32_t i) { return table_.Items.at(static_cast<std::size_t>(i)); }
    Machine& MachineOf(int32_t i);
    void Log(std::string line) { log_.push_back(std::move(line)); }
    // The lines written so far and the request this event asked, if any.
    DialogueStep Step(const Machine& m, bool asks);
    void Ask(Machine& m, Awaiting what, Request request);
    DispenserOrder OrderOf(int32_t i, const ConsoleSession& s, double dose) const;
    KeyCheck KeyCheckOf(const ConsoleSession& s) const;

    // An event's way through the machine; each stops where a request was
    // asked (Waits) and goes on from there with the reply.
    static bool Waits(const Machine& m) { return m.awaiting != Awaiting::kNothing; }
    void Visit(int32_t i, Machine& m, const VisitInput& visit);
    KeptAnswer Kept(const Machine& m, std::vector<int32_t> keys) const;
    void Answer(int32_t i, Machine& m, Awaiting what, const AnyAnswer& answer);
    // The kept keys, then the screen.
    void GoOn(int32_t i, Machine& m);
    void ApplyKeptKeys(int32_t i, Machine& m);
    void Settle(int32_t i, Machine& m);

    // At the greeting, a presented key opens a session.
    void OpenSession(int32_t i, Machine& m, const std::string& key);
    void ResetSession(int32_t i, Machine& m);
    // A move to `next` (SetState), with the checks it needs on the way.
    void SetState(int32_t i, Machine& m, uint8_t next);
    void AfterPinCheck(int32_t i, Machine& m);
    void EnterNext(int32_t i, Machine& m);
    void LimitLoaded(int32_t i, Machine& m);
    // The move is the dose's check before the order.
    static bool ChecksDose(const Machine& m);

    // The replies, each on from where its request was asked.
    void PinChecked(int32_t i, Machine& m, std::optional<int32_t> result);
    void PinRight(int32_t i, Machine& m);
    void KeyCheckedForLimit(int32_t i, Machine& m, std::optional<int32_t> result);
    void LimitAnswered(int32_t i, Machine& m, std::optional<int32_t> litres);
    void StartAnswered(int32_t i, Machine& m, bool sent);
    void StopAnswered(Machine& m, bool sent);

    // Puts the current state's screen into the display text; `choice` is the
    // nozzle or dose it shows, for the Enter that takes it.
    void Draw(Machine& m, std::string text, std::string choice = {});
    // Ends the session with a closing text (state ssMessage).
    void Close(Machine& m, std::string_view text);

    // An end of transaction the host reported since the last visit.
    void TakeEndOfTransaction(int32_t i, Machine& m);
    void DropEndOfTransaction(Console& c, std::string_view when);
    void TimeOutWaiting(Machine& m);
    void DrawScreen(int32_t i, Machine& m);
    void DrawPin(Machine& m);
    void DrawNozzleChoice(int32_t i, Machine& m);
    void DrawDose(Machine& m);
    void DrawConfirm(int32_t i, Machine& m);
    void DrawDispensing(Machine& m);
    void CountDownMessage(int32_t i, Machine& m);
    void GiveUpDispensingAfterBound(int32_t i, Machine& m);

    // Whether the "Ввод" at keys[k] of one answer counts.
    bool EnterCounts(int32_t i, const Machine& m, const KeptAnswer& answer, std::size_t k) const;
    // The chosen nozzle as its screen shows it, for the Enter that takes it.
    static std::string NozzleChoice(const ConsoleSession& s);
    bool StartsDispensing(const Console& c, const ConsoleSession& s) const;
    void ApplyKey(int32_t i, Machine& m, int32_t code);
    void PinKey(Machine& m, int32_t code);
    void NozzleKey(int32_t i, Machine& m, int32_t code);
    void DoseKey(int32_t i, Machine& m, int32_t code);
    void EnterKey(int32_t i, Machine& m);
    void StopKey(int32_t i, Machine& m);
    void SubmitPin(int32_t i, Machine& m);

    void StartDispensing(int32_t i, Machine& m);
    // Claims the console's dispenser for its sale; when another console's
    // sale holds it, closes the session with its text. True when claimed.
    bool ClaimDispenser(int32_t i, Machine& m);
    // The console's sale is over, whichever way it ended.
    void ReleaseDispenser(int32_t i);

    // A key locked out after wrong PINs closes the session with its text, the
    // server not asked. True when it did.
    bool RefuseLockedOutKey(Machine& m, const std::string& key);
    // A PIN the server found wrong is counted for the key; the session closes
    // with `wrongPin`, or with the lockout's text when this one locks it out.
    void CloseWrongPin(Machine& m, std::string_view wrongPin);

    ConsoleTable& table_;
    const SessionPacing pacing_;
    // The time of the event under way.
    SessionTime now_{};
    // A deque: a machine stays where it is when the ones after it are made.
    std::deque<Machine> machines_;
    // Written since the last step handed lines out.
    std::vector<std::string> log_;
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
