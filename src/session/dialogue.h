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

#include "session/screen_history.h"
#include "table/lumra_list.h"

namespace ormisto {

class StationConnection;

class Dialogue {
  public:
    // The table's consoles must not change while the dialogue lives.
    Dialogue(TLUMRAList& table, StationConnection& server);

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
        std::chrono::steady_clock::time_point dispensingSince;
    };

    TLUMRA& Console(int32_t i) { return table_.Items.at(static_cast<std::size_t>(i)); }
    Watch& WatchOf(int32_t i);
    // The thread's own connection, connected again when it was lost.
    StationConnection& Server();
    // The server's answer on key and PIN; nothing when it could not be had.
    std::optional<int32_t> CheckKey(const TLUMRA& c);
    double QueryLimitFor(int32_t i, const TLUMRA& c);

    // Each asks the server and, on a refusal, closes the session with its
    // text; true when the session may go on.
    bool CheckPinOrClose(int32_t i, TLUMRA& c);
    bool CheckDoseOrClose(int32_t i, TLUMRA& c);
    bool LoadLimitOrClose(int32_t i, TLUMRA& c);

    // Puts the current state's screen into the display text.
    void Draw(int32_t i, TLUMRA& c, std::string text);
    // Ends the session with a closing text (state ssMessage).
    void Close(int32_t i, TLUMRA& c, std::string_view text);

    void DrawScreen(int32_t i, TLUMRA& c);
    void DrawPin(int32_t i, TLUMRA& c);
    void DrawPistol(int32_t i, TLUMRA& c);
    void DrawDose(int32_t i, TLUMRA& c);
    void DrawConfirm(int32_t i, TLUMRA& c);
    void DrawDispensing(int32_t i, TLUMRA& c);
    void CountDownMessage(int32_t i, TLUMRA& c);
    void GiveUpDispensingAfterBound(int32_t i, TLUMRA& c);

    void ApplyKey(int32_t i, TLUMRA& c, int32_t code);
    void PinKey(int32_t i, TLUMRA& c, int32_t code);
    void PistolKey(int32_t i, TLUMRA& c, int32_t code);
    void DoseKey(int32_t i, TLUMRA& c, int32_t code);
    void EnterKey(int32_t i, TLUMRA& c);
    void StopKey(int32_t i, TLUMRA& c);
    void SubmitPin(int32_t i, TLUMRA& c);

    bool StartDispensing(int32_t i, uint8_t n, uint8_t p, const std::string& key, double dose);
    bool StopDispensing(int32_t i, uint8_t n, uint8_t p, const std::string& key);
    void LogStartError(uint8_t n, std::string_view message) const;

    TLUMRAList& table_;
    StationConnection& server_;
    std::vector<Watch> watches_;
};

// The dose text as a number, "." as the decimal point; 0 when it is not one.
double DoseValue(std::string_view dose);
// The pattern "#.00": two decimals, no integer digit below 1 (0 gives ".00").
std::string FormatLimit(double limit);

}  // namespace ormisto
