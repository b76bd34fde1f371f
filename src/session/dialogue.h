#pragma once
// The dialogue a console conducts with a customer, from the greeting to a
// confirmed order and the dispensing that follows. It runs on the exchange
// thread of the console's line, one console and one step at a time.

#include <cstdint>
#include <string>
#include <string_view>

#include "table/lumra_list.h"

namespace ormisto {

class StationConnection;

class Dialogue {
  public:
    // The session timers go down by this much on every visit.
    static constexpr int32_t kCycleTime = 50;

    Dialogue(TLUMRAList& table, StationConnection& server);

    // At the greeting, a presented key opens a session.
    void OpenSession(int32_t i, const std::string& key);
    void ResetSession(int32_t i);
    void SetState(int32_t i, uint8_t next);
    void UpdateSession(int32_t i);
    void ProcessKeys(int32_t i);

  private:
    TLUMRA& Console(int32_t i) { return table_.Items.at(static_cast<std::size_t>(i)); }
    // The thread's own connection, connected again when it was lost.
    StationConnection& Server();
    int32_t CheckKey(const TLUMRA& c);
    double QueryLimitFor(int32_t i, const TLUMRA& c);

    bool PassesKeyCheck(TLUMRA& c);
    bool AcceptsDose(int32_t i, TLUMRA& c);
    bool LoadsLimit(int32_t i, TLUMRA& c);
    void Close(TLUMRA& c, std::string_view text);
    void Cancel(int32_t i, TLUMRA& c);

    void ShowState(int32_t i, TLUMRA& c);
    void ShowPin(int32_t i, TLUMRA& c);
    void ShowPistol(int32_t i, TLUMRA& c);
    void ShowDose(int32_t i, TLUMRA& c);
    void ShowConfirm(int32_t i, TLUMRA& c);
    void ShowMessage(int32_t i, TLUMRA& c);

    void ApplyKey(int32_t i, TLUMRA& c, int32_t code);
    void PinKey(int32_t i, TLUMRA& c, int32_t code);
    void PistolKey(int32_t i, TLUMRA& c, int32_t code);
    void DoseKey(int32_t i, TLUMRA& c, int32_t code);
    void StopKey(int32_t i, TLUMRA& c);

    bool StartDispensing(int32_t i, uint8_t n, uint8_t p, const std::string& key, double dose);
    void StopDispensing(int32_t i, uint8_t n, uint8_t p, const std::string& key);
    void LogStartError(uint8_t n, std::string_view message) const;

    TLUMRAList& table_;
    StationConnection& server_;
};

// The dose text as a number, "." as the decimal point; 0 when it is not one.
double DoseValue(std::string_view dose);
// The pattern "#.00": two decimals, no integer digit below 1 (0 gives ".00").
std::string FormatLimit(double limit);

}  // namespace ormisto
