#pragma once
// The registry of customer consoles: one record per configured console with its
// configuration and live session. The lines that poll them are the session's.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/log_sink.h"
#include "model/dispenser_sales.h"
#include "model/key_queue.h"
#include "model/pin_tries.h"

namespace ormisto {

class IniFile;

inline constexpr int kMaxConsoles = 21;
// COM numbers 0..255 (\\.\COMn reaches them all); 0 is no port.
inline constexpr int kChannelCount = 256;
inline constexpr int kNozzleSlots = 10;
inline constexpr int kConfiguredNozzleSlots = 4;

// Session states (the value of the dialogue's ConsoleSession::State).
enum : uint8_t {
    ssGreeting = 0,
    ssPin = 1,
    ssNozzle = 2,
    ssDose = 3,
    ssConfirm = 4,
    ssDispense = 5,
    ssMessage = 6,
    ssHangUp = 7,
};

struct Nozzle {
    int32_t Number = 0;
    std::string Fuel;

    bool Configured() const { return Number != 0 && !Fuel.empty(); }
};

// A console's configuration as cnf.INI keeps it: one record for the reader,
// the dialog's model and the live table. Only the first
// kConfiguredNozzleSlots nozzle slots are configured.
struct ConsoleConfig {
    uint8_t Com = 0;  // 0 no port ("НЕТ"), 1..255 the port
    uint8_t Num = 0;
    int32_t Dispenser = 0;
    bool AskPin = false;
    bool AskNozzle = false;
    bool AskConfirmation = false;
    std::array<Nozzle, kNozzleSlots> Nozzles{};
};

// A console of the live table: its configuration, its link and its intake.
// The session (state, display, the customer's entries) is the dialogue's,
// kept beside the table by the console's line.
//
// Who writes what: the configuration (ConsoleConfig) is written while the
// table is loaded and only read once its line runs, by any thread (the host
// looks up a dispenser's console from its own). The link driver's fields are
// written by the exchange on the console's line thread; the key queue is
// filled from the answer and emptied by that same thread. The one exception
// is EndPending, which the host's thread sets.
struct Console : ConsoleConfig {
    // The link driver's: the toggle the next frame carries, whether the
    // console has been seen echoing the toggle of the frame it answers, and
    // whether a stale copy of an answer was logged.
    uint8_t Toggle = 1;
    bool EchoesToggle = false;
    bool StaleCopyLogged = false;
    std::unique_ptr<KeyQueue> Keys;

    // The end of a transaction reported by the host (EndTransEx) from its own
    // thread. The console's dialogue takes it over at the start of its next
    // exchange, so the session has a single writer.
    std::atomic<bool> EndPending{false};
};

// A console as the operator knows it, for the log: its number in the dialog's
// list (its index + 1), its line and its device number.
std::string ConsoleName(std::size_t index, const Console& console);

// cnf.INI of this installation, opened as the live table reads it; what is
// wrong with the file goes to `log`.
IniFile OpenCnfIni(LogSink& log);

class ConsoleTable {
  public:
    // The table reports its load and the frames it cannot take in to `log`,
    // which must outlive it. Its consoles count wrong PINs in `pinTries`, the
    // plug-in's for all its tables, which must outlive it too; without one
    // the table keeps counts of its own.
    explicit ConsoleTable(LogSink& log, PinTries* pinTries = nullptr);
    ~ConsoleTable();
    ConsoleTable(const ConsoleTable&) = delete;
    ConsoleTable& operator=(const ConsoleTable&) = delete;

    // Records are never moved once added (the threads hold references).
    std::deque<Console> Items;
    int32_t LineSpeed = 0;
    int32_t PaymentKind = 0;

    // Reads cnf.INI and gives every console its initial values. The second
    // form takes the way the file is opened and, once the consoles are read,
    // lets `startLines` (if any) bring their lines to life before the load is
    // logged as done.
    void LoadConfig();
    void LoadConfig(const std::function<IniFile()>& openFile,
                    const std::function<void()>& startLines = {});
    int32_t NozzleSlot(int32_t index, int32_t num) const;
    std::string NozzleFuel(int32_t index, int32_t num) const;
    int32_t NextNozzle(int32_t index, int32_t num) const;
    int32_t PrevNozzle(int32_t index, int32_t num) const;
    // Takes an answer frame's keys and iButtons into the console's queue; a
    // queue closed by an Enter refuses them. Failures are logged.
    void ParsePacket(int32_t index, const uint8_t* data, int32_t len);
    // The same for an answer the link has decoded (DecodeAnswer).
    void TakeKeys(int32_t index, const std::vector<KeyEvent>& events);

    // On the host's thread: the end of a transaction on a dispenser (counted
    // from 1) and nozzle is posted to the console whose sale it ends. An end
    // that ends no sale changes no console; the answer is then the line that
    // tells the operator why, and empty otherwise.
    std::string PostEndOfTransaction(uint8_t dispenser, uint8_t nozzle);

    // The sales on the table's dispensers, as its consoles' line threads and
    // the host's end of a transaction share them.
    DispenserSales& Sales() { return sales_; }
    PinTries& Pins() { return pinTries_; }

    LogSink& Log() const { return log_; }

  private:
    KeyQueue& QueueOf(int32_t index);

    LogSink& log_;
    std::unique_ptr<PinTries> ownPinTries_;
    PinTries& pinTries_;
    DispenserSales sales_;
};

}  // namespace ormisto
