#pragma once
// The dialogue a console conducts with a customer, from the greeting to a
// confirmed order and the dispensing that follows. It runs on the exchange
// thread of the console's line, one console and one step at a time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/console_table.h"
#include "session/pacing.h"
#include "session/screen_history.h"

namespace ormisto {

// A confirmation must have been on the display this long before the "Ввод"
// that confirms it was pressed: no customer reads a line in less.
inline constexpr std::chrono::milliseconds kConfirmReadingTime{500};

// What the dialogue asks the station server about a customer.
struct KeyCheck {
    int32_t paymentKind = 0;
    std::string key;
    std::string pin;
};

struct LimitQuery {
    int32_t paymentKind = 0;
    std::string key;
    std::string fuel;
};

// A start or stop of a dispenser for a customer's order.
struct DispenserOrder {
    uint8_t dispenser = 0;
    uint8_t nozzle = 0;
    int32_t paymentKind = 0;
    std::string key;
    double dose = 0;  // 0 for a stop
};

// An answer and the time it came in: a remote call may take seconds, and the
// customer's times run on from the answer, not from the visit.
template <typename T>
struct Replied {
    T value;
    SessionTime at;
};

// Everything the dialogue does beyond its console's record, in the order it
// does it. Questions are answered at once, so a visit on the line takes as
// long as it did when the dialogue made the calls itself; whoever runs the
// dialogue (StationActions on a line, a table of answers in a test) decides
// how they are answered.
class DialogueActions {
  public:
    virtual ~DialogueActions() = default;
    // The server's answer on key and PIN; nothing when it could not be had.
    virtual Replied<std::optional<int32_t>> CheckKey(const KeyCheck& check) = 0;
    // The limit in whole litres; nothing when it could not be had.
    virtual Replied<std::optional<int32_t>> QueryLimit(const LimitQuery& query) = 0;
    // True when the start order went out (the host allowed it).
    virtual Replied<bool> Start(const DispenserOrder& order) = 0;
    // True when the stop order went out.
    virtual Replied<bool> Stop(const DispenserOrder& order) = 0;
    // A line for the operator's log.
    virtual void Log(std::string_view line) = 0;
};

// What a visit's frame puts on the console's display.
struct DisplayFrame {
    std::string text;
    uint8_t cursor = 0;
};

// What a visit brought: whether the console answered this visit's frame (its
// keys and a presented key are then in the console's queue) and when.
struct VisitInput {
    bool answered = false;
    SessionTime now{};
};

// The dialogue's state is in the consoles' records and in what it keeps
// beside them; it owns no connection, no clock and no log: time comes in with
// each visit and each answer, and every outside step goes through
// DialogueActions.
class Dialogue {
  public:
    // The table's consoles must not change while the dialogue lives.
    // `pacing` gives the customer's times (its clock is not read here).
    Dialogue(ConsoleTable& table, DialogueActions& actions, const SessionPacing& pacing = {});

    // Before a visit's exchange: takes over an end of transaction the host
    // reported; answers what the frame about to go out shows, cut to the
    // display.
    DisplayFrame BeginExchange(int32_t i, SessionTime now);
    // After the exchange, its answer taken into the console's queue: opens a
    // session for a presented key, advances the session by one step and
    // applies the keys.
    void TakeVisit(int32_t i, const VisitInput& visit);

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
    };

    Console& ConsoleAt(int32_t i) { return table_.Items.at(static_cast<std::size_t>(i)); }
    Watch& WatchOf(int32_t i);
    // Takes an answer in: the dialogue's time moves on to its coming in.
    template <typename T>
    T Take(Replied<T> reply) {
        now_ = reply.at;
        return std::move(reply.value);
    }
    std::optional<int32_t> CheckKey(const Console& c);
    std::optional<double> QueryLimitFor(int32_t i, const Console& c);
    DispenserOrder OrderOf(const Console& c, double dose) const;

    void EndExchange(int32_t i, bool answered);
    // At the greeting, a presented key opens a session.
    void OpenSession(int32_t i, const std::string& key);
    void ResetSession(int32_t i);
    void SetState(int32_t i, uint8_t next);
    void UpdateSession(int32_t i);
    void ProcessKeys(int32_t i);

    // Each asks the server and, on a refusal, closes the session with its
    // text; true when the session may go on.
    bool CheckPinOrClose(int32_t i, Console& c);
    bool CheckDoseOrClose(int32_t i, Console& c);
    bool LoadLimitOrClose(int32_t i, Console& c);

    // Puts the current state's screen into the display text.
    void Draw(int32_t i, Console& c, std::string text);
    // Ends the session with a closing text (state ssMessage).
    void Close(int32_t i, Console& c, std::string_view text);

    // An end of transaction the host reported since the last visit.
    void TakeEndOfTransaction(int32_t i, Console& c);
    void DropEndOfTransaction(Console& c, std::string_view when);
    void TimeOutWaiting(int32_t i, Console& c);
    void DrawScreen(int32_t i, Console& c);
    void DrawPin(int32_t i, Console& c);
    void DrawPistol(int32_t i, Console& c);
    void DrawDose(int32_t i, Console& c);
    void DrawConfirm(int32_t i, Console& c);
    void DrawDispensing(int32_t i, Console& c);
    void CountDownMessage(int32_t i, Console& c);
    void GiveUpDispensingAfterBound(int32_t i, Console& c);

    // Whether the "Ввод" at keys[k] of one answer counts.
    bool EnterCounts(int32_t i, const Console& c, const std::vector<int32_t>& keys,
                     std::size_t k) const;
    bool StartsDispensing(const Console& c) const;
    void ApplyKey(int32_t i, Console& c, int32_t code);
    void PinKey(int32_t i, Console& c, int32_t code);
    void PistolKey(int32_t i, Console& c, int32_t code);
    void DoseKey(int32_t i, Console& c, int32_t code);
    void EnterKey(int32_t i, Console& c);
    void StopKey(int32_t i, Console& c);
    void SubmitPin(int32_t i, Console& c);

    bool StartDispensing(int32_t i, Console& c);

    ConsoleTable& table_;
    DialogueActions& actions_;
    const SessionPacing pacing_;
    // The time of the visit, or of the last answer taken in during it.
    SessionTime now_{};
    std::vector<Watch> watches_;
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
