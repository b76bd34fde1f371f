#pragma once
// The dialogue a console conducts with a customer, from the greeting to a
// confirmed order and the dispensing that follows. It runs on the exchange
// thread of the console's line, one console and one step at a time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/console_table.h"
#include "session/pacing.h"
#include "session/screen_history.h"

namespace ormisto {

class StationConnection;
class HostCallback;

// A confirmation must have been on the display this long before the "Ввод"
// that confirms it was pressed: no customer reads a line in less.
inline constexpr std::chrono::milliseconds kConfirmReadingTime{500};

class Dialogue {
  public:
    // The table's consoles must not change while the dialogue lives.
    // `trkStart` is the host's callback asked before a start order goes;
    // `pacing` gives the customer's times and the clock they are read on.
    Dialogue(ConsoleTable& table, StationConnection& server, const HostCallback& trkStart,
             const SessionPacing& pacing = {});

    // Before a visit's exchange: takes over an end of transaction the host
    // reported, and notes what the frame about to go out shows.
    void BeginExchange(int32_t i);
    // After the exchange: whether the console answered this visit's frame.
    void EndExchange(int32_t i, bool answered);

    // At the greeting, a presented key opens a session.
    void OpenSession(int32_t i, const std::string& key);
    void ResetSession(int32_t i);
    void SetState(int32_t i, uint8_t next);
    void UpdateSession(int32_t i);
    void ProcessKeys(int32_t i);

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
    // The thread's own connection, connected again when it was lost.
    StationConnection& Server();
    // The server's answer on key and PIN; nothing when it could not be had.
    std::optional<int32_t> CheckKey(const Console& c);
    std::optional<double> QueryLimitFor(int32_t i, const Console& c);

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

    bool StartDispensing(int32_t i, uint8_t n, uint8_t p, const std::string& key, double dose);
    bool TryStartDispensing(int32_t i, uint8_t n, uint8_t p, const std::string& key, double dose);
    bool StopDispensing(int32_t i, uint8_t n, uint8_t p, const std::string& key);
    void LogStartError(uint8_t n, std::string_view message) const;

    ConsoleTable& table_;
    StationConnection& server_;
    const HostCallback& trkStart_;
    const SessionPacing pacing_;
    SessionClock clock_;
    std::vector<Watch> watches_;
};

// The key codes of a console's queue entries that have a use, in order:
// entries of unlisted codes and "$" entries are left out.
std::vector<int32_t> ListedKeys(const std::vector<std::string>& entries);

// The display text and cursor cut to what the console's 2 x 20 display shows.
void FitToDisplay(std::string& text, uint8_t& cursor);

// The dose text as a number, "." as the decimal point; 0 when it is not one.
double DoseValue(std::string_view dose);
// The pattern "#.00": two decimals, no integer digit below 1 (0 gives ".00").
std::string FormatLimit(double limit);

}  // namespace ormisto
