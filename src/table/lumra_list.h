#pragma once
// The registry of customer consoles: one record per configured console with its
// configuration and live session, and one channel per COM number with the
// consoles of that line, its link driver and its exchange thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/order_msg.h"

namespace ormisto {

class IniFile;
class LinkDriver;
class TExchangeTHread;

inline constexpr int kMaxConsoles = 21;
// COM numbers 0..255 (\\.\COMn reaches them all); 0 is no port.
inline constexpr int kChannelCount = 256;
inline constexpr int kPistolSlots = 10;
inline constexpr int kConfiguredPistolSlots = 4;

// Session states (the value of TLUMRA::State).
enum : uint8_t {
    ssGreeting = 0,
    ssPin = 1,
    ssPistol = 2,
    ssDose = 3,
    ssConfirm = 4,
    ssDispense = 5,
    ssMessage = 6,
    ssHangUp = 7,
};

struct TPistol {
    int32_t NUM = 0;
    std::string GSM;

    bool Configured() const { return NUM != 0 && !GSM.empty(); }
};

struct TLUMRA {
    uint8_t Com = 0;
    uint8_t Num = 0;
    int32_t Kol = 0;
    uint8_t Toggle = 1;
    // Written by the line's link driver only: whether the console has been
    // seen echoing the toggle of the frame it answers, and whether a stale
    // copy of an answer was logged.
    bool EchoesToggle = false;
    bool StaleCopyLogged = false;
    std::array<TPistol, kPistolSlots> Pistols{};
    std::unique_ptr<TOrderMsg> OrderMsg;
    uint8_t State = ssGreeting;
    std::string Tablo;
    uint8_t Cursor = 255;
    std::string IButton;
    std::string Pin;
    uint8_t Pistol = 0;
    double Limit = 0;
    std::string Dose;
    bool QPI = false;
    bool QNP = false;
    bool QCF = false;

    // The end of a transaction reported by the host (EndTransEx) from its own
    // thread. The console's exchange thread takes it over at the start of its
    // next visit, so Tablo and State have a single writer.
    std::atomic<bool> EndPending{false};
};

// A console as the operator knows it, for the log: its number in the dialog's
// list (its index + 1), its line and its device number.
std::string ConsoleName(std::size_t index, const TLUMRA& console);

// The channel owns its driver and thread; shared_ptr only so that this header
// needs neither class complete.
struct tChanel {
    bool Used = false;
    std::vector<uint8_t> Consoles;
    std::shared_ptr<TExchangeTHread> Thread;
    std::shared_ptr<LinkDriver> Driver;
};

class TLUMRAList {
  public:
    TLUMRAList();
    ~TLUMRAList();  // Destroy
    TLUMRAList(const TLUMRAList&) = delete;
    TLUMRAList& operator=(const TLUMRAList&) = delete;

    // Records are never moved once added (the threads hold references).
    std::deque<TLUMRA> Items;
    std::array<tChanel, kChannelCount> Chanels;
    int32_t ChanellSpeed = 0;
    int32_t VidOpl = 0;

    // Reads cnf.INI, gives every console its initial values and starts the
    // channels. The second form takes the way the file is opened.
    void LoadConfig();
    void LoadConfig(const std::function<IniFile()>& openFile);
    int32_t FindConsole(uint8_t kol, uint8_t pistol) const;
    int32_t PistolSlot(int32_t index, int32_t num) const;
    std::string PistolGSM(int32_t index, int32_t num) const;
    int32_t NextPistol(int32_t index, int32_t num) const;
    int32_t PrevPistol(int32_t index, int32_t num) const;
    void ParsePacket(int32_t index, const uint8_t* data, int32_t len);

    // On the console's exchange thread, at the start of a visit: takes over an
    // end of transaction posted in EndPending, showing the closing text in
    // state ssMessage. True when there was one.
    bool ApplyEndOfTransaction(int32_t index);

    void CreateChanels();
    // Asks every exchange thread to stop at once and then waits for all of
    // them together, a second per line at most in all; frees the drivers of the
    // channels whose thread ended, or has left its polling. False when a thread
    // is still running (a remote call or the host's callback still out): its
    // channel stays used, and the table must not be freed before
    // ThreadsEnded().
    bool StopChanels();
    // No exchange thread of the table is still running.
    bool ThreadsEnded() const;
};

}  // namespace ormisto
